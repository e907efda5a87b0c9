#include "platform/socket/TlsSession.h"

#include "platform/socket/Socket.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace platform {

namespace {

// OpenSSL's buffer of raw records. With read-ahead it takes whatever the socket holds, up to this
// size, in one receive: a bulk transfer then costs one receive call per many records, where
// without it each 16 KiB record takes two (its header, then its body). A larger buffer measured
// no faster and would be memory held by every session.
constexpr int kReadAheadSize = 64 * 1024;

// The client context for one value of $BREVANTO_CA_FILE, made again when the value changes.
// Sessions hold a reference of their own, so a context that is replaced lives on until the
// last of them ends.
struct ContextCache
{
    std::mutex lock;
    bool bMade = false;
    std::string strCaFile;
    SSL_CTX* pContext = nullptr;
    std::string strCaProblem; // why the CA file was not loaded; empty when it was
};

ContextCache& Cache()
{
    static ContextCache* pCache = new ContextCache; // never freed: sessions may end at exit
    return *pCache;
}

std::string LastError(const char* pszFallback)
{
    unsigned long nError = ERR_get_error();
    ERR_clear_error();
    if (nError == 0)
        return pszFallback;
    char szText[256];
    ERR_error_string_n(nError, szText, sizeof(szText));
    return szText;
}

SSL_CTX* MakeContext(const std::string& strCaFile, std::string& strCaProblem)
{
    SSL_CTX* pContext = SSL_CTX_new(TLS_client_method());
    if (!pContext)
        return nullptr;
    SSL_CTX_set_min_proto_version(pContext, TLS1_2_VERSION);
    SSL_CTX_set_verify(pContext, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_read_ahead(pContext, 1);
    SSL_CTX_set_default_read_buffer_len(pContext, kReadAheadSize);
    // The system's store; a machine without one trusts only the extra file.
    SSL_CTX_set_default_verify_paths(pContext);
    ERR_clear_error();
    if (!strCaFile.empty() && SSL_CTX_load_verify_locations(pContext, strCaFile.c_str(), nullptr) != 1)
        strCaProblem = "BREVANTO_CA_FILE " + strCaFile + " not loaded: " + LastError("no certificate");
    return pContext;
}

// The context for the current $BREVANTO_CA_FILE, with a reference for the caller.
SSL_CTX* AcquireContext(std::string& strCaProblem)
{
    const std::string strCaFile = ToUtf8(GetEnv("BREVANTO_CA_FILE"));
    ContextCache& cache = Cache();
    std::lock_guard guard(cache.lock);
    if (!cache.bMade || cache.strCaFile != strCaFile) {
        std::string strProblem;
        SSL_CTX* pContext = MakeContext(strCaFile, strProblem);
        if (!pContext)
            return nullptr;
        if (cache.pContext)
            SSL_CTX_free(cache.pContext);
        cache.bMade = true;
        cache.strCaFile = strCaFile;
        cache.pContext = pContext;
        cache.strCaProblem = strProblem;
    }
    strCaProblem = cache.strCaProblem;
    SSL_CTX_up_ref(cache.pContext);
    return cache.pContext;
}

bool IsAddress(const std::string& strName)
{
    unsigned char address[16];
    return inet_pton(AF_INET, strName.c_str(), address) == 1 ||
           inet_pton(AF_INET6, strName.c_str(), address) == 1;
}

} // namespace

// The records go through the socket's plain stream. A receive limit that runs out is a retry
// for OpenSSL (the session stays usable, as a plain socket does); anything else ends it.
class SocketBio
{
public:
    static BIO_METHOD* Method()
    {
        static BIO_METHOD* pMethod = [] {
            BIO_METHOD* p = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "brevanto socket");
            if (!p)
                return p; // no memory: every session then fails to start
            BIO_meth_set_write(p, &Write);
            BIO_meth_set_read(p, &Read);
            BIO_meth_set_ctrl(p, &Control);
            return p;
        }();
        return pMethod;
    }

private:
    static int Write(BIO* pBio, const char* pData, int nSize)
    {
        BIO_clear_retry_flags(pBio);
        auto* pSocket = static_cast<Socket*>(BIO_get_data(pBio));
        return pSocket->SendPlain(pData, static_cast<size_t>(nSize)) ? nSize : -1;
    }

    static int Read(BIO* pBio, char* pBuffer, int nSize)
    {
        BIO_clear_retry_flags(pBio);
        auto* pSocket = static_cast<Socket*>(BIO_get_data(pBio));
        bool bSilent = false;
        int n = pSocket->RecvPlain(pBuffer, static_cast<size_t>(nSize), bSilent);
        if (n < 0 && bSilent)
            BIO_set_retry_read(pBio);
        return n;
    }

    static long Control(BIO*, int nCommand, long, void*) { return nCommand == BIO_CTRL_FLUSH ? 1 : 0; }
};

TlsSession::TlsSession(SSL* pSsl) : m_pSsl(pSsl) {}

TlsSession::~TlsSession()
{
    SSL_free(m_pSsl);
}

