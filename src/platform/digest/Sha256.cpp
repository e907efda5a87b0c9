#include "platform/digest/Sha256.h"

#include "platform/fs/Descriptor.h"
#include "platform/fs/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr size_t kFileChunk = 1 << 16;

// Fetched once: an implicit fetch at every start of a message looks the algorithm up again.
// libcrypto picks the processor's SHA instructions itself when it has them.
const EVP_MD* Sha256Algorithm()
{
    static const EVP_MD* s_pAlgorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return s_pAlgorithm;
}

// libcrypto fails here only when memory or its own provider is missing; the process cannot go on
// without a hash any more than without memory, so it ends as a failed allocation would.
void Require(bool bDone)
{
    if (!bDone)
        std::abort();
}

EVP_MD_CTX* NewContext()
{
    EVP_MD_CTX* pContext = EVP_MD_CTX_new();
    Require(pContext != nullptr && Sha256Algorithm() != nullptr);
    Require(EVP_DigestInit_ex2(pContext, Sha256Algorithm(), nullptr) == 1);
    return pContext;
}

} // namespace

Sha256::Sha256() : m_pContext(NewContext()) {}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_pContext);
}

Sha256::Sha256(const Sha256& other) : m_pContext(EVP_MD_CTX_new())
{
    Require(m_pContext != nullptr && EVP_MD_CTX_copy_ex(m_pContext, other.m_pContext) == 1);
}

Sha256& Sha256::operator=(const Sha256& other)
{
    if (this != &other)
        Require(EVP_MD_CTX_copy_ex(m_pContext, other.m_pContext) == 1);
    return *this;
}

// The moved-from object gets a fresh context, so it stays usable like any other.
Sha256::Sha256(Sha256&& other) noexcept : m_pContext(std::exchange(other.m_pContext, NewContext())) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept
{
    std::swap(m_pContext, other.m_pContext);
    return *this;
}

void Sha256::Update(const void* pData, size_t nSize)
{
    if (nSize > 0)
        Require(EVP_DigestUpdate(m_pContext, pData, nSize) == 1);
}

Sha256Digest Sha256::Finish()
{
    Sha256Digest digest{};
    unsigned int nLength = 0;
    Require(EVP_DigestFinal_ex(m_pContext, digest.data(), &nLength) == 1 && nLength == digest.size());
    Require(EVP_DigestInit_ex2(m_pContext, Sha256Algorithm(), nullptr) == 1);
    return digest;
}

Sha256Digest Sha256Of(std::string_view data)
{
    Sha256 hash;
    hash.Update(data);
    return hash.Finish();
}

std::optional<Sha256Digest> Sha256OfFile(const std::wstring& strPath)
{
    int hFile = ::open(ToNativePath(strPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (hFile < 0)
        return std::nullopt;
    Sha256 hash;
    std::vector<char> buffer(kFileChunk);
    for (;;) {
        const ssize_t n = ReadAll(hFile, buffer.data(), buffer.size());
        if (n < 0) {
            ::close(hFile);
            return std::nullopt;
        }
        hash.Update(buffer.data(), static_cast<size_t>(n));
        if (static_cast<size_t>(n) < buffer.size())
            break;
    }
    ::close(hFile);
    return hash.Finish();
}

} // namespace platform
