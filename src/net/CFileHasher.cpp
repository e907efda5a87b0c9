#include "net/CFileHasher.h"

#include "platform/fs/Descriptor.h"
#include "platform/text/Text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// Large enough that the hasher wakes rarely, small enough to add little to the memory in use.
constexpr size_t kReadSize = 128 * 1024;
// The writer wakes the hasher once this much more is on disk, not after every chunk: a wake-up per
// chunk would cost the receiving thread a system call and a context switch each time.
constexpr int64_t kWakeStep = 1024 * 1024;

} // namespace

CFileHasher::CFileHasher(std::wstring strPath) : m_strPath(std::move(strPath)) {}

CFileHasher::~CFileHasher()
{
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CFileHasher::Written(int64_t nEnd)
{
    {
        std::lock_guard guard(m_lock);
        if (nEnd <= m_nWritten)
            return;
        m_nWritten = nEnd;
        if (m_thread.joinable() && nEnd - m_nWoken < kWakeStep)
            return;
        m_nWoken = nEnd;
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
    m_changed.notify_all();
}

std::optional<platform::Sha256Digest> CFileHasher::Finish(int64_t nLength)
{
    Written(nLength);
    {
        std::unique_lock guard(m_lock);
        m_nTarget = nLength;
        m_changed.notify_all();
        m_changed.wait(guard, [&] { return m_bFailed || m_nHashed >= nLength; });
        m_bStop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_bFailed || m_nHashed != nLength)
        return std::nullopt;
    return m_hash.Finish();
}

void CFileHasher::Run()
{
    const int hFile = open(platform::ToUtf8(m_strPath).c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(kReadSize);
    int64_t nHashed = 0;
    bool bFailed = hFile < 0;
    while (!bFailed) {
        int64_t nReadable = 0;
        {
            std::unique_lock guard(m_lock);
            m_nHashed = nHashed;
            m_changed.notify_all();
            // Never past what Finish asked for.
            const auto limit = [&] { return m_nTarget >= 0 ? std::min(m_nWritten, m_nTarget) : m_nWritten; };
            m_changed.wait(guard, [&] { return m_bStop || limit() > nHashed; });
            if (m_bStop)
                break;
            nReadable = limit() - nHashed;
        }
        while (nReadable > 0) {
            const size_t nWant = static_cast<size_t>(std::min<int64_t>(nReadable, kReadSize));
            const ssize_t nRead =
                platform::ReadAllAt(hFile, buffer.data(), nWant, static_cast<uint64_t>(nHashed));
            if (nRead != static_cast<ssize_t>(nWant)) {
                bFailed = true;
                break;
            }
            m_hash.Update(buffer.data(), static_cast<size_t>(nRead));
            nHashed += nRead;
            nReadable -= nRead;
        }
    }
    if (hFile >= 0)
        close(hFile);
    std::lock_guard guard(m_lock);
    m_bFailed = m_bFailed || bFailed;
    m_changed.notify_all();
}
