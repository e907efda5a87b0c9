#include "net/HttpClient.h"

#include "catalogue/CatalogueSettings.h"
#include "net/CFetchClaim.h"
#include "net/CFileHasher.h"
#include "net/HttpAnswer.h"
#include "net/NetTimings.h"
#include "net/ServerConnection.h"
#include "net/ServerHost.h"
#include "platform/digest/Sha256.h"
#include "platform/fs/Descriptor.h"
#include "platform/fs/FileSystem.h"
#include "platform/socket/Socket.h"
#include "platform/text/Text.h"
#include "services/CGP_LogFile.h"
#include "services/CGP_Registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kHeadReadSize = 10000;
constexpr size_t kBodyChunkSize = 512 * 1024;
constexpr int64_t kMaxFileSize = std::numeric_limits<int32_t>::max();
// A stream that breaks this many times in a row without a single new byte is given up.
constexpr int kMaxIdleResumes = 20;
// A file that has to start again from byte 0 more often than this in one call is not settling
// down (or the server contradicts itself): the call ends, and the caller's next one starts afresh.
constexpr int kMaxRestarts = 3;
// The in-memory request repeats a cut answer at most this often.
constexpr int kTextAttempts = 20;

void Log(const wchar_t* pszWhat, const std::wstring& strDetail)
{
    SessionLog()->WriteLine(pszWhat)->WriteLine(strDetail);
}

// Where and how to connect, read from the main window at every connection.
tagServerSettings ReadSettings(const CWorkerOwner& owner)
{
    return MakeServerSettings(
        tagProxySettings{owner.IsProxyEnabled() ? 1u : 0u, owner.GetProxyHost(), owner.GetPort()});
}

// A proxy is given the absolute URI of a plain request; over TLS it only sees the tunnel, and
// the request inside names its path alone.
std::string RequestLine(const tagServerSettings& settings, const std::string& strPath)
{
    return "GET " + RequestTarget(settings, strPath) + " HTTP/1.0\r\n";
}

std::string CommonHeaders(const tagServerSettings& settings)
{
    return "User-Agent: Brevanto Game Launcher\r\nHost: " + settings.strWwwHost + "\r\nAccept: */*\r\n\r\n";
}

// The head within the silence limit; the body's reads then wait as long as the limit each.
tagHeadRead ReadHead(platform::Socket& socket, const std::atomic<bool>* pbStop = nullptr)
{
    const uint32_t nLimitMs = GetNetTimings().nSilenceLimitMs;
    tagHeadRead read = ReadHeadWithin(socket, nLimitMs, pbStop);
    socket.SetReceiveTimeout(nLimitMs);
    return read;
}

// A connection with the request sent; null when it fails. The TLS handshake gives up at the
// stop request (when there is one), as every wait for the server does.
std::unique_ptr<platform::Socket> OpenConnection(const tagServerSettings& settings,
                                                 const std::string& strRequest,
                                                 const std::atomic<bool>* pbStop = nullptr)
{
    tagConnectOptions options;
    options.nSilenceLimitMs = GetNetTimings().nSilenceLimitMs;
    options.pbStop = pbStop;
    std::unique_ptr<platform::Socket> pSocket = OpenServerConnection(settings, options);
    if (!pSocket)
        return nullptr;
    if (!pSocket->SendAll(strRequest.data(), strRequest.size()))
        return nullptr;
    return pSocket;
}

// The answers that end a transfer at once, whatever was asked: a missing file or a failing
// script is the server's fault, a refusal or a gateway time-out the connection's. nullopt for
// every other status, which each state judges on its own.
std::optional<int> ResultOfFailedStatus(std::string_view strStatus)
{
    if (strStatus == "500" || strStatus == "404")
        return kDownloadServerError;
    if (strStatus == "403" || strStatus == "504")
        return kDownloadConnectionProblem;
    return std::nullopt;
}

enum class TextBody
{
    Complete,
    Cut,     // the connection ended before the announced length
    TooLong, // more than kMaxTextAnswer bytes
};

