/*
 * Installs and removes the launcher. CLauncherSetup runs the steps in the order of Step: check the
 * folder, stage the programs and the manifest, stage the icons and the desktop entry, commit
 * everything staged, write the registry value and link handler, then restart a launcher that was
 * running. Every step reports failure through Fail, which records the message and discards what is
 * staged; steps after the commit cannot take the committed files back. Removal is driven by the
 * manifest written while staging, followed by the launcher's own files, the download cache, the
 * desktop entry, the icons and the link handler.
 */
#include "LauncherSetup.h"

#include "DesktopIntegration.h"
#include "IconSizes.h"
#include "RunningLauncher.h"

#include "platform/fs/FileSystem.h"
#include "platform/registry/RegistryKey.h"
#include "platform/text/Text.h"

#include <filesystem>

#include <unistd.h>

namespace {

constexpr wchar_t kLauncherKey[] = L"SOFTWARE\\Brevanto Launcher";
constexpr wchar_t kGamesInstallPath[] = L"GamesInstallPath";
// Thirty seconds for a running launcher to close, both before restarting it and before a removal.
constexpr uint32_t kCloseTimeoutMs = 30000;
// The launcher's own files beside its executable.
const wchar_t* const kLauncherOwnFiles[] = {L"Exception.log", L"launcher.dmp", L"ext.log"};
constexpr wchar_t kDownloadFolder[] = L"download";

// The enumerator order is the order in which Install runs the steps and the index a window passes
// to RunStep; kStepCount must stay last.
enum Step
{
    kCheck,
    kPrograms,
    kDesktop,
    kInPlace,
    kRegister,
    kRestart,
    kStepCount,
};

// The same test BuildDesktopEntry applies: C0 controls and DEL.
bool HasControlCharacters(const std::wstring& strText)
{
    for (wchar_t c : strText) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

std::wstring GamesFolderDefault()
{
    const std::wstring strData = platform::GetDataHomeFolder();
    return strData.empty() ? std::wstring() : platform::JoinPath(strData, L"brevanto/games");
}

// The appended '/' keeps "/x/download2" from counting as inside "/x/download". Both paths must
// already be in the same form, because nothing is normalised here.
bool IsInside(const std::wstring& strPath, const std::wstring& strFolder)
{
    return strPath == strFolder || strPath.starts_with(strFolder + L"/");
}

// The manifest's file names; only plain names count, so a damaged list never reaches outside
// the folder.
std::vector<std::wstring> ReadManifest(const std::wstring& strFolder)
{
    std::vector<std::wstring> arrNames;
    // Reads at most 65536 bytes. A missing manifest gives an empty list, which UninstallLauncher
    // treats as no installation.
    std::optional<std::string> text =
        platform::ReadFileBytes(platform::JoinPath(strFolder, kManifestFile), 65536);
    if (!text)
        return arrNames;
    size_t nPos = 0;
    while (nPos < text->size()) {
        size_t nEnd = std::min(text->find('\n', nPos), text->size());
        std::wstring strName = platform::FromUtf8(text->substr(nPos, nEnd - nPos));
        nPos = nEnd + 1;
        if (!strName.empty() && strName != L"." && strName != L".." &&
            strName.find(L'/') == std::wstring::npos)
            arrNames.push_back(strName);
    }
    return arrNames;
}

platform::RegistryValue StringValue(const std::wstring& strText)
{
    return platform::RegistryValue{platform::RegistryValueKind::String,
                                   platform::EncodeRegistryString(strText)};
}

} // namespace

std::wstring GetDefaultInstallFolder()
{
    const std::wstring strData = platform::GetDataHomeFolder();
    return strData.empty() ? std::wstring() : platform::JoinPath(strData, L"brevanto/launcher");
}

std::wstring GetDownloadingInstallation()
{
    // Running as <data>/brevanto/launcher/download/brevanto-setup gives <data>/brevanto/launcher,
    // but only when that folder holds brevanto-setup.files.
    const std::wstring strOwnFolder = platform::GetFolderOf(platform::GetModuleFileName());
    if (!strOwnFolder.ends_with(std::wstring(L"/") + kDownloadFolder))
        return {};
    const std::wstring strInstallation = platform::GetFolderOf(strOwnFolder);
    return platform::FileExists(platform::JoinPath(strInstallation, kManifestFile)) ? strInstallation
                                                                                    : std::wstring();
}

std::optional<std::wstring> ResolveInstallFolder(const std::optional<std::wstring>& strSwitch,
                                                 std::wstring& strError)
{
    // An empty /D= value falls through to the default folder just like a missing one.
    std::wstring strFolder = strSwitch.value_or(GetDownloadingInstallation());
    if (strFolder.empty())
        strFolder = GetDefaultInstallFolder();
    if (strFolder.empty()) {
        strError = L"no install folder: neither /D= nor a data folder ($XDG_DATA_HOME or $HOME)";
        return std::nullopt;
    }
    if (HasControlCharacters(strFolder)) {
        strError = L"the install folder holds control characters";
        return std::nullopt;
    }
    std::error_code error;
    // absolute() resolves a relative value against the current folder, and lexically_normal folds
    // "." and ".." without touching the disk. For example, "games/../launcher" becomes
    // "<cwd>/launcher".
    std::filesystem::path path = std::filesystem::absolute(platform::ToNativePath(strFolder), error);
    if (error) {
        strError = L"the install folder cannot be made absolute";
        return std::nullopt;
    }
    std::string strNormal = path.lexically_normal().string();
    // lexically_normal keeps a trailing '/' ("/a/b/" stays "/a/b/"), which would break the
    // IsInside prefix test. A lone "/" is kept so that the next check catches the root.
    while (strNormal.size() > 1 && strNormal.back() == '/')
        strNormal.pop_back();
    if (strNormal == "/") {
        strError = L"the install folder cannot be the root folder";
        return std::nullopt;
    }
    return platform::FromUtf8(strNormal);
}

std::optional<std::wstring> ResolveUninstallFolder(const std::optional<std::wstring>& strSwitch,
                                                   std::wstring& strError)
{
    // Without /D=, a copy run from inside an installation (the kept brevanto-setup) removes that
    // installation; its folder is returned without normalising.
    if (!strSwitch) {
        const std::wstring strOwn = platform::GetFolderOf(platform::GetModuleFileName());
        if (platform::FileExists(platform::JoinPath(strOwn, kManifestFile)))
            return strOwn;
    }
    return ResolveInstallFolder(strSwitch, strError);
}

CLauncherSetup::CLauncherSetup(std::wstring strFolder, std::shared_ptr<const CSetupPayload> pPayload)
    : m_strFolder(std::move(strFolder)), m_pPayload(std::move(pPayload))
{
}

size_t CLauncherSetup::GetStepCount() const
{
    return kStepCount;
}

std::wstring CLauncherSetup::GetStepLabel(size_t nStep) const
{
    switch (nStep) {
    case kCheck:
        return L"Checking the folder";
    case kPrograms:
        return L"Copying the launcher";
    case kDesktop:
        return L"Adding the desktop entry and icons";
    case kInPlace:
        return L"Putting the files in place";
    case kRegister:
        return L"Registering the launcher";
    case kRestart:
        return L"Starting the new launcher";
    default:
        return {};
    }
}

bool CLauncherSetup::RunStep(size_t nStep)
{
    switch (nStep) {
    case kCheck:
        return CheckFolder();
    case kPrograms:
        return StagePrograms();
    case kDesktop:
        return StageDesktop();
    case kInPlace:
        return PutInPlace();
    case kRegister:
        return Register();
    case kRestart:
        return RestartLauncher();
    default:
        return Fail(L"no such step");
    }
}

bool CLauncherSetup::Install()
{
    // Stops at the first failing step. The order matters because PutInPlace commits what the two
    // staging steps prepared.
    for (size_t nStep = 0; nStep < GetStepCount(); ++nStep) {
        if (!RunStep(nStep))
            return false;
    }
    return true;
}

bool CLauncherSetup::Fail(const std::wstring& strError)
{
    // Every step reports failure through here, so a failure at any step also discards whatever is
    // still staged.
    m_strError = strError;
    m_staged.Discard();
    return false;
}

bool CLauncherSetup::CheckFolder()
{
    // A file at the folder path gets its own message before CreateFolders would fail on it.
    if (platform::FileExists(m_strFolder))
        return Fail(L"the install folder " + m_strFolder + L" is a file");
    if (!platform::CreateFolders(m_strFolder))
        return Fail(L"cannot create the install folder " + m_strFolder);
    // Write and search permission are needed to create and rename files in the folder; this is
    // checked before anything is staged.
    if (access(platform::ToNativePath(m_strFolder).c_str(), W_OK | X_OK) != 0)
        return Fail(L"the install folder " + m_strFolder + L" is not writable");
    // Only presence is checked here; StagePrograms does the reading.
    for (const std::wstring& strProgram : kPayloadPrograms) {
        if (!m_pPayload->Has(strProgram))
            return Fail(L"the program " + strProgram + L" is missing from " + m_pPayload->Describe());
    }
    return true;
}

bool CLauncherSetup::StagePrograms()
{
    std::string strManifest;
    // Every staged program, including this program's copy, is listed in the manifest. The manifest
    // does not list itself, so UninstallLauncher deletes it separately after the listed files.
    auto StageProgram = [&](const std::wstring& strName, const std::string& data) {
        if (!m_staged.StageBytes(platform::JoinPath(m_strFolder, strName), data, true))
            return Fail(L"cannot write into " + m_strFolder + L" (read-only or full?)");
        strManifest += platform::ToUtf8(strName) + "\n";
        return true;
    };
    for (const std::wstring& strProgram : kPayloadPrograms) {
        std::optional<std::string> data = m_pPayload->Read(strProgram);
        if (!data)
            return Fail(L"cannot read " + strProgram + L" from " + m_pPayload->Describe());
        if (!StageProgram(strProgram, *data))
            return false;
    }
    // The copy kept for a later removal carries no payload.
    if (!StageProgram(kSetupProgram, m_pPayload->GetSetupProgram()))
        return false;
    if (!m_staged.StageBytes(platform::JoinPath(m_strFolder, kManifestFile), strManifest, false))
        return Fail(L"cannot write into " + m_strFolder);
    return true;
}

bool CLauncherSetup::StageDesktop()
{
    const tagDesktopPaths paths = GetDesktopPaths();
    if (paths.strEntry.empty())
        return Fail(L"no data folder for the desktop entry ($XDG_DATA_HOME or $HOME)");
    std::optional<platform::Image> icon = LoadLauncherIcon();
    if (!icon)
        return Fail(L"the launcher's icon is missing from this program");
    // One PNG per size that fits the source, each scaled from the full source image rather than
    // from the previous size.
    for (int nSize : GetIconSizes(*icon)) {
        const platform::Image scaled = ScaleIcon(*icon, nSize);
        // The PNG is saved through a callback that receives the temporary name, so it is committed
        // together with the other files.
        if (!m_staged.Stage(GetIconPath(paths.strIconTheme, nSize),
                            [&](const std::wstring& strTemp) { return scaled.SavePng(strTemp); }))
            return Fail(L"cannot write the icons into " + paths.strIconTheme);
    }
    // The entry names the launcher's final path, which exists only after PutInPlace; an empty
    // result means BuildDesktopEntry refused the path.
    const std::string strEntry = BuildDesktopEntry(platform::JoinPath(m_strFolder, L"brevanto-launcher"));
    if (strEntry.empty())
        return Fail(L"the install folder cannot be named in a desktop entry");
    if (!m_staged.StageBytes(paths.strEntry, strEntry, false))
        return Fail(L"cannot write the desktop entry " + paths.strEntry);
    return true;
}

bool CLauncherSetup::PutInPlace()
{
    // The running launcher is noted before its file is replaced, so it can be restarted.
    m_bLauncherWasRunning = IsLauncherRunning();
    if (!m_staged.Commit())
        return Fail(L"cannot put the files in place in " + m_strFolder);
    return true;
}

bool CLauncherSetup::Register()
{
    platform::RegistryError error;
    std::optional<platform::RegistryKey> key =
        platform::RegistryKey::Create(platform::RegistryRoot::LocalMachine, kLauncherKey, true, &error);
    if (!key)
        return Fail(L"cannot open the launcher key: " + error.strText);
    std::optional<platform::RegistryValue> games = key->ReadValue(kGamesInstallPath);
    // An empty value names no folder at all; it is treated as missing.
    if (!games || games->kind != platform::RegistryValueKind::String ||
        platform::DecodeRegistryString(games->data).empty()) {
        const std::wstring strGames = GamesFolderDefault();
        if (strGames.empty() || !key->WriteValue(kGamesInstallPath, StringValue(strGames)))
            return Fail(L"cannot write GamesInstallPath: " + key->GetLastError().strText);
        // The result is not checked; a games folder that cannot be created does not fail the step.
        platform::CreateFolders(strGames);
    }
    const tagDesktopPaths paths = GetDesktopPaths();
    // Fails only when both xdg-mime and the direct write failed. RefreshDesktopDatabase runs only
    // after success and cannot fail the step.
    if (!RegisterSchemeHandler(paths))
        return Fail(L"cannot register the brevanto:// link handler in " + paths.strMimeApps);
    RefreshDesktopDatabase(paths);
    return true;
}

bool CLauncherSetup::RestartLauncher()
{
    // Nothing to do when no launcher was running at commit time.
    if (!m_bLauncherWasRunning)
        return true;
    std::wstring strError;
    // Errors here come after the commit, so their messages say that the installation itself
    // succeeded.
    if (!CloseRunningLauncher(kCloseTimeoutMs, strError))
        return Fail(L"installed, but " + strError + L"; the new launcher runs from its next start");
    if (!StartLauncher(platform::JoinPath(m_strFolder, L"brevanto-launcher")))
        return Fail(L"installed, but the new launcher did not start");
    return true;
}

bool UninstallLauncher(const std::wstring& strFolder, std::wstring& strError)
{
    // A missing or empty manifest ends the removal before anything is touched, so a folder that
    // never held an installation is left alone.
    const std::vector<std::wstring> arrNames = ReadManifest(strFolder);
    if (arrNames.empty()) {
        strError = L"no launcher installation in " + strFolder;
        return false;
    }
    // A launcher that does not close stops the removal with CloseRunningLauncher's reason, before
    // any file is deleted.
    if (!CloseRunningLauncher(kCloseTimeoutMs, strError))
        return false;

    bool bOk = true;
    // Missing files are fine. A failed delete keeps only the latest error but removal goes on, so
    // one stuck file does not keep the rest.
    auto Remove = [&](const std::wstring& strPath) {
        if (platform::FileExists(strPath) && !platform::DeleteFile(strPath)) {
            strError = L"cannot remove " + strPath;
            bOk = false;
        }
    };
    for (const std::wstring& strName : arrNames)
        Remove(platform::JoinPath(strFolder, strName));
    for (const wchar_t* pszName : kLauncherOwnFiles)
        Remove(platform::JoinPath(strFolder, pszName));
    // The download folder is the launcher's cache; it goes unless the games were put inside it.
    const std::wstring strDownload = platform::JoinPath(strFolder, kDownloadFolder);
    std::wstring strGames;
    if (auto key = platform::RegistryKey::Open(platform::RegistryRoot::LocalMachine, kLauncherKey,
                                               platform::RegistryAccess::Read)) {
        if (auto value = key->ReadValue(kGamesInstallPath))
            strGames = platform::DecodeRegistryString(value->data);
    }
    // The cache stays only when the registry's games folder equals it or lies under it; for
    // example, games at <folder>/download/games keep it.
    if (platform::FolderExists(strDownload) && (strGames.empty() || !IsInside(strGames, strDownload)))
        platform::RemoveTree(strDownload);
    // The manifest is removed after every name it lists.
    Remove(platform::JoinPath(strFolder, kManifestFile));
    platform::RemoveFolder(strFolder); // only when nothing else is left in it

    const tagDesktopPaths paths = GetDesktopPaths();
    if (!paths.strEntry.empty()) {
        Remove(paths.strEntry);
        // Every standard size is tried, because the source size used at install time is not known
        // here.
        for (int nSize : GetStandardIconSizes()) {
            const std::wstring strIcon = GetIconPath(paths.strIconTheme, nSize);
            Remove(strIcon);
            // The size's folders go when this icon was all they held.
            const std::wstring strApps = platform::GetFolderOf(strIcon);
            // The <size>x<size> folder is removed only when its apps folder was.
            if (platform::RemoveFolder(strApps))
                platform::RemoveFolder(platform::GetFolderOf(strApps));
        }
    }
    // Runs even without a data folder, since mimeapps.list lives under the config folder.
    if (!UnregisterSchemeHandler(paths)) {
        strError = L"cannot remove the brevanto:// link handler from " + paths.strMimeApps;
        bOk = false;
    }
    RefreshDesktopDatabase(paths);
    return bOk;
}
