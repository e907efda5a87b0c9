/*
 * Builds and reads the fixed-size request and reply frames and finds and connects to a window's
 * socket. Integers are written and read byte by byte in little-endian order, so the bytes do not
 * depend on the host's byte order. GetIpcSocketPath turns a title into a path that fits a
 * sockaddr_un, hashing the real title into the name when it had to be altered or shortened.
 * ConnectIpcSocket makes one non-blocking attempt and reports the reason in nErrno.
 */
#include "platform/ipc/IpcProtocol.h"

#include "platform/fs/FileSystem.h"
#include "platform/fs/RuntimeFolder.h"
#include "platform/text/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

void PutLe32(uint8_t* p, uint32_t nValue)
{
    // Least significant byte first: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(nValue >> (8 * i));
}

void PutLe64(uint8_t* p, uint64_t nValue)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(nValue >> (8 * i));
}

uint32_t GetLe32(const uint8_t* p)
{
    uint32_t nValue = 0;
    // Walks from the highest offset down, shifting each byte in, the inverse of PutLe32.
    for (int i = 3; i >= 0; --i)
        nValue = (nValue << 8) | p[i];
    return nValue;
}

uint64_t GetLe64(const uint8_t* p)
{
    uint64_t nValue = 0;
    for (int i = 7; i >= 0; --i)
        nValue = (nValue << 8) | p[i];
    return nValue;
}

void SetError(std::wstring* pstrError, const std::wstring& strError)
{
    // A null pstrError means the caller does not want the reason.
    if (pstrError)
        *pstrError = strError;
}

// The longest path a sockaddr_un holds with its terminating zero.
constexpr size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

// FNV-1a: stable across builds and machines, which std::hash is not promised to be.
std::string HashText(const std::string& strText)
{
    uint64_t nHash = 0xcbf29ce484222325ULL;
    for (unsigned char c : strText) {
        nHash ^= c;
        nHash *= 0x100000001b3ULL;
    }
    char szHex[17];
    // %016llx zero-pads, so the hash is always 16 lowercase hex digits; szHex holds them and the
    // terminating zero.
    std::snprintf(szHex, sizeof(szHex), "%016llx", static_cast<unsigned long long>(nHash));
    return szHex;
}

// Cuts UTF-8 text to at most nBytes without splitting a character.
std::string CutUtf8(const std::string& strText, size_t nBytes)
{
    if (strText.size() <= nBytes)
        return strText;
    // A byte of the form 10xxxxxx continues a character that starts earlier, so the cut moves back
    // to that character's first byte: "aé" (61 C3 A9) cut to 2 finds A9 at index 2 and keeps only
    // "a".
    while (nBytes > 0 && (static_cast<unsigned char>(strText[nBytes]) & 0xC0) == 0x80)
        --nBytes;
    return strText.substr(0, nBytes);
}

} // namespace

IpcRequestBytes EncodeIpcRequest(const IpcRequest& request)
{
    // Zero-filling leaves the reserved field at offset 12 zero.
    IpcRequestBytes bytes{};
    PutLe32(&bytes[0], kIpcMagic);
    PutLe32(&bytes[4], request.nVersion);
    PutLe32(&bytes[8], request.nMessage);
    PutLe64(&bytes[16], static_cast<uint64_t>(request.wParam));
    PutLe64(&bytes[24], static_cast<uint64_t>(request.lParam));
    return bytes;
}

IpcReplyBytes EncodeIpcReply(const IpcReply& reply)
{
    IpcReplyBytes bytes{};
    PutLe32(&bytes[0], kIpcMagic);
    PutLe32(&bytes[4], reply.nVersion);
    PutLe32(&bytes[8], static_cast<uint32_t>(reply.status));
    PutLe64(&bytes[16], static_cast<uint64_t>(reply.nResult));
    return bytes;
}

std::optional<IpcRequest> DecodeIpcRequest(const IpcRequestBytes& bytes, std::wstring* pstrError)
{
    if (GetLe32(&bytes[0]) != kIpcMagic) {
        SetError(pstrError, L"not a message request (wrong magic number)");
        return std::nullopt;
    }
    IpcRequest request;
    request.nVersion = GetLe32(&bytes[4]);
    // For another version only nVersion is known; the reserved field is not checked, since that
    // layout is unknown, and the server answers UnsupportedVersion.
    if (request.nVersion != kIpcVersion)
        return request;
    if (GetLe32(&bytes[12]) != 0) {
        SetError(pstrError, L"malformed message request (reserved field is not zero)");
        return std::nullopt;
    }
    request.nMessage = GetLe32(&bytes[8]);
    request.wParam = static_cast<uintptr_t>(GetLe64(&bytes[16]));
    request.lParam = static_cast<intptr_t>(GetLe64(&bytes[24]));
    return request;
}