// Reads a text answer's body after its head. With a length the body is that many bytes; without
// one (HTTP/1.0 lets a server end the body by closing, and some drop the header at will) it is
// everything up to the close.
TextBody ReadTextBody(platform::Socket& socket, const tagHeadRead& head, std::optional<size_t> nLength,
                      size_t nMaxLength, std::string& strBody)
{
    if (nLength && *nLength > nMaxLength)
        return TextBody::TooLong;
    strBody = head.data.substr(head.nHeadEnd, nLength.value_or(std::string::npos));
    char buffer[kHeadReadSize];
    while (!nLength || strBody.size() < *nLength) {
        if (strBody.size() > nMaxLength)
            return TextBody::TooLong;
        int n = socket.Recv(buffer, sizeof(buffer));
        if (n == 0 && !nLength)
            return strBody.size() > nMaxLength ? TextBody::TooLong : TextBody::Complete;
        if (n <= 0)
            return TextBody::Cut;
        size_t nTake =
            nLength ? std::min(static_cast<size_t>(n), *nLength - strBody.size()) : static_cast<size_t>(n);
        strBody.append(buffer, nTake);
    }
    return TextBody::Complete;
}

// A file opened for writing at a given length.
class CPartialFile
{
public:
    ~CPartialFile() { Close(); }

    // Opens (creating) the file and cuts it to nOffset bytes, which it must have at least.
    bool Open(const std::wstring& strPath, int64_t nOffset)
    {
        m_hFile = ::open(platform::ToNativePath(strPath).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC,
                         platform::kPrivateFileMode);
        if (m_hFile < 0)
            return false;
        struct stat info
        {
        };
        if (fstat(m_hFile, &info) != 0 || info.st_size < nOffset || ftruncate(m_hFile, nOffset) != 0 ||
            lseek(m_hFile, nOffset, SEEK_SET) != nOffset) {
            Close();
            return false;
        }
        return true;
    }

    bool Append(const char* pData, size_t nSize) { return platform::WriteAll(m_hFile, pData, nSize); }

    void Close()
    {
        if (m_hFile >= 0)
            ::close(m_hFile);
        m_hFile = -1;
    }

private:
    int m_hFile = -1;
};

// A "206" whose range is not as long as its body, or ends before the file does, would leave a
// file that looks whole and is not.
bool RangeMatchesLength(const tagContentRange& range, int32_t nLength)
{
    return range.nLast - range.nFirst + 1 == nLength && (!range.nTotal || *range.nTotal == range.nLast + 1);
}

bool IsPlainFileName(const std::wstring& strName)
{
    return !strName.empty() && strName != L"." && strName != L".." &&
           strName.find(L'/') == std::wstring::npos && strName.find(L'\0') == std::wstring::npos;
}

// One call of DownloadFile: the target, its resume state and the states of the transfer.
class CDownload
{
public:
    CDownload(const tagRequest& request, const std::wstring& strGameId, const std::wstring& strFileName)
        : m_owner(*request.pOwner), m_strGameId(strGameId), m_strFileName(strFileName),
          m_nMaxLength(request.nMaxLength)
    {
    }

    int Run(const std::wstring& strQuery);
    // The length and SHA-256 of the complete file, after a call that ended kDownloadDone with a
    // program (an installer or the launcher's installer).
    const std::optional<tagFileDigest>& GetFileDigest() const { return m_fileDigest; }

private:
    bool IsProgram() const { return m_strFileName == kInstallerFile || m_strFileName == kLauncherUpdateFile; }
    enum class BodyEnd
    {
        Finished, // m_nResult holds the code
        Resume,   // the stream broke: range request at the current offset
        Restart,  // the partial file cannot be continued: range request from byte 0
    };

