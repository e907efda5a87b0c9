#pragma once

// Installing and removing the launcher for one user.
//
// An installation puts the launcher and the tools it runs into the install folder (default
// $XDG_DATA_HOME/brevanto/launcher), with a copy of this program for removing it later and a
// list of what it installed ("brevanto-setup.files"); writes the launcher key's
// "GamesInstallPath" when it is missing (default $XDG_DATA_HOME/brevanto/games); adds the
// desktop entry, the icons and the "brevanto://" link handler; and, when a launcher is running,
// closes it and starts the new one. Every file is written under a temporary name first and put
// in place only once all of them were written, so a failure leaves the old installation (or
// none) as it was.
//
// A removal takes away what the list names, the launcher's own files beside it (its session
// log, dump, report and download folder), the desktop entry, the icons and the link handler. The
// games and the store stay.

#include "SetupPayload.h"
#include "StagedFiles.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The programs installed from the payload, besides this program itself.
inline const std::vector<std::wstring> kPayloadPrograms = {L"brevanto-launcher", L"brevanto-reg",
                                                           L"brevanto-send"};
inline constexpr wchar_t kSetupProgram[] = L"brevanto-setup";
inline constexpr wchar_t kManifestFile[] = L"brevanto-setup.files";

// The default install folder; empty without a data folder.
std::wstring GetDefaultInstallFolder();

// The installation this program was downloaded into, when it runs from the "download" folder
// beside an installed launcher (the launcher's self-update starts it there); empty otherwise.
std::wstring GetDownloadingInstallation();

// The folder an installation goes to: the /D= value made absolute; else the installation this
// program was downloaded into, so a self-update replaces the launcher where it is; else the
// default. nullopt with the reason for a folder that cannot be one.
std::optional<std::wstring> ResolveInstallFolder(const std::optional<std::wstring>& strSwitch,
                                                 std::wstring& strError);

// The folder a removal works on: the /D= value, else this program's own folder when it holds an
// installation, else the default.
std::optional<std::wstring> ResolveUninstallFolder(const std::optional<std::wstring>& strSwitch,
                                                   std::wstring& strError);

class CLauncherSetup
{
public:
    CLauncherSetup(std::wstring strFolder, std::shared_ptr<const CSetupPayload> pPayload);

    // The installation in steps, so a window can show its progress between them.
    size_t GetStepCount() const;
    std::wstring GetStepLabel(size_t nStep) const;
    // Runs one step; false with GetError set when it failed (the installation is then over).
    bool RunStep(size_t nStep);
    const std::wstring& GetError() const { return m_strError; }

    // Every step in turn.
    bool Install();

private:
    bool CheckFolder();
    bool StagePrograms();
    bool StageDesktop();
    bool PutInPlace();
    bool Register();
    bool RestartLauncher();
    bool Fail(const std::wstring& strError);

    std::wstring m_strFolder;
    std::shared_ptr<const CSetupPayload> m_pPayload;
    std::wstring m_strError;
    bool m_bLauncherWasRunning = false;
    CStagedFiles m_staged;
    std::vector<std::wstring> m_arrInstalled;
};

// Removes the installation in strFolder; false with the reason in strError.
bool UninstallLauncher(const std::wstring& strFolder, std::wstring& strError);
