#pragma once

// The SHA-256 of a file while it is being written, taken on a thread of its own so that the
// receiving thread only writes: the writer says how far the file is on disk, the hasher reads
// up to there through a descriptor of its own (the page cache holds the bytes) and hashes them.
// A file resumed from an earlier call is hashed from byte 0 the same way, so no complete file is
// ever read again at the end.
//
// States of the hashing thread:
//
//   (no thread) --first Written--> hashing <--> waiting for bytes --Finish/destructor--> ended
//
// Thread rules: one writer thread calls Written and Finish; the object's own thread reads the
// file. The destructor stops and joins that thread, so nothing outlives the object.

#include "platform/digest/Sha256.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CFileHasher
{
public:
    explicit CFileHasher(std::wstring strPath);
    ~CFileHasher();
    CFileHasher(const CFileHasher&) = delete;
    CFileHasher& operator=(const CFileHasher&) = delete;

    // The file's bytes [0, nEnd) are written; the hasher may read them.
    void Written(int64_t nEnd);
    // Waits until the first nLength bytes are hashed and returns their digest; nullopt when the
    // file could not be read that far. The object then hashes nothing more.
    std::optional<platform::Sha256Digest> Finish(int64_t nLength);

private:
    void Run();

    const std::wstring m_strPath;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Under m_lock:
    int64_t m_nWritten = 0;  // how far the writer has written
    int64_t m_nWoken = 0;    // m_nWritten when the writer last woke the hasher
    int64_t m_nHashed = 0;   // how far the hasher has read and hashed
    int64_t m_nTarget = -1;  // the length Finish waits for; -1 before Finish
    bool m_bFailed = false;  // the file could not be read
    bool m_bStop = false;    // the destructor asks the thread to end
    platform::Sha256 m_hash; // the hasher thread's alone until it has ended
};
