#pragma once

// The files the launcher refused in this run because they were larger than their kind allows:
// the fetchers do not ask the server for them again until the next start.
//
// Thread rules: any thread; the lock is held only for the lookup or the insertion.

#include <mutex>
#include <set>
#include <string>

class CRefusedFiles
{
public:
    void Add(const std::wstring& strPath)
    {
        std::lock_guard guard(m_lock);
        m_arrPaths.insert(strPath);
    }
    bool Contains(const std::wstring& strPath) const
    {
        std::lock_guard guard(m_lock);
        return m_arrPaths.count(strPath) != 0;
    }

private:
    mutable std::mutex m_lock;
    std::set<std::wstring> m_arrPaths;
};
