// brevanto-setup as a user runs it: into a temporary data folder, with its own store, runtime
// folder (instance lock and message sockets) and configuration folder, so nothing of the machine's
// own desktop is touched. The installed launcher is started headless to show it works.
#include "platform/fs/FileSystem.h"
#include "platform/image/Image.h"
#include "platform/ipc/IpcClient.h"
#include "platform/process/DesktopEntry.h"
#include "platform/process/Process.h"
#include "platform/registry/RegistryKey.h"
#include "platform/text/Text.h"
#include "platform/version/FileVersion.h"
#include "platform/window/Message.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace platform;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

namespace fs = std::filesystem;

const std::wstring kLauncherTitle = L"Brevanto Games";
const std::wstring kQuestionTitle = L"Brevanto Games question";
const char* const kPrograms[] = {"brevanto-launcher", "brevanto-reg", "brevanto-send", "brevanto-setup"};
const int kIconSizes[] = {16, 22, 24, 32, 48, 64};

bool WaitForWindow(const std::wstring& strTitle)
{
    return testing_support::WaitUntil([&] { return SendIpcMessage(strTitle, WM_NULL, 0, 0).has_value(); },
                                      std::chrono::seconds(20));
}

std::wstring ReadStoreString(const std::wstring& strName)
{
    auto key =
        RegistryKey::Open(RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher", RegistryAccess::Read);
    if (!key)
        return L"<no key>";
    auto value = key->ReadValue(strName);
    return value ? DecodeRegistryString(value->data) : L"<missing>";
}

// Every file below a folder, as paths relative to it.
std::vector<std::string> FilesBelow(const std::string& strFolder)
{
    std::vector<std::string> arrFiles;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(strFolder, error); !error && it != fs::end(it); ++it) {
        if (!it->is_directory())
            arrFiles.push_back(fs::relative(it->path(), strFolder).string());
    }
    std::sort(arrFiles.begin(), arrFiles.end());
    return arrFiles;
}

class BrevantoSetupTest : public ::testing::Test
{
public:
    RunResult Setup(std::vector<std::string> args, const std::string& strProgram = {}) const
    {
        args.insert(args.begin(),
                    strProgram.empty() ? testing_support::BinPath("brevanto-setup") : strProgram);
        return testing_support::Run(args);
    }

    std::string Folder() const { return m_data / "brevanto/launcher"; }
    std::string Entry() const { return m_data / "applications/brevanto-launcher.desktop"; }
    std::string Icon(int nSize) const
    {
        return m_data / ("icons/hicolor/" + std::to_string(nSize) + "x" + std::to_string(nSize) +
                         "/apps/brevanto-launcher.png");
    }
    std::string MimeApps() const { return m_config / "mimeapps.list"; }

    std::unique_ptr<Process> StartInstalledLauncher(const std::string& strFolder = {}) const
    {
        const std::string strFrom = strFolder.empty() ? Folder() : strFolder;
        return Process::Start(ProcessStartInfo{FromUtf8(strFrom + "/brevanto-launcher"), L"",
                                               FromUtf8(strFrom), ShowMode::Normal});
    }

    // A self-contained installer made by brevanto-setup-pack, carrying strLauncher as the
    // launcher.
    static RunResult Pack(const std::string& strOut, const std::string& strLauncher)
    {
        using testing_support::BinPath;
        return testing_support::Run({BinPath("brevanto-setup-pack"), strOut, BinPath("brevanto-setup"),
                                     "brevanto-launcher=" + strLauncher,
                                     "brevanto-reg=" + BinPath("brevanto-reg"),
                                     "brevanto-send=" + BinPath("brevanto-send")});
    }

    TempDir m_data;
    TempDir m_config;
    TempDir m_runtime;
    TempDir m_store;
    ScopedEnv m_dataEnv{"XDG_DATA_HOME", m_data.Path()};
    ScopedEnv m_configEnv{"XDG_CONFIG_HOME", m_config.Path()};
    ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.Path()};
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_store / "registry.db"};
    ScopedEnv m_video{"SDL_VIDEODRIVER", "dummy"};
    // The launcher's server requests end at a closed local port.
    ScopedEnv m_connectTo{"BREVANTO_CONNECT_TO", "www.brevanto.games:80:127.0.0.1:1"};
    ScopedEnv m_parameters{"BREVANTO_PARAMETERS", "", true};
};