    int FirstRequest(const std::string& strFlag);
    int Redirect(const std::string& strPath);
    int RangeRequests();
    BodyEnd Body(platform::Socket& socket, const tagHeadRead& head, const tagHttpHead& parsed);
    bool CheckStoredSize(int64_t nTotal);
    BodyEnd Complete(CPartialFile& file, const tagContentDigest& digest);
    void ReportProgress(int64_t nTotal);
    BodyEnd EmptyWholeAnswer();
    // The game's stop request, honoured in every request of the call whatever the game's other
    // flags say: a cancelled update clears bDownloading, and a stop that waited for it could
    // let the transfer run on.
    const std::atomic<bool>* StopRequest() const { return m_pGame ? &m_pGame->bStop : nullptr; }
    bool IsStopped() const { return m_pGame && m_pGame->bStop; }
    BodyEnd Finish(int nResult)
    {
        m_nResult = nResult;
        return BodyEnd::Finished;
    }
    bool Append(CPartialFile& file, const char* pData, size_t nSize);
    bool IsTooLarge(int64_t nLength) const
    {
        return m_nMaxLength != 0 && static_cast<uint64_t>(nLength) > m_nMaxLength;
    }
    // Deletes what there is of a file longer than the request allows.
    int Refuse(const wchar_t* pszWhat)
    {
        platform::DeleteFile(m_strPath);
        m_pHasher.reset();
        m_nOffset = 0;
        Log(L"DownloadFile", std::wstring(pszWhat) + L", deleted: " + m_strPath);
        return kDownloadTooLarge;
    }
    void StartAgain()
    {
        platform::DeleteFile(m_strPath);
        m_pHasher.reset();
        m_nOffset = 0;
        m_nKnownTotal = -1;
        ++m_nRestarts;
    }

    CWorkerOwner& m_owner;
    const std::wstring m_strGameId;
    const std::wstring m_strFileName;
    const uint64_t m_nMaxLength; // 0: only kMaxFileSize
    tagGames* m_pGame = nullptr;
    std::wstring m_strPath;
    std::string m_strQuery;
    std::string m_strRangePath; // the redirect path, or the query itself after a "200"
    int64_t m_nOffset = 0;
    int m_nResult = kDownloadDone;
    int m_nIdleResumes = 0;
    int m_nRestarts = 0;
    int64_t m_nKnownTotal = -1; // the size the answers of this call announce, -1 before the first
    // A program's digest, taken beside the receiving thread as the file grows from byte 0.
    std::unique_ptr<CFileHasher> m_pHasher;
    std::optional<tagFileDigest> m_fileDigest;
};

int CDownload::Run(const std::wstring& strQuery)
{
    if (!m_strGameId.empty() && !IsValidGameId(m_strGameId)) {
        Log(L"DownloadFile", L"bad game id");
        return kDownloadServerError;
    }
    std::optional<std::string> strRequestQuery = ToRequestText(strQuery);
    if (!IsPlainFileName(m_strFileName) || !strRequestQuery) {
        Log(L"DownloadFile", L"bad request");
        return kDownloadServerError;
    }
    m_strQuery = *strRequestQuery;

    // The game's record (this lookup ignores case), then the local path.
    if (!m_strGameId.empty())
        m_pGame = m_owner.GetGames().FindNoCase(m_strGameId);
    std::wstring strFolder = m_owner.GetDownloadDir();
    if (!m_strGameId.empty())
        strFolder = platform::JoinPath(strFolder, m_strGameId);
    m_strPath = platform::JoinPath(strFolder, m_strFileName);

    // Two calls for one file take turns, so their bytes never mix.
    CFetchClaim claim(m_strPath);

    // An existing file (even an empty one) is resumed from its length.
    std::optional<uint64_t> nSize = platform::GetFileSize(m_strPath);
    if (nSize && *nSize >= static_cast<uint64_t>(kMaxFileSize)) {
        Log(L"DownloadFile", L"partial file too large");
        return kDownloadServerError;
    }
    // A partial file from a call that allowed more is not continued.
    if (nSize && IsTooLarge(static_cast<int64_t>(*nSize)))
        return Refuse(L"partial file longer than allowed");
    m_nOffset = nSize ? static_cast<int64_t>(*nSize) : 0;
    // A resume after a "200" repeats the query itself, with a range.
    m_strRangePath = m_strQuery + "&resume=1";
    return FirstRequest(nSize ? "1" : "0");
}