std::unique_ptr<TlsSession> TlsSession::Start(Socket& socket, const std::string& strServerName,
                                              const std::function<bool()>& keepWaiting,
                                              std::string& strProblem)
{
    ERR_clear_error();
    if (strServerName.empty()) {
        strProblem = "no server name";
        return nullptr;
    }
    std::string strCaProblem;
    SSL_CTX* pContext = AcquireContext(strCaProblem);
    if (!pContext) {
        strProblem = LastError("no TLS context");
        return nullptr;
    }
    SSL* pSsl = SSL_new(pContext);
    SSL_CTX_free(pContext); // the session holds its own reference
    BIO_METHOD* pMethod = SocketBio::Method();
    BIO* pBio = pSsl && pMethod ? BIO_new(pMethod) : nullptr;
    if (!pBio) {
        SSL_free(pSsl);
        strProblem = LastError("no TLS session");
        return nullptr;
    }
    BIO_set_data(pBio, &socket);
    BIO_set_init(pBio, 1);
    SSL_set_bio(pSsl, pBio, pBio);
    std::unique_ptr<TlsSession> pSession(new TlsSession(pSsl));

    // The certificate must name the server: a host name as a DNS name (also sent as SNI, which
    // an address may not be), an address as an IP address.
    X509_VERIFY_PARAM* pParam = SSL_get0_param(pSsl);
    bool bNamed = IsAddress(strServerName)
                      ? X509_VERIFY_PARAM_set1_ip_asc(pParam, strServerName.c_str()) == 1
                      : SSL_ctrl(pSsl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                 const_cast<char*>(strServerName.c_str())) == 1 &&
                            SSL_set1_host(pSsl, strServerName.c_str()) == 1;
    if (!bNamed) {
        strProblem = "bad server name " + strServerName;
        return nullptr;
    }
    X509_VERIFY_PARAM_set_hostflags(pParam, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);

    int nResult = 0;
    int nError = SSL_ERROR_NONE;
    do {
        ERR_clear_error();
        nResult = SSL_connect(pSsl);
        if (nResult == 1)
            return pSession;
        nError = SSL_get_error(pSsl, nResult);
    } while (nError == SSL_ERROR_WANT_READ && keepWaiting());
    pSession->m_bFailed = true;
    const long nVerify = SSL_get_verify_result(pSsl);
    if (nVerify != X509_V_OK)
        strProblem = std::string("certificate refused: ") + X509_verify_cert_error_string(nVerify);
    else if (nError == SSL_ERROR_WANT_READ)
        strProblem = "no answer to the TLS handshake";
    else if (nError == SSL_ERROR_SYSCALL || nError == SSL_ERROR_ZERO_RETURN)
        strProblem = "connection lost during the TLS handshake";
    else
        strProblem = "TLS handshake failed: " + LastError("unknown error");
    if (!strCaProblem.empty())
        strProblem += " (" + strCaProblem + ")";
    ERR_clear_error();
    return nullptr;
}

bool TlsSession::Send(const void* pData, size_t nSize)
{
    if (m_bFailed)
        return false;
    if (nSize == 0)
        return true;
    ERR_clear_error();
    size_t nWritten = 0;
    if (SSL_write_ex(m_pSsl, pData, nSize, &nWritten) == 1 && nWritten == nSize)
        return true;
    // A write that gives up part of the way leaves the stream in no state to go on with.
    m_bFailed = true;
    ERR_clear_error();
    return false;
}

int TlsSession::Recv(void* pBuffer, size_t nSize)
{
    if (m_bFailed)
        return -1;
    nSize = std::min<size_t>(nSize, INT_MAX);
    auto* pBytes = static_cast<unsigned char*>(pBuffer);
    size_t nTotal = 0;
    // SSL_read gives one record at most. The records that the last receive brought in are
    // decrypted into the same buffer, so the caller gets them in one piece; only the rest of a
    // record already begun is waited for.
    do {
        ERR_clear_error();
        size_t nRead = 0;
        const int nResult = SSL_read_ex(m_pSsl, pBytes + nTotal, nSize - nTotal, &nRead);
        if (nResult != 1)
            return nTotal > 0 ? FinishPartRead(nResult, nTotal) : Failure(nResult);
        nTotal += nRead;
    } while (nTotal < nSize && SSL_pending(m_pSsl) + SSL_has_pending(m_pSsl) > 0);
    return static_cast<int>(nTotal);
}

int TlsSession::FinishPartRead(int nResult, size_t nTotal)
{
    // The bytes read count; a failure after them shows at the next call, which meets it again.
    const int nError = SSL_get_error(m_pSsl, nResult);
    if (nError != SSL_ERROR_ZERO_RETURN && nError != SSL_ERROR_WANT_READ)
        m_bFailed = true;
    ERR_clear_error();
    return static_cast<int>(nTotal);
}

int TlsSession::Failure(int nResult)
{
    switch (SSL_get_error(m_pSsl, nResult)) {
    case SSL_ERROR_ZERO_RETURN:
        return 0; // the close notice: the peer has said all it meant to
    case SSL_ERROR_WANT_READ:
        ERR_clear_error();
        return -1; // silence: the caller may wait again
    default:
        // A cut connection (no close notice), a forged or damaged record, an alert.
        m_bFailed = true;
        ERR_clear_error();
        return -1;
    }
}

void TlsSession::SendCloseNotice()
{
    if (m_bFailed || m_bCloseSent)
        return;
    m_bCloseSent = true;
    ERR_clear_error();
    SSL_shutdown(m_pSsl);
    ERR_clear_error();
}

} // namespace platform