TEST_F(BrevantoSetupTest, SilentInstallGivesAWorkingLauncherAndUninstallTakesItAway)
{
    if (!fs::exists("/usr/bin/desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup.sh installs it)";
    // The user's own associations stay as they are.
    WriteFile(MimeApps(), "[Default Applications]\ntext/html=firefox.desktop;\n");

    RunResult install = Setup({"/S"});
    ASSERT_EQ(install.nExitCode, 0) << install.strErr;
    EXPECT_EQ(install.strOut, ""); // silent

    for (const char* pszProgram : kPrograms) {
        SCOPED_TRACE(pszProgram);
        const std::string strInstalled = Folder() + "/" + pszProgram;
        EXPECT_EQ(ReadFile(strInstalled), ReadFile(testing_support::BinPath(pszProgram)));
        EXPECT_EQ(access(strInstalled.c_str(), X_OK), 0);
    }
    RunResult validate = testing_support::Run({"/usr/bin/desktop-file-validate", Entry()});
    EXPECT_EQ(validate.nExitCode, 0) << validate.strOut << validate.strErr;
    std::optional<DesktopEntry> entry = DesktopEntry::Load(FromUtf8(Entry()));
    ASSERT_TRUE(entry);
    EXPECT_EQ(
        entry->BuildCommand(L"brevanto://download/12"),
        (std::vector<std::wstring>{FromUtf8(Folder() + "/brevanto-launcher"), L"brevanto://download/12"}));
    EXPECT_NE(ReadFile(Entry()).find("\nMimeType=x-scheme-handler/brevanto;\n"), std::string::npos);
    EXPECT_NE(ReadFile(Entry()).find("\nIcon=brevanto-launcher\n"), std::string::npos);
    for (int nSize : kIconSizes) {
        std::optional<Image> icon = Image::LoadFromFile(FromUtf8(Icon(nSize)));
        ASSERT_TRUE(icon) << nSize;
        EXPECT_EQ(icon->GetWidth(), nSize);
        EXPECT_EQ(icon->GetHeight(), nSize);
        EXPECT_EQ(icon->GetPixel(0, 0) >> 24, 0u) << "the corner stays transparent at " << nSize;
        EXPECT_EQ(icon->GetPixel(nSize / 2, nSize / 2) >> 24, 255u) << "the middle stays opaque at " << nSize;
    }
    // xdg-mime, where it is installed, ends the line without the list's ';'.
    const std::string strAssociated =
        "[Default "
        "Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/brevanto=brevanto-launcher.desktop";
    const std::string strMimeApps = ReadFile(MimeApps());
    EXPECT_TRUE(strMimeApps == strAssociated + "\n" || strMimeApps == strAssociated + ";\n") << strMimeApps;
    EXPECT_EQ(ReadStoreString(L"GamesInstallPath"), FromUtf8(m_data / "brevanto/games"));
    EXPECT_TRUE(fs::is_directory(m_data / "brevanto/games"));

    // The installed launcher runs: its window answers, and it names its own path in the store.
    std::unique_ptr<Process> pLauncher = StartInstalledLauncher();
    ASSERT_TRUE(pLauncher);
    ASSERT_TRUE(WaitForWindow(kLauncherTitle));
    EXPECT_EQ(ReadStoreString(L""), FromUtf8(Folder() + "/brevanto-launcher"));
    fs::create_directories(Folder() + "/download/12");
    WriteFile(Folder() + "/download/12/thumbimg_s", "cached");
    fs::create_directories(m_data / "brevanto/games/Star Hopper");
    WriteFile(m_data / "brevanto/games/Star Hopper/game", "installed game");

    // The removal closes the running launcher first, then takes away every file it put there.
    RunResult uninstall = Setup({"/S", "/uninstall"}, Folder() + "/brevanto-setup");
    ASSERT_EQ(uninstall.nExitCode, 0) << uninstall.strErr;
    ASSERT_TRUE(pLauncher->Wait(20000));
    EXPECT_FALSE(fs::exists(Folder()));
    EXPECT_FALSE(fs::exists(Entry()));
    for (int nSize : kIconSizes)
        EXPECT_FALSE(fs::exists(Icon(nSize))) << nSize;
    EXPECT_EQ(ReadFile(MimeApps()), "[Default Applications]\ntext/html=firefox.desktop;\n");
    // The games and the store stay.
    EXPECT_EQ(ReadFile(m_data / "brevanto/games/Star Hopper/game"), "installed game");
    EXPECT_EQ(ReadStoreString(L"GamesInstallPath"), FromUtf8(m_data / "brevanto/games"));
}

TEST_F(BrevantoSetupTest, FolderOfAnyNameAndAnExistingGamesFolderAreKept)
{
    auto key = RegistryKey::Create(RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher", true);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteValue(
        L"GamesInstallPath", RegistryValue{RegistryValueKind::String, EncodeRegistryString(L"/srv/games")}));
    // Blanks, quotes, a dollar, a backquote, a backslash and a percent sign: every one the entry
    // must quote, and none that may reach a shell.
    const std::string strFolder = m_data / "My \"Games\" $HOME `x` \\ 100%";
    // Without xdg tools on the PATH the installer still does all of it.
    TempDir emptyPath;
    ScopedEnv path("PATH", emptyPath.Path());
    RunResult install = Setup({"/S", "/D=" + strFolder + "/"});
    ASSERT_EQ(install.nExitCode, 0) << install.strErr;
    EXPECT_TRUE(fs::exists(strFolder + "/brevanto-launcher"));
    std::optional<DesktopEntry> entry = DesktopEntry::Load(FromUtf8(Entry()));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->BuildCommand(L"brevanto://game/7"),
              (std::vector<std::wstring>{FromUtf8(strFolder + "/brevanto-launcher"), L"brevanto://game/7"}));
    EXPECT_EQ(ReadFile(MimeApps()),
              "[Default Applications]\nx-scheme-handler/brevanto=brevanto-launcher.desktop;\n");
    EXPECT_EQ(ReadStoreString(L"GamesInstallPath"), L"/srv/games");

    RunResult uninstall = Setup({"/S", "/uninstall", "/D=" + strFolder});
    ASSERT_EQ(uninstall.nExitCode, 0) << uninstall.strErr;
    EXPECT_FALSE(fs::exists(strFolder));
    EXPECT_FALSE(fs::exists(Entry()));
}

