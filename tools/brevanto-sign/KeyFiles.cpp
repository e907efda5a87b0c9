/*
 * Reads, writes and creates the publisher's key files, each one base64 line of 32 bytes.
 * ReadKeyFile reads a small file and parses it with ParseKeyLine, then copies the bytes into the
 * public or private key type. WriteFileAtomically writes a hidden temporary file in the target's
 * folder, syncs it and renames it over the target. MakeKeyPair keeps an existing pair only when
 * the stored public key matches the one derived from the private key. Otherwise it makes a new
 * pair through WriteFileAtomically, private half first, and refuses a lone key file.
 */
#include "KeyFiles.h"

#include "platform/digest/Base64.h"
#include "platform/fs/Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sign {

namespace {

// A key file is one short line; anything much longer is not one.
constexpr size_t kMaxKeyFileBytes = 256;

std::string Describe(const std::string& strWhat, int nErrno)
{
    return strWhat + ": " + std::strerror(nErrno);
}

// The size test runs after each read, so the loop stops once more than kMaxKeyFileBytes are held.
// At most 256 + 512 bytes are kept, and the chunk read on the last pass is dropped. A longer file
// is handed on cut short, not refused here.
std::optional<std::string> ReadSmallFile(const std::string& strPath, std::string& strError)
{
    const int hFile = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (hFile < 0) {
        strError = Describe("cannot read " + strPath, errno);
        return std::nullopt;
    }
    std::string data;
    char buffer[512];
    ssize_t nRead = 0;
    while ((nRead = read(hFile, buffer, sizeof(buffer))) > 0 && data.size() <= kMaxKeyFileBytes)
        data.append(buffer, static_cast<size_t>(nRead));
    // errno is saved before close can change it. nRead is negative only when the loop ended on a
    // read error, not on the size limit.
    const int nError = errno;
    close(hFile);
    if (nRead < 0) {
        strError = Describe("cannot read " + strPath, nError);
        return std::nullopt;
    }
    return data;
}

// Both key types are filled from the same 32 parsed bytes; the private key file holds the seed.
// Key must have room for the 32 bytes copied into it.
template <typename Key> std::optional<Key> ReadKeyFile(const std::string& strPath, std::string& strError)
{
    const std::optional<std::string> text = ReadSmallFile(strPath, strError);
    if (!text)
        return std::nullopt;
    const std::optional<platform::Ed25519PublicKey> key = ParseKeyLine(*text);
    if (!key) {
        strError = strPath + " is not a key file (one line with the base64 of 32 bytes)";
        return std::nullopt;
    }
    Key result{};
    std::copy(key->begin(), key->end(), result.begin());
    return result;
}

// lstat does not follow links, so a symbolic link counts as existing even when it points nowhere.
bool Exists(const std::string& strPath)
{
    struct stat info
    {
    };
    return lstat(strPath.c_str(), &info) == 0;
}

} // namespace

// Base64 of the raw bytes plus one line feed, the form ParseKeyLine reads back.
std::string FormatKeyLine(const platform::Ed25519PublicKey& key)
{
    return platform::EncodeBase64(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())) +
           "\n";
}

