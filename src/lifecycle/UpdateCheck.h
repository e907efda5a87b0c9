#pragma once

// The update check of one start and what follows from it: the update worker GetUpdateVersion
// asks the server for a newer launcher ("updatelauncher") and, when there is none, for updates
// of the installed games ("updateproducts"). Both findings are announced by the update button;
// nothing more happens until the user clicks it.
//
//   state                       worker                                      update button
//   checking                    running                                     hidden
//   no update                   ended                                       hidden
//   launcher update found       parked in the download (HttpClient)         shown, blinking
//   launcher downloading        running while the update dialog is open,    shown
//                               parked again when it closes early
//   launcher installer started  ended; IsLauncherDownloaded                 shown
//   game updates found          ended; AnnounceGameUpdates                  shown, blinking
//   game updates offered        ended; a download worker per accepted game  hidden
//
// The new launcher's installer is started ("/S ") only after a complete download; a download
// that never completes is given up silently for this start. The running launcher does not end
// itself: the installer replaces it.
//
// Thread rules: GetUpdateVersion runs on the worker that Start makes (the owner's update
// thread); everything else runs on the window thread. The end of the launcher download and a
// new suspension of the worker take one small lock, so the worker is never parked once it is
// past its download.

#include "lifecycle/CLifecycleOwner.h"
#include "lifecycle/Uninstall.h"
#include "net/HttpClient.h"
#include "platform/thread/Thread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The switches of the launcher's own installer, the trailing blank included.
inline constexpr wchar_t kLauncherInstallerSwitches[] = L"/S ";
// The answer file of "updateproducts" in the download folder.
inline constexpr wchar_t kUpdateProductsFile[] = L"updateproducts";

class CUpdateCheck
{
public:
    explicit CUpdateCheck(CLifecycleOwner& owner);
    // Never joins: the owner's teardown parks the worker first (GetThread).
    ~CUpdateCheck();
    CUpdateCheck(const CUpdateCheck&) = delete;
    CUpdateCheck& operator=(const CUpdateCheck&) = delete;

    // Starts GetUpdateVersion at the lowest priority; false when it runs already or no thread
    // could be made.
    bool Start();
    platform::Thread* GetThread() const { return m_hThread.get(); }

    // The "Update Launcher" click: resumes the parked worker, calls runDialog (which shows the
    // update dialog modally and returns when it closes) and parks the worker again when the
    // download has not ended meanwhile. False, and no dialog, when no download waits: none was
    // announced, or it has ended already.
    bool RunLauncherDownload(const std::function<void()>& runDialog);

    // True once the new launcher has arrived whole (the worker then starts its installer).
    bool IsLauncherDownloaded() const;

    // The worker's routine; the thread Start makes runs it.
    uint32_t GetUpdateVersion();

private:
    void FinishLauncherUpdate(int nResult, const std::optional<tagFileDigest>& digest);
    bool IsLauncherInstallerTrusted(const std::optional<tagFileDigest>& digest);
    void GetListGamesUpdate();

    CLifecycleOwner& m_owner;
    std::unique_ptr<platform::Thread> m_hThread;
    mutable std::mutex m_downloadLock;  // the download's end against a new suspension
    bool m_bDownloadOver = false;       // the worker is past its download, whatever its result
    bool m_bLauncherDownloaded = false; // and it was complete
};

// The question for one game update: the name and "update found", "Do you want to update the
// game?".
tagQuestion GetUpdateQuestion(const tagGames& game);

// Accepts the update of an installed game: its flags and key go to "update asked for" (0, 1, 1),
// the installed marker goes, and its worker starts in update mode. False, with a log line and
// nothing changed, for a game that is not installed or whose earlier worker still runs.
bool StartGameUpdate(CLifecycleOwner& owner, tagGames& game);

// "Update Games": offers the update of each id in turn, in the list's order, through ask, and
// starts those the user accepts. Ids without a catalogue record (removed or unknown games), games
// that are not installed or whose worker runs are skipped, and an id is offered once. Returns
// how many updates started.
int OfferGameUpdates(CLifecycleOwner& owner, const std::vector<std::wstring>& arrIds, const AskUser& ask);