int CDownload::FirstRequest(const std::string& strFlag)
{
    if (IsStopped())
        return kDownloadStopped;
    tagServerSettings settings = ReadSettings(m_owner);
    std::string strRequest =
        RequestLine(settings, m_strQuery + "&resume=" + strFlag) + CommonHeaders(settings);
    std::unique_ptr<platform::Socket> pSocket = OpenConnection(settings, strRequest, StopRequest());
    if (!pSocket)
        return IsStopped() ? kDownloadStopped : kDownloadConnectionProblem;

    tagHeadRead head = ReadHead(*pSocket, StopRequest());
    if (head.bStopped)
        return kDownloadStopped;
    if (head.bRecvError && head.data.empty())
        return kDownloadConnectionProblem;
    tagHttpHead parsed = ParseHttpHead(std::string_view(head.data).substr(0, head.nHeadEnd));
    const std::string& strStatus = parsed.strStatus;
    const bool bLauncher = m_strFileName == kLauncherUpdateFile;
    if (std::optional<int> nFailure = ResultOfFailedStatus(strStatus))
        return *nFailure;
    if (strStatus != "302" && (bLauncher || strStatus != "200"))
        return bLauncher ? kDownloadDone : kDownloadServerError;
    if (head.nHeadEnd == std::string::npos) {
        Log(L"DownloadFile", L"answer head cut or too long");
        return kDownloadServerError;
    }
    if (strStatus == "302") {
        pSocket->Close();
        if (!parsed.strRedirectPath) {
            Log(L"DownloadFile", L"302 without a usable Location");
            return kDownloadServerError;
        }
        return Redirect(*parsed.strRedirectPath);
    }
    BodyEnd end = Body(*pSocket, head, parsed);
    pSocket->Close();
    return end == BodyEnd::Finished ? m_nResult : RangeRequests();
}

int CDownload::Redirect(const std::string& strPath)
{
    // A new launcher: announce it and wait, suspended, until the user asks for it.
    if (m_strFileName == kLauncherUpdateFile && !m_owner.IsLauncherUpdateAnnounced()) {
        platform::Sleep(GetNetTimings().nLauncherUpdateWaitMs);
        m_owner.AnnounceLauncherUpdate();
        // The calling thread is the update worker; it parks here until the window thread
        // resumes it through hUpdateThread.
        platform::SuspendCurrentThread();
    }
    m_strRangePath = strPath;
    return RangeRequests();
}

int CDownload::RangeRequests()
{
    for (;;) {
        if (m_nRestarts > kMaxRestarts) {
            Log(L"DownloadFile", L"started again too often");
            return kDownloadServerError;
        }
        if (IsStopped())
            return kDownloadStopped;
        const int64_t nOffsetBefore = m_nOffset;
        tagServerSettings settings = ReadSettings(m_owner);
        std::string strRequest = RequestLine(settings, m_strRangePath) +
                                 "Range: bytes=" + std::to_string(m_nOffset) + "-\r\n" +
                                 CommonHeaders(settings);
        std::unique_ptr<platform::Socket> pSocket = OpenConnection(settings, strRequest, StopRequest());
        if (!pSocket)
            return IsStopped() ? kDownloadStopped : kDownloadConnectionProblem;

        tagHeadRead head = ReadHead(*pSocket, StopRequest());
        if (head.bStopped)
            return kDownloadStopped;
        if (head.bRecvError && head.data.empty()) {
            SessionLog()->WriteLine(L"recv SOCKET_ERROR 302");
            return kDownloadConnectionProblem;
        }
        tagHttpHead parsed = ParseHttpHead(std::string_view(head.data).substr(0, head.nHeadEnd));
        const std::string& strStatus = parsed.strStatus;
        SessionLog()->WriteLine(platform::FromUtf8(strStatus));

        if (std::optional<int> nFailure = ResultOfFailedStatus(strStatus))
            return *nFailure;
        if (strStatus == "416") {
            if (m_nOffset == 0) {
                Log(L"DownloadFile", L"416 for the whole file");
                return kDownloadServerError;
            }
            pSocket->Close();
            StartAgain();
            continue;
        }
        if (strStatus != "200" && strStatus != "206")
            return kDownloadServerError;
        if (head.nHeadEnd == std::string::npos) {
            Log(L"DownloadFile", L"answer head cut or too long");
            return kDownloadServerError;
        }

        BodyEnd end = Body(*pSocket, head, parsed);
        pSocket->Close();
        if (end == BodyEnd::Finished)
            return m_nResult;
        if (end == BodyEnd::Resume) {
            // A server that keeps breaking the stream before a single byte is not waited on
            // for ever.
            m_nIdleResumes = m_nOffset > nOffsetBefore ? 0 : m_nIdleResumes + 1;
            if (m_nIdleResumes >= kMaxIdleResumes) {
                Log(L"DownloadFile", L"stream breaks without data");
                return kDownloadConnectionProblem;
            }
        }
    }
}

