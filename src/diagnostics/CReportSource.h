#pragma once

// What the error report needs from the main window: its folder, the launcher's version and the
// catalogue. The crash capture sees the window only through this.
//
// Thread rules: read by the report sending thread while the window thread sits in the error
// dialog; the folder and the version are set before the crash and do not change after it.

#include <string>

class CGameArray;

class CReportSource
{
public:
    virtual ~CReportSource() = default;

    // The launcher's folder: where "launcher.dmp", "ext.log" and "Exception.log" are.
    virtual std::wstring GetLauncherDir() const = 0;
    // The launcher's own file version text.
    virtual std::wstring GetVersion() const = 0;
    virtual CGameArray& GetGames() = 0;
};