// The entry's Exec quotes the launcher's path only when the path holds a character the entry's
// rules reserve; either way the path comes back whole from the entry.
TEST_F(BrevantoSetupTest, ExecQuotesTheLaunchersPathOnlyWhenItMust)
{
    struct Case
    {
        std::string strName;     // the last folder of the path
        std::string strExecPath; // how Exec writes that folder (under the quotes, if any)
        bool bQuoted;
    };
    const Case arrCases[] = {
        {"Games-1.0_x+y@z,\xc3\xa9", "Games-1.0_x+y@z,\xc3\xa9", false},
        {"100%", "100%%", false},
        {"a~b", "a~b", true},
        {"a#b", "a#b", true},
        {"a;b", "a;b", true},
        {"a(b)", "a(b)", true},
        {"a'b", "a'b", true},
        {"a&b|c", "a&b|c", true},
        {"a*b?<c>", "a*b?<c>", true},
        {"a\tb", "", false}, // a control character: no entry can hold it
    };
    TempDir emptyPath; // no xdg tools: only the entry matters here
    ScopedEnv path("PATH", emptyPath.Path());
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.strName);
        const std::string strFolder = m_data / c.strName;
        RunResult install = Setup({"/S", "/D=" + strFolder});
        if (c.strExecPath.empty()) {
            EXPECT_NE(install.nExitCode, 0);
            EXPECT_FALSE(fs::exists(Entry()));
            continue;
        }
        ASSERT_EQ(install.nExitCode, 0) << install.strErr;
        const std::string strProgram = (m_data / c.strExecPath) + "/brevanto-launcher";
        EXPECT_NE(
            ReadFile(Entry()).find("\nExec=" + (c.bQuoted ? "\"" + strProgram + "\"" : strProgram) + " %u\n"),
            std::string::npos)
            << ReadFile(Entry());
        std::optional<DesktopEntry> entry = DesktopEntry::Load(FromUtf8(Entry()));
        ASSERT_TRUE(entry);
        EXPECT_EQ(
            entry->BuildCommand(L"brevanto://game/7"),
            (std::vector<std::wstring>{FromUtf8(strFolder + "/brevanto-launcher"), L"brevanto://game/7"}));
        ASSERT_EQ(Setup({"/S", "/uninstall", "/D=" + strFolder}).nExitCode, 0);
    }
}