CDownload::BodyEnd CDownload::Body(platform::Socket& socket, const tagHeadRead& head,
                                   const tagHttpHead& parsed)
{
    // A "200" is the whole file: a server that ignored the range (or a first answer to a
    // resume) starts the file again from byte 0. One without a byte replaces nothing.
    if (parsed.strStatus == "200" && m_nOffset > 0 && parsed.nContentLength == 0)
        return EmptyWholeAnswer();
    if (parsed.strStatus == "200" && m_nOffset > 0) {
        Log(L"DownloadFile", L"whole file sent: starting again");
        m_nOffset = 0;
        m_pHasher.reset();
    }
    // A "206" for another range cannot continue this file; it is fetched again from byte 0.
    if (parsed.strStatus == "206" && parsed.bHasContentRange && parsed.nRangeStart != m_nOffset) {
        Log(L"DownloadFile", L"206 for another range");
        if (m_nOffset == 0)
            return Finish(kDownloadServerError);
        StartAgain();
        return BodyEnd::Restart;
    }

    // The length of what is coming, then the file, cut to the offset.
    if (!parsed.nContentLength) {
        Log(L"DownloadFile", L"no usable Content-Length");
        return Finish(kDownloadServerError);
    }
    if (parsed.strStatus == "206" && parsed.range && *parsed.nContentLength > 0 &&
        !RangeMatchesLength(*parsed.range, *parsed.nContentLength)) {
        Log(L"DownloadFile", L"206 whose range and length disagree");
        return Finish(kDownloadServerError);
    }
    CPartialFile file;
    if (!file.Open(m_strPath, m_nOffset)) {
        Log(L"DownloadFile", L"cannot open " + m_strPath);
        return Finish(kDownloadServerError);
    }
    const int64_t nTotal = m_nOffset + *parsed.nContentLength;
    if (nTotal > kMaxFileSize) {
        Log(L"DownloadFile", L"file too large");
        return Finish(kDownloadServerError);
    }
    // Bytes beyond the announced length are never written, so the announced length bounds
    // the file: one that would be longer than allowed is refused before its body.
    if (IsTooLarge(nTotal)) {
        file.Close();
        return Finish(Refuse(L"announced length beyond the limit"));
    }
    SessionLog()->WriteIntLine(static_cast<int32_t>(nTotal));

    // A resumed installer must still be the file its download began with.
    if (!CheckStoredSize(nTotal)) {
        file.Close();
        StartAgain();
        return BodyEnd::Restart;
    }
    // Within one call every answer is about one file: another size means the bytes so far may
    // belong to another file (or that the server makes the size up as it goes).
    if (m_nKnownTotal >= 0 && nTotal != m_nKnownTotal) {
        Log(L"DownloadFile", L"size changed during the download: starting again");
        file.Close();
        StartAgain();
        return BodyEnd::Restart;
    }
    m_nKnownTotal = nTotal;
    // The size for the row, and a file that is complete already.
    if (m_pGame)
        m_pGame->nTotalKB = static_cast<int32_t>(nTotal / 1000);
    if (nTotal == m_nOffset)
        return Complete(file, parsed.digest);

    // The body bytes that came with the head, never beyond the total.
    size_t nFirst =
        std::min<size_t>(head.data.size() - head.nHeadEnd, static_cast<size_t>(nTotal - m_nOffset));
    if (!Append(file, head.data.data() + head.nHeadEnd, nFirst))
        return Finish(kDownloadServerError);
    m_nOffset += static_cast<int64_t>(nFirst);

    // The rest, chunk by chunk, straight into the file.
    std::vector<char> buffer(kBodyChunkSize);
    while (m_nOffset < nTotal) {
        int n = RecvUnlessStopped(socket, buffer.data(), buffer.size(), GetNetTimings().nSilenceLimitMs,
                                  StopRequest());
        if (n == kRecvStopped)
            return Finish(kDownloadStopped);
        if (n <= 0)
            break;
        size_t nTake = std::min<size_t>(static_cast<size_t>(n), static_cast<size_t>(nTotal - m_nOffset));
        if (!Append(file, buffer.data(), nTake)) {
            Log(L"DownloadFile", L"cannot write " + m_strPath);
            return Finish(kDownloadServerError);
        }
        // The download moves again: an error shown from an earlier attempt goes, but only once
        // the bytes are on disk (a full disk keeps its error in the row).
        if (m_pGame)
            m_pGame->ClearError();
        m_nOffset += static_cast<int64_t>(nTake);
        if (IsStopped())
            return Finish(kDownloadStopped);
        ReportProgress(nTotal);
    }
    // A short stream is resumed where it broke.
    if (m_nOffset < nTotal)
        return BodyEnd::Resume;
    return Complete(file, parsed.digest);
}