std::optional<platform::Ed25519PublicKey> ParseKeyLine(const std::string& strText)
{
    std::string_view line = strText;
    // Only one trailing line feed is dropped; anything else left on the line, such as a carriage
    // return or spaces, goes to the decoder.
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    const std::optional<std::string> bytes = platform::DecodeBase64(line);
    platform::Ed25519PublicKey key{};
    if (!bytes || bytes->size() != key.size())
        return std::nullopt;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

std::optional<platform::Ed25519PrivateKey> ReadPrivateKeyFile(const std::string& strPath,
                                                              std::string& strError)
{
    return ReadKeyFile<platform::Ed25519PrivateKey>(strPath, strError);
}

std::optional<platform::Ed25519PublicKey> ReadPublicKeyFile(const std::string& strPath, std::string& strError)
{
    return ReadKeyFile<platform::Ed25519PublicKey>(strPath, strError);
}

bool WriteFileAtomically(const std::string& strPath, const std::string& data, mode_t nMode,
                         std::string& strError)
{
    // A path without a slash writes in ".". For "out/game-7.rec" the folder is "out", the name is
    // "game-7.rec" and the pattern is "out/.game-7.rec.tmp-XXXXXX".
    const size_t nSlash = strPath.rfind('/');
    const std::string strFolder = nSlash == std::string::npos ? "." : strPath.substr(0, nSlash);
    const std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    // A leading dot keeps the unfinished file out of every "*.rec" a web server or a cleanup sees.
    std::vector<char> szTemp(strFolder.begin(), strFolder.end());
    const std::string strPattern = "/." + strName + ".tmp-XXXXXX";
    szTemp.insert(szTemp.end(), strPattern.begin(), strPattern.end());
    szTemp.push_back('\0');
    // mkostemp fills in the six X's and creates the file anew, so two writers never share one
    // temporary file.
    const int hFile = mkostemp(szTemp.data(), O_CLOEXEC);
    if (hFile < 0) {
        strError = Describe("cannot write in " + strFolder, errno);
        return false;
    }
    // The mode is set before any data is written, and fsync makes the data durable before the
    // rename makes it visible under the target name.
    bool bWritten = fchmod(hFile, nMode) == 0 && platform::WriteAll(hFile, data.data(), data.size());
    bWritten = bWritten && fsync(hFile) == 0;
    // errno from the write steps is saved here. close still runs, and its failure also counts as a
    // failed write.
    const int nError = errno;
    bWritten = close(hFile) == 0 && bWritten;
    // On any failure the temporary file is removed and the target keeps its old contents. The
    // error is taken from rename when writing succeeded, else from the saved value.
    if (!bWritten || rename(szTemp.data(), strPath.c_str()) != 0) {
        strError = Describe("cannot write " + strPath, bWritten ? errno : nError);
        unlink(szTemp.data());
        return false;
    }
    return true;
}

KeyPairResult MakeKeyPair(const std::string& strFolder, platform::Ed25519PublicKey& publicKey,
                          std::string& strError)
{
    const std::string strPublic = strFolder + "/" + kPublicKeyName;
    const std::string strPrivate = strFolder + "/" + kPrivateKeyName;
    // Four cases: both files exist (check that they belong together), one exists (refuse), or
    // neither exists (make a new pair).
    const bool bHasPublic = Exists(strPublic);
    const bool bHasPrivate = Exists(strPrivate);
    if (bHasPublic && bHasPrivate) {
        std::string strWhy;
        const auto privateKey = ReadPrivateKeyFile(strPrivate, strWhy);
        // The public file is read only if the private one was, so strWhy holds the first failure.
        // When both read but do not match, strWhy stays empty and the mismatch message below is
        // used.
        const auto storedPublic = privateKey ? ReadPublicKeyFile(strPublic, strWhy) : std::nullopt;
        const auto derived = privateKey ? platform::GetEd25519PublicKey(*privateKey) : std::nullopt;
        if (storedPublic && derived && *storedPublic == *derived) {
            publicKey = *storedPublic;
            return KeyPairResult::Kept;
        }
        strError = (strWhy.empty() ? strPublic + " is not the public key of " + strPrivate : strWhy) +
                   "; both files are left as they are (move them away to make a new pair)";
        return KeyPairResult::Failed;
    }
    if (bHasPublic || bHasPrivate) {
        strError = (bHasPublic ? strPublic : strPrivate) + " exists without " +
                   (bHasPublic ? strPrivate : strPublic) +
                   "; it is left as it is (move it away to make a new pair)";
        return KeyPairResult::Failed;
    }

    // EEXIST is accepted so an existing folder is reused; mode 0700 applies only when mkdir
    // creates the folder.
    if (mkdir(strFolder.c_str(), 0700) != 0 && errno != EEXIST) {
        strError = Describe("cannot make the folder " + strFolder, errno);
        return KeyPairResult::Failed;
    }
    const auto privateKey = platform::NewEd25519PrivateKey();
    const auto derived = privateKey ? platform::GetEd25519PublicKey(*privateKey) : std::nullopt;
    if (!derived) {
        strError = "cannot make a key pair: no random source or no Ed25519 in libcrypto";
        return KeyPairResult::Failed;
    }
    // FormatKeyLine takes the public-key type, so the private seed is copied into one before it is
    // written.
    platform::Ed25519PublicKey seed{};
    std::copy(privateKey->begin(), privateKey->end(), seed.begin());
    // The private half is written first, with mode 0600.
    if (!WriteFileAtomically(strPrivate, FormatKeyLine(seed), 0600, strError))
        return KeyPairResult::Failed;
    // Without its public half the private key would only block the next attempt.
    if (!WriteFileAtomically(strPublic, FormatKeyLine(*derived), 0644, strError)) {
        // Removing the private key restores the empty state, so the next run can make a fresh
        // pair.
        unlink(strPrivate.c_str());
        return KeyPairResult::Failed;
    }
    publicKey = *derived;
    return KeyPairResult::Made;
}

} // namespace sign