// A "brevanto://" link opened the way a desktop opens it reaches the running launcher: through
// GLib's opener, and through xdg-open on a plain window manager (no desktop environment named),
// where its generic mode runs the Exec line's first word as it stands, quotes and all.
TEST_F(BrevantoSetupTest, LinksReachTheRunningLauncherThroughGioAndXdgOpen)
{
    if (!fs::exists("/usr/bin/xdg-open") || !fs::exists("/usr/bin/gio"))
        GTEST_SKIP() << "xdg-open or gio is not installed (scripts/setup.sh installs them)";
    const std::string strDisplay = ToUtf8(GetEnv("DISPLAY"));
    ScopedEnv display("DISPLAY", strDisplay.empty() ? ":0" : strDisplay); // xdg-open wants one
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "", true);
    ScopedEnv session("DESKTOP_SESSION", "", true);
    ScopedEnv kde("KDE_FULL_SESSION", "", true);
    ScopedEnv gnome("GNOME_DESKTOP_SESSION_ID", "", true);
    ScopedEnv mate("MATE_DESKTOP_SESSION_ID", "", true);
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "", true);
    ScopedEnv browser("BROWSER", "", true);

    RunResult install = Setup({"/S"});
    ASSERT_EQ(install.nExitCode, 0) << install.strErr;
    // A path of plain characters stands unquoted.
    EXPECT_NE(ReadFile(Entry()).find("\nExec=" + Folder() + "/brevanto-launcher %u\n"), std::string::npos)
        << ReadFile(Entry());
    std::unique_ptr<Process> pLauncher = StartInstalledLauncher();
    ASSERT_TRUE(pLauncher);
    ASSERT_TRUE(WaitForWindow(kLauncherTitle));

    struct Opener
    {
        std::vector<std::string> args;
        std::string strId;
    };
    const Opener arrOpeners[] = {
        {{"/usr/bin/xdg-open", "brevanto://download/27"}, "27"},
        {{"/usr/bin/gio", "open", "brevanto://download/28"}, "28"},
    };
    for (const Opener& opener : arrOpeners) {
        SCOPED_TRACE(opener.args[0]);
        std::vector<std::string> args{"/usr/bin/timeout", "60"};
        args.insert(args.end(), opener.args.begin(), opener.args.end());
        RunResult open = testing_support::Run(args);
        EXPECT_EQ(open.nExitCode, 0) << open.strErr;
        // The launcher the opener started handed the link to the running one, which took it
        // and asks the user; the test answers No.
        const auto logHas = [&](const std::string& strText) {
            return testing_support::WaitUntil(
                [&] { return ReadFile(Folder() + "/Exception.log").find(strText) != std::string::npos; });
        };
        EXPECT_TRUE(logHas("OnLinkDownload\r\nID:" + opener.strId + "\r\n"));
        ASSERT_TRUE(testing_support::WaitUntil(
            [] { return SendIpcMessage(kQuestionTitle, WM_NULL, 0, 0).has_value(); },
            std::chrono::seconds(30)));
        SendIpcMessage(kQuestionTitle, WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), 0);
        EXPECT_TRUE(logHas("Deep link declined ID:" + opener.strId));
    }

    EXPECT_TRUE(SendIpcMessage(kLauncherTitle, WM_CLOSE, 0, 0).has_value());
    EXPECT_TRUE(pLauncher->Wait(20000));
}