// A "200" with "Content-Length: 0" to a resume: nothing is left to send, and the partial file
// stays as it is, byte for byte. It counts as complete only when nothing says the file is
// longer (an earlier answer of this call, or the size stored when its download began).
CDownload::BodyEnd CDownload::EmptyWholeAnswer()
{
    if ((m_nKnownTotal >= 0 && m_nKnownTotal != m_nOffset) || !CheckStoredSize(m_nOffset)) {
        Log(L"DownloadFile", L"empty answer to a resume of a longer file");
        return Finish(kDownloadServerError);
    }
    if (m_pGame)
        m_pGame->nTotalKB = static_cast<int32_t>(m_nOffset / 1000);
    ReportProgress(m_nOffset);
    return Finish(kDownloadDone);
}

// Writes at the offset; a program's hasher may read up to there.
bool CDownload::Append(CPartialFile& file, const char* pData, size_t nSize)
{
    if (!file.Append(pData, nSize))
        return false;
    if (IsProgram()) {
        if (!m_pHasher)
            m_pHasher = std::make_unique<CFileHasher>(m_strPath);
        m_pHasher->Written(m_nOffset + static_cast<int64_t>(nSize));
    }
    return true;
}

// The file is whole. An installer whose answer announced a digest must match it, or it is
// thrown away, so that it is never run and the next call fetches it from byte 0. A digest that
// cannot be read is only logged: it proves nothing either way.
CDownload::BodyEnd CDownload::Complete(CPartialFile& file, const tagContentDigest& digest)
{
    file.Close();
    if (!IsProgram())
        return Finish(kDownloadDone);
    if (!m_pHasher)
        m_pHasher = std::make_unique<CFileHasher>(m_strPath);
    const std::optional<platform::Sha256Digest> actual = m_pHasher->Finish(m_nOffset);
    m_pHasher.reset();
    if (actual)
        m_fileDigest = tagFileDigest{static_cast<uint64_t>(m_nOffset), *actual};
    if (m_strFileName != kInstallerFile || digest.nState == DigestState::None)
        return Finish(kDownloadDone);
    if (digest.nState == DigestState::Ignored) {
        Log(L"DownloadFile", L"Digest ignored: " + platform::FromUtf8(digest.strReason));
        return Finish(kDownloadDone);
    }
    if (actual && *actual == digest.sha256)
        return Finish(kDownloadDone);
    m_fileDigest.reset();
    Log(L"DownloadFile", actual ? L"Digest mismatch: installer discarded" : L"cannot read " + m_strPath);
    StartAgain();
    return Finish(kDownloadServerError);
}

bool CDownload::CheckStoredSize(int64_t nTotal)
{
    std::wstring strKey;
    if (m_strFileName == kInstallerFile && m_pGame)
        strKey = GetGameKeyPath(m_strGameId);
    else if (m_strFileName == kLauncherUpdateFile)
        strKey = kLauncherKeyPath;
    else
        return true;
    CGP_Registry key(platform::RegistryRoot::LocalMachine, strKey);
    key.CreateKeyAllPerm();
    if (m_nOffset == 0) {
        key.WriteDword(kValueContentLen, static_cast<uint32_t>(nTotal));
        return true;
    }
    uint32_t nStored = 0;
    if (key.ReadDword(kValueContentLen, nStored) && static_cast<int64_t>(nStored) != nTotal) {
        Log(L"DownloadFile", L"file changed on the server: starting again");
        return false;
    }
    return true;
}

