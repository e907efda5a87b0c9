/*
 * Keeps one process-wide map from each claimed name to the thread holding it and that thread's
 * nesting depth. The constructors poll the map in 20 ms sleeps until the name is free or already
 * theirs, and the destructor gives back one level. The map's lock is held only inside each lookup,
 * never across a sleep.
 */
#include "net/CFetchClaim.h"

#include "platform/thread/Thread.h"

#include <map>
#include <mutex>
#include <thread>

namespace {

struct tagHolder
{
    std::thread::id idThread;
    uint32_t nDepth = 0;
};

class CClaimRegistry
{
public:
    // True when the calling thread now holds the name.
    bool TryClaim(const std::wstring& strName)
    {
        std::lock_guard guard(m_lock);
        // A new entry starts at depth 0 and becomes 1 below; an entry the calling thread already
        // holds is counted up, which is how claims nest.
        auto [it, bInserted] = m_arrClaims.try_emplace(strName, tagHolder{std::this_thread::get_id(), 0});
        if (!bInserted && it->second.idThread != std::this_thread::get_id())
            return false;
        ++it->second.nDepth;
        return true;
    }

    void Release(const std::wstring& strName)
    {
        std::lock_guard guard(m_lock);
        auto it = m_arrClaims.find(strName);
        // The name is erased only at depth 0, so other threads get it once the outermost claim
        // ends.
        if (it != m_arrClaims.end() && --it->second.nDepth == 0)
            m_arrClaims.erase(it);
    }

private:
    mutable std::mutex m_lock;
    std::map<std::wstring, tagHolder> m_arrClaims;
};

CClaimRegistry& Registry()
{
    static CClaimRegistry s_registry;
    return s_registry;
}

// How often a waiting thread looks again.
constexpr uint32_t kClaimPollMs = 20;

} // namespace

CFetchClaim::CFetchClaim(std::wstring strName) : m_strName(std::move(strName))
{
    while (!Registry().TryClaim(m_strName))
        platform::Sleep(kClaimPollMs);
    m_bHeld = true;
}

CFetchClaim::CFetchClaim(std::wstring strName, uint32_t nWaitMs) : m_strName(std::move(strName))
{
    // With nWaitMs 50, tries happen at 0, 20, 40 and 60, and the loop gives up after the fourth;
    // nWaitMs 0 tries once.
    for (uint32_t nWaited = 0;; nWaited += kClaimPollMs) {
        if (Registry().TryClaim(m_strName)) {
            m_bHeld = true;
            return;
        }
        if (nWaited >= nWaitMs)
            return;
        platform::Sleep(kClaimPollMs);
    }
}

CFetchClaim::~CFetchClaim()
{
    if (m_bHeld)
        Registry().Release(m_strName);
}