// Whatever goes wrong, the result is a clear message and nothing of the installation in place.
TEST_F(BrevantoSetupTest, FailuresLeaveNothingHalfInstalled)
{
    TempDir emptyPayload;
    struct Case
    {
        const char* pszName;
        std::vector<std::string> args;
        std::function<void(BrevantoSetupTest&)> prepare;
        int nExitCode;
        const char* pszMessage;
    } cases[] = {
        {"folder on a read-only file system",
         {"/S", "/D=/proc/brevanto-setup-test"},
         nullptr,
         1,
         "cannot create the install folder"},
        {"folder is a file",
         {"/S", "/D=" + (m_data / "file")},
         [](BrevantoSetupTest& test) { WriteFile(test.m_data / "file", "x"); },
         1,
         "is a file"},
        {"programs missing",
         {"/S", "/payload=" + emptyPayload.Path()},
         nullptr,
         1,
         "brevanto-launcher is missing from"},
        {"entry cannot be written",
         {"/S"},
         [](BrevantoSetupTest& test) {
             WriteFile(test.m_data / "applications", "a file where a folder goes");
         },
         1,
         "cannot write the desktop entry"},
        {"unknown switch", {"/S", "/Q"}, nullptr, 2, "unknown switch /Q"},
        {"empty folder", {"/S", "/D="}, nullptr, 2, "/D= without a folder"},
        {"nothing to remove", {"/S", "/uninstall"}, nullptr, 1, "no launcher installation in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        fs::remove_all(m_data.Path());
        fs::create_directories(m_data.Path());
        if (c.prepare)
            c.prepare(*this);
        const std::vector<std::string> arrBefore = FilesBelow(m_data.Path());
        RunResult result = Setup(c.args);
        EXPECT_EQ(result.nExitCode, c.nExitCode);
        EXPECT_NE(result.strErr.find(c.pszMessage), std::string::npos) << result.strErr;
        EXPECT_EQ(FilesBelow(m_data.Path()), arrBefore);
        EXPECT_FALSE(fs::exists(MimeApps()));
    }
}

// The self-update case: the launcher runs the new installer with "/S " and keeps running; the
// installer replaces its file, closes it and starts the new one.
TEST_F(BrevantoSetupTest, InstallOverARunningLauncherRestartsIt)
{
    ASSERT_EQ(Setup({"/S"}).nExitCode, 0);
    std::unique_ptr<Process> pOld = StartInstalledLauncher();
    ASSERT_TRUE(pOld);
    ASSERT_TRUE(WaitForWindow(kLauncherTitle));

    RunResult update = Setup({"/S "});
    ASSERT_EQ(update.nExitCode, 0) << update.strErr;
    ASSERT_TRUE(pOld->Wait(20000)) << "the old launcher was not closed";
    uint32_t nCode = 99;
    EXPECT_TRUE(pOld->GetExitCode(nCode));
    EXPECT_EQ(nCode, 0u);
    // The new one runs from the installed file; no temporary file is left beside it.
    ASSERT_TRUE(WaitForWindow(kLauncherTitle));
    for (const std::string& strFile : FilesBelow(Folder()))
        EXPECT_EQ(strFile.find(".setup-new"), std::string::npos) << strFile;
    EXPECT_EQ(ReadFile(Folder() + "/brevanto-launcher"),
              ReadFile(testing_support::BinPath("brevanto-launcher")));
    EXPECT_TRUE(SendIpcMessage(kLauncherTitle, WM_CLOSE, 0, 0).has_value());
    EXPECT_TRUE(testing_support::WaitUntil([&] { return !SendIpcMessage(kLauncherTitle, WM_NULL, 0, 0); }));
}

TEST_F(BrevantoSetupTest, WindowInstallsOnInstallAndNothingOnCancel)
{
    struct Case
    {
        uint32_t nButton;
        int nExitCode;
        bool bInstalled;
    } cases[] = {{IDCANCEL, 1, false}, {IDOK, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nButton);
        auto pSetup = Process::Start(ProcessStartInfo{FromUtf8(testing_support::BinPath("brevanto-setup")),
                                                      L"", FromUtf8(m_data.Path()), ShowMode::Normal});
        ASSERT_TRUE(pSetup);
        ASSERT_TRUE(WaitForWindow(L"Brevanto Games Setup"));
        SendIpcMessage(L"Brevanto Games Setup", WM_COMMAND, c.nButton, 0);
        ASSERT_TRUE(pSetup->Wait(20000));
        uint32_t nCode = 99;
        EXPECT_TRUE(pSetup->GetExitCode(nCode));
        EXPECT_EQ(nCode, static_cast<uint32_t>(c.nExitCode));
        EXPECT_EQ(fs::exists(Folder() + "/brevanto-launcher"), c.bInstalled);
        EXPECT_EQ(fs::exists(Entry()), c.bInstalled);
    }
}

// The launcher a self-update downloads is one file: it installs from its own payload, with
// nothing beside it, and keeps a copy of the bare setup program for a later removal.
TEST_F(BrevantoSetupTest, SelfContainedInstallerInstallsFromItsOwnFile)
{
    using testing_support::BinPath;
    TempDir lonely;
    const std::string strInstaller = lonely / "updatelauncher.exe";
    RunResult pack = Pack(strInstaller, BinPath("brevanto-demo-next-launcher"));
    ASSERT_EQ(pack.nExitCode, 0) << pack.strErr;

    RunResult install = Setup({"/S"}, strInstaller);
    ASSERT_EQ(install.nExitCode, 0) << install.strErr;
    EXPECT_EQ(ReadFile(Folder() + "/brevanto-launcher"), ReadFile(BinPath("brevanto-demo-next-launcher")));
    for (const char* pszProgram : {"brevanto-reg", "brevanto-send", "brevanto-setup"}) {
        SCOPED_TRACE(pszProgram);
        EXPECT_EQ(ReadFile(Folder() + "/" + pszProgram), ReadFile(BinPath(pszProgram)));
        EXPECT_EQ(access((Folder() + "/" + pszProgram).c_str(), X_OK), 0);
    }
    // The kept setup program is whole without the payload: it removes the installation.
    RunResult uninstall = Setup({"/S", "/uninstall"}, Folder() + "/brevanto-setup");
    ASSERT_EQ(uninstall.nExitCode, 0) << uninstall.strErr;
    EXPECT_FALSE(fs::exists(Folder()));

    // A packed installer is not packed again: its payload would be taken for part of the program.
    RunResult again = testing_support::Run({BinPath("brevanto-setup-pack"), lonely / "twice", strInstaller,
                                            "brevanto-launcher=" + BinPath("brevanto-launcher")});
    EXPECT_EQ(again.nExitCode, 1);
    EXPECT_NE(again.strErr.find("carries a payload already"), std::string::npos) << again.strErr;
}

// A partial download or a changed byte anywhere after the program is refused before anything is
// written, even with a complete set of programs beside the installer to fall back on.
TEST_F(BrevantoSetupTest, DamagedOrTruncatedInstallerInstallsNothing)
{
    using testing_support::BinPath;
    TempDir source;
    RunResult pack = Pack(source / "whole", BinPath("brevanto-launcher"));
    ASSERT_EQ(pack.nExitCode, 0) << pack.strErr;
    const std::string whole = ReadFile(source / "whole");
    const std::string program = ReadFile(BinPath("brevanto-setup"));
    ASSERT_EQ(whole.substr(0, program.size()), program);
    const size_t nPayload = whole.size() - program.size();

    auto Flip = [](std::string data, size_t nAt) {
        data[nAt] = static_cast<char>(data[nAt] ^ 0x5A);
        return data;
    };
    struct Case
    {
        const char* pszName;
        std::string installer;
        const char* pszProblem;
    } cases[] = {
        {"last byte missing", whole.substr(0, whole.size() - 1), "no trailer"},
        {"cut in the middle of the payload", whole.substr(0, program.size() + nPayload / 2), "no trailer"},
        {"trailer kept, a block of the payload lost",
         whole.substr(0, program.size() + 4096) + whole.substr(program.size() + 8192), "size does not match"},
        {"a byte of the launcher changed", Flip(whole, program.size() + nPayload / 2), "checksum"},
        {"a byte of the checksum changed", Flip(whole, whole.size() - 1), "checksum"},
        {"bytes after a bare program", program + "partial download", "no trailer"},
    };
    TempDir lonely;
    for (const char* pszProgram : {"brevanto-launcher", "brevanto-reg", "brevanto-send"})
        fs::copy_file(BinPath(pszProgram), lonely / pszProgram);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strInstaller = lonely / "updatelauncher.exe";
        WriteFile(strInstaller, c.installer);
        fs::permissions(strInstaller, fs::perms::owner_all);
        RunResult result = Setup({"/S"}, strInstaller);
        EXPECT_EQ(result.nExitCode, 1);
        EXPECT_NE(result.strErr.find("the installer is damaged or incomplete"), std::string::npos)
            << result.strErr;
        EXPECT_NE(result.strErr.find(c.pszProblem), std::string::npos) << result.strErr;
        EXPECT_EQ(FilesBelow(m_data.Path()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(MimeApps()));
    }
}

// The launcher starts its downloaded installer with "/S " from the "download" folder beside it:
// the new launcher goes where the running one is installed, not to the default folder, replaces
// it and runs.
TEST_F(BrevantoSetupTest, DownloadedInstallerReplacesTheLauncherWhereItIsInstalled)
{
    using testing_support::BinPath;
    const std::string strFolder = m_data / "Games Launcher";
    ASSERT_EQ(Setup({"/S", "/D=" + strFolder}).nExitCode, 0);
    std::unique_ptr<Process> pOld = StartInstalledLauncher(strFolder);
    ASSERT_TRUE(pOld);
    ASSERT_TRUE(WaitForWindow(kLauncherTitle));
    fs::create_directories(strFolder + "/download");
    const std::string strInstaller = strFolder + "/download/updatelauncher.exe";
    ASSERT_EQ(Pack(strInstaller, BinPath("brevanto-demo-next-launcher")).nExitCode, 0);

    auto pSetup = Process::Start(
        ProcessStartInfo{FromUtf8(strInstaller), L"/S ", FromUtf8(strFolder + "/download"), ShowMode::Hide});
    ASSERT_TRUE(pSetup);
    ASSERT_TRUE(pSetup->Wait(60000));
    uint32_t nCode = 99;
    EXPECT_TRUE(pSetup->GetExitCode(nCode));
    EXPECT_EQ(nCode, 0u);
    ASSERT_TRUE(pOld->Wait(20000)) << "the old launcher was not closed";
    ASSERT_TRUE(WaitForWindow(kLauncherTitle));
    EXPECT_EQ(GetFileVersion(FromUtf8(strFolder + "/brevanto-launcher")),
              GetFileVersion(FromUtf8(BinPath("brevanto-demo-next-launcher"))));
    EXPECT_FALSE(fs::exists(Folder())) << "installed into the default folder as well";
    EXPECT_NE(ReadFile(Entry()).find("Games Launcher/brevanto-launcher"), std::string::npos);
    EXPECT_TRUE(SendIpcMessage(kLauncherTitle, WM_CLOSE, 0, 0).has_value());
    EXPECT_TRUE(testing_support::WaitUntil([&] { return !SendIpcMessage(kLauncherTitle, WM_NULL, 0, 0); }));
}

} // namespace