// Percentages are computed in single precision and truncated, as the list shows them.
int32_t PercentOf(int64_t nPart, int64_t nTotal)
{
    return static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<float>(nPart) / static_cast<float>(nTotal) * 100.0f));
}

void CDownload::ReportProgress(int64_t nTotal)
{
    if (m_pGame) {
        if (m_pGame->bDownloading) {
            m_pGame->nPercent = PercentOf(m_nOffset, nTotal);
            m_pGame->nReceivedKB = static_cast<int32_t>(m_nOffset / 1000);
        }
    } else if (m_strFileName == kLauncherUpdateFile) {
        m_owner.SetUpdatePercent(PercentOf(m_nOffset, nTotal));
    }
}

} // namespace

int DownloadFile(const tagRequest* pRequest, const std::wstring& strGameId, const std::wstring& strFileName)
{
    if (!pRequest || !pRequest->pOwner)
        return kDownloadServerError;
    CDownload download(*pRequest, strGameId, strFileName);
    return download.Run(pRequest->GetQuery());
}

int DownloadProgram(const tagRequest* pRequest, const std::wstring& strGameId,
                    const std::wstring& strFileName, std::optional<tagFileDigest>& digest)
{
    digest.reset();
    if (!pRequest || !pRequest->pOwner)
        return kDownloadServerError;
    CDownload download(*pRequest, strGameId, strFileName);
    const int nResult = download.Run(pRequest->GetQuery());
    if (nResult == kDownloadDone)
        digest = download.GetFileDigest();
    return nResult;
}

std::optional<std::string> DownloadToMemory(const tagRequest* pRequest, bool bFollowRedirect)
{
    if (!pRequest || !pRequest->pOwner)
        return std::nullopt;
    std::optional<std::string> strQuery = ToRequestText(pRequest->GetQuery());
    if (!strQuery) {
        Log(L"DownloadToMemory", L"bad request");
        return std::nullopt;
    }
    std::string strPath = *strQuery;
    bool bRedirected = false;
    for (int nAttempt = 0; nAttempt < kTextAttempts; ++nAttempt) {
        if (nAttempt > 0)
            platform::Sleep(GetNetTimings().nRetryPauseMs);
        tagServerSettings settings = ReadSettings(*pRequest->pOwner);
        std::unique_ptr<platform::Socket> pSocket =
            OpenConnection(settings, RequestLine(settings, strPath) + CommonHeaders(settings));
        if (!pSocket)
            return std::nullopt;
        tagHeadRead head = ReadHead(*pSocket);
        if (head.nHeadEnd == std::string::npos)
            return std::nullopt;
        const std::string_view strHead = std::string_view(head.data).substr(0, head.nHeadEnd);
        tagHttpHead parsed = ParseHttpHead(strHead);
        if (parsed.strStatus == "302" && bFollowRedirect && !bRedirected && parsed.strRedirectPath) {
            // The redirect is not an attempt of its own: the file it names is fetched next.
            bRedirected = true;
            strPath = *parsed.strRedirectPath;
            --nAttempt;
            continue;
        }
        if (parsed.strStatus != "200")
            return std::nullopt;
        std::optional<size_t> nLength;
        if (parsed.nContentLength)
            nLength = static_cast<size_t>(*parsed.nContentLength);
        else if (HasHeader(strHead, "Content-Length:")) {
            Log(L"DownloadToMemory", L"bad Content-Length");
            return std::nullopt;
        }
        std::string strBody;
        const size_t nMaxLength = pRequest->nMaxLength != 0
                                      ? std::min<uint64_t>(pRequest->nMaxLength, kMaxTextAnswer)
                                      : kMaxTextAnswer;
        switch (ReadTextBody(*pSocket, head, nLength, nMaxLength, strBody)) {
        case TextBody::Complete:
            return strBody;
        case TextBody::TooLong:
            Log(L"DownloadToMemory", L"answer too long");
            return std::nullopt;
        case TextBody::Cut:
            break;
        }
    }
    Log(L"DownloadToMemory", L"answer cut short every time");
    return std::nullopt;
}
