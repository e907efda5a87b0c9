#pragma once

// Files written under temporary names beside their targets and put in place together, so an
// installation that fails half-way leaves nothing of itself behind: Commit renames every staged
// file over its target (a rename within one folder replaces a running program safely: the old
// one keeps running from its own copy); Discard, or the destructor without a Commit, deletes
// the temporary files.

#include <functional>
#include <string>
#include <vector>

class CStagedFiles
{
public:
    // Writes into the temporary path.
    using Writer = std::function<bool(const std::wstring& strTempPath)>;

    CStagedFiles() = default;
    ~CStagedFiles() { Discard(); }
    CStagedFiles(const CStagedFiles&) = delete;
    CStagedFiles& operator=(const CStagedFiles&) = delete;

    // Makes the target's folder and writes the temporary file; false (with nothing left) when
    // either fails.
    bool Stage(const std::wstring& strTarget, const Writer& write);
    bool StageBytes(const std::wstring& strTarget, const std::string& data, bool bExecutable);

    // Renames every staged file over its target; false when one fails (those before it are in
    // place, the rest are deleted).
    bool Commit();
    void Discard();

    static std::wstring TempPathOf(const std::wstring& strTarget);

private:
    struct Entry
    {
        std::wstring strTarget;
        std::wstring strTemp;
    };
    std::vector<Entry> m_arrEntries;
};