std::optional<IpcReply> DecodeIpcReply(const IpcReplyBytes& bytes, std::wstring* pstrError)
{
    if (GetLe32(&bytes[0]) != kIpcMagic) {
        SetError(pstrError, L"the answer is not a message reply (wrong magic number)");
        return std::nullopt;
    }
    // The status is checked here; the version is left to the caller to compare.
    uint32_t nStatus = GetLe32(&bytes[8]);
    if (nStatus != static_cast<uint32_t>(IpcStatus::Handled) &&
        nStatus != static_cast<uint32_t>(IpcStatus::UnsupportedVersion)) {
        SetError(pstrError, FormatW(L"the answer has an unknown status %u", nStatus));
        return std::nullopt;
    }
    IpcReply reply;
    reply.nVersion = GetLe32(&bytes[4]);
    reply.status = static_cast<IpcStatus>(nStatus);
    reply.nResult = static_cast<intptr_t>(GetLe64(&bytes[16]));
    return reply;
}

std::wstring GetIpcSocketPath(const std::wstring& strTitle, std::wstring* pstrError)
{
    if (strTitle.empty()) {
        SetError(pstrError, L"a window without a title has no socket");
        return std::wstring();
    }
    const std::string strUtf8 = ToUtf8(strTitle);
    // The sanitized copy names the file while the hash is taken from the real title, so titles
    // differing only in replaced characters still get different suffixes.
    std::string strName = strUtf8;
    bool bReplaced = false;
    for (char& c : strName) {
        unsigned char ch = static_cast<unsigned char>(c);
        if (ch == '/' || ch < 0x20 || ch == 0x7F) {
            c = '_';
            bReplaced = true;
        }
    }

    std::string strStem = "brevanto-";
    const std::string strSuffix = "-" + HashText(strUtf8) + ".sock";
    // Tests the shortest possible path, with the title cut to nothing; when even that exceeds
    // kMaxSocketPath, no shortening can help.
    auto fits = [&](const std::string& strFolder) {
        return strFolder.size() + 1 + strStem.size() + strSuffix.size() <= kMaxSocketPath;
    };
    std::wstring strWhy;
    std::string strFolder = ToUtf8(GetRuntimeFolder(&strWhy));
    // A runtime folder so long that not even a shortened name fits: the private folder serves.
    if (!strFolder.empty() && !fits(strFolder)) {
        strFolder = ToUtf8(GetPrivateTempFolderPath());
        if (!MakePrivateFolder(FromUtf8(strFolder), &strWhy)) {
            strFolder.clear();
        } else if (!fits(strFolder)) {
            strWhy = FromUtf8(strFolder) + L" is too long a path for a socket";
            strFolder.clear();
        }
    }
    // strWhy holds the reason from GetRuntimeFolder, MakePrivateFolder or the length check.
    if (strFolder.empty()) {
        SetError(pstrError, strWhy);
        return std::wstring();
    }
    strStem = strFolder + "/" + strStem;

    std::string strPath = strStem + strName + ".sock";
    // The plain name is used only when nothing was replaced and it fits; otherwise the hashed form
    // follows.
    if (!bReplaced && strPath.size() <= kMaxSocketPath)
        return FromUtf8(strPath);
    // Room for the title is what the stem and suffix leave; the suffix is 22 bytes, so where
    // sun_path holds 108 bytes a 40-byte stem leaves 107 - 40 - 22 = 45. The fits check above
    // keeps this from going negative.
    return FromUtf8(strStem + CutUtf8(strName, kMaxSocketPath - strStem.size() - strSuffix.size()) +
                    strSuffix);
}

int ConnectIpcSocket(const std::wstring& strPath, int& nErrno)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string strNative = ToNativePath(strPath);
    // An empty path, or one longer than sun_path can hold with its zero, is reported as
    // ENAMETOOLONG.
    if (strNative.empty() || strNative.size() > kMaxSocketPath) {
        nErrno = ENAMETOOLONG;
        return -1;
    }
    // Copies the terminating zero too, which fits because the size is at most kMaxSocketPath.
    std::memcpy(address.sun_path, strNative.c_str(), strNative.size() + 1);

    // Non-blocking, so connect fails at once with EAGAIN when the listener's queue is full instead
    // of waiting.
    int hSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (hSocket < 0) {
        nErrno = errno;
        return -1;
    }
    int nRc;
    do {
        nRc = connect(hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (nRc != 0 && errno == EINTR);
    if (nRc != 0) {
        nErrno = errno;
        // On failure the socket is closed, so a descriptor is handed out only for a connection.
        close(hSocket);
        return -1;
    }
    nErrno = 0;
    return hSocket;
}

} // namespace platform
