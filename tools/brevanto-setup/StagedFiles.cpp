/*
 * Writes files under hidden temporary names beside their targets. Commit moves them into place in
 * the order staged; Discard deletes them. Both calls work through the list of staged entries and
 * then clear it.
 */
#include "StagedFiles.h"

#include "platform/fs/FileSystem.h"

#include <sys/stat.h>

std::wstring CStagedFiles::TempPathOf(const std::wstring& strTarget)
{
    const std::wstring strFolder = platform::GetFolderOf(strTarget);
    const std::wstring strName = strTarget.substr(strFolder.size() + (strFolder.empty() ? 0 : 1));
    // For example, "/opt/x/launcher" is staged as "/opt/x/.launcher.setup-new".
    return platform::JoinPath(strFolder, L"." + strName + L".setup-new");
}

bool CStagedFiles::Stage(const std::wstring& strTarget, const Writer& write)
{
    const std::wstring strTemp = TempPathOf(strTarget);
    // A failed folder creation or write leaves no temporary file and adds no entry.
    if (!platform::CreateFolders(platform::GetFolderOf(strTarget)) || !write(strTemp)) {
        platform::DeleteFile(strTemp);
        return false;
    }
    m_arrEntries.push_back({strTarget, strTemp});
    return true;
}

bool CStagedFiles::StageBytes(const std::wstring& strTarget, const std::string& data, bool bExecutable)
{
    return Stage(strTarget, [&](const std::wstring& strTemp) {
        if (!platform::WriteFileBytes(strTemp, data))
            return false;
        return chmod(platform::ToNativePath(strTemp).c_str(), bExecutable ? 0755 : 0644) == 0;
    });
}

bool CStagedFiles::Commit()
{
    bool bOk = true;
    for (const Entry& entry : m_arrEntries) {
        // After the first failed move, no further moves are tried and the remaining temporary
        // files are deleted; targets already moved stay in place.
        if (bOk && !platform::MoveFile(entry.strTemp, entry.strTarget))
            bOk = false;
        if (!bOk)
            platform::DeleteFile(entry.strTemp);
    }
    m_arrEntries.clear();
    return bOk;
}

void CStagedFiles::Discard()
{
    for (const Entry& entry : m_arrEntries)
        platform::DeleteFile(entry.strTemp);
    m_arrEntries.clear();
}
