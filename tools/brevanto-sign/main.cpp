// brevanto-sign: the publisher's signing tool, run offline on the machine that holds the private
// key. It makes the key pair, signs a publisher's folder into record files that any static web
// server or CDN can serve, and signs a change to a new key.
//
//   brevanto-sign keygen DIR
//   brevanto-sign sign ROOT --key KEYFILE [--valid-days N] [--chain FILE]
//   brevanto-sign rekey --key OLDKEYFILE --new DIR --serial N [--valid-days N]
//
// Messages go to stderr and the exit code is 1 on any error; stdout carries only what a script
// may want: the public key line, the key change record. Files are written whole or not at all.

#include "KeyChain.h"
#include "KeyFiles.h"
#include "PublisherFolder.h"

#include "net/SignedRecord.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Appended to each usage error and printed alone for --help or -h, so its wording has to match the
// options that ParseArguments is given for each command.
constexpr char kUsage[] =
    "Usage:\n"
    "  brevanto-sign keygen DIR\n"
    "      makes DIR/publisher.pub and DIR/publisher.key (keeps a pair that is already there)\n"
    "  brevanto-sign sign ROOT --key KEYFILE [--valid-days N] [--chain FILE]\n"
    "      signs ROOT/games/*/game.ini and ROOT/launcher/launcher.ini into ROOT/records/*.rec,\n"
    "      valid for N days (30 when not given), each file preceded by the key changes in FILE\n"
    "  brevanto-sign rekey --key OLDKEYFILE --new DIR --serial N [--valid-days N]\n"
    "      makes a new pair in DIR and prints the change to it, signed with the old key, valid\n"
    "      for N days (365 when not given): append it to the chain file\n";

constexpr int kDefaultRecordDays = 30;
constexpr int kDefaultKeyChangeDays = 365;
// Caps --valid-days at 36500 days, which is 3,153,600,000 seconds, so adding it to the current
// time stays far inside int64_t.
constexpr uint64_t kMaxDays = 36500;
constexpr int64_t kSecondsPerDay = 86400;

// Returns the exit code so that a command can end with "return Fail(...)"; the message goes to
// stderr with the tool's prefix.
int Fail(const std::string& strMessage)
{
    std::fprintf(stderr, "brevanto-sign: %s\n", strMessage.c_str());
    return 1;
}

// Same prefix as Fail but sets no exit code; used for warnings and for per-record errors that let
// the run go on.
void Note(const std::string& strMessage)
{
    std::fprintf(stderr, "brevanto-sign: %s\n", strMessage.c_str());
}

std::optional<uint64_t> ParseNumber(const std::string& strText, uint64_t nMin, uint64_t nMax)
{
    // Eighteen digits at most keeps the value below 10^18, so strtoull never overflows and needs
    // no errno check.
    if (strText.empty() || strText.size() > 18 ||
        strText.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const uint64_t nValue = std::strtoull(strText.c_str(), nullptr, 10);
    if (nValue < nMin || nValue > nMax)
        return std::nullopt;
    return nValue;
}

// The command's one positional argument and its "--name value" options; nullopt with strError
// set for anything else.
struct tagArguments
{
    std::vector<std::string> arrPositional;
    std::map<std::string, std::string> mapOptions;
};

// Scans from argv[2] because argv[1] is the command. Anything not starting with "--" is
// positional, even "-h". An allowed option always takes the next argument as its value, so "--key
// --chain" makes "--chain" the key path.
std::optional<tagArguments> ParseArguments(int argc, char** argv, const std::set<std::string>& setAllowed,
                                           std::string& strError)
{
    tagArguments args;
    for (int i = 2; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (!strArg.starts_with("--")) {
            args.arrPositional.push_back(strArg);
            continue;
        }
        if (!setAllowed.count(strArg)) {
            strError = "unknown option " + strArg;
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            strError = strArg + " needs a value";
            return std::nullopt;
        }
        // emplace does not overwrite an existing key, which turns a repeated option into an error
        // instead of a silent override.
        if (!args.mapOptions.emplace(strArg, argv[++i]).second) {
            strError = strArg + " is given twice";
            return std::nullopt;
        }
    }
    return args;
}

// Expiry is the current time plus whole days; e.g. the record default of 30 gives now + 2,592,000
// seconds. An absent option uses the default, and a bad value sets strError.
std::optional<int64_t> ExpiryFrom(const tagArguments& args, int nDefaultDays, std::string& strError)
{
    auto it = args.mapOptions.find("--valid-days");
    if (it == args.mapOptions.end())
        return static_cast<int64_t>(std::time(nullptr)) + nDefaultDays * kSecondsPerDay;
    const auto nDays = ParseNumber(it->second, 1, kMaxDays);
    if (!nDays) {
        strError = "--valid-days wants a number of days from 1 to " + std::to_string(kMaxDays);
        return std::nullopt;
    }
    // The day count is cast to int64_t before it is multiplied, so the product never wraps.
    return static_cast<int64_t>(std::time(nullptr)) + static_cast<int64_t>(*nDays) * kSecondsPerDay;
}

// Returns an empty string when gmtime_r cannot convert the time; 64 bytes leaves room for the
// fixed-width format.
std::string FormatTime(int64_t nTime)
{
    const std::time_t time = static_cast<std::time_t>(nTime);
    std::tm utc{};
    char szText[64] = "";
    if (gmtime_r(&time, &utc))
        std::strftime(szText, sizeof(szText), "%Y-%m-%d %H:%M:%S UTC", &utc);
    return szText;
}

// The private key and the public key that belongs to it.
struct tagSigningKey
{
    platform::Ed25519PrivateKey privateKey{};
    platform::Ed25519PublicKey publicKey{};
};

// Derives the public key from the private key, then compares it with the public key file in the
// same folder. "keys/publisher.key" is checked against "keys/" plus kPublicKeyName, and a path
// without a slash is checked against the current folder.
std::optional<tagSigningKey> ReadSigningKey(const std::string& strPath, std::string& strError)
{
    const auto privateKey = sign::ReadPrivateKeyFile(strPath, strError);
    if (!privateKey)
        return std::nullopt;
    const auto publicKey = platform::GetEd25519PublicKey(*privateKey);
    if (!publicKey) {
        strError = "libcrypto cannot use the key in " + strPath;
        return std::nullopt;
    }
    // Both key files are one base64 line: a public key given as the private one would sign
    // records that no launcher accepts.
    const size_t nSlash = strPath.rfind('/');
    const std::string strPublicPath =
        (nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash + 1)) + sign::kPublicKeyName;
    // An unreadable or missing public key file is not an error here; then only a path ending in
    // ".pub" is refused.
    std::string strIgnored;
    const auto neighbour = sign::ReadPublicKeyFile(strPublicPath, strIgnored);
    if (strPath.ends_with(".pub") || (neighbour && *neighbour != *publicKey)) {
        strError = strPath + " is not the private key of " +
                   (neighbour ? strPublicPath : std::string("a key pair")) + "; give the publisher.key file";
        return std::nullopt;
    }
    struct stat info
    {
    };
    // Warns when any group or other permission bit is set; a failing stat skips the warning and
    // does not stop the run.
    if (stat(strPath.c_str(), &info) == 0 && (info.st_mode & 077) != 0)
        Note("warning: " + strPath + " can be read by other users (chmod 600 it)");
    return tagSigningKey{*privateKey, *publicKey};
}

// The empty allowed set makes every "--" argument an unknown option. The public key line reaches
// stdout whether the pair was kept or newly made.
int KeyGen(int argc, char** argv)
{
    std::string strError;
    const auto args = ParseArguments(argc, argv, {}, strError);
    if (!args)
        return Fail(strError);
    if (args->arrPositional.size() != 1)
        return Fail(std::string("keygen wants one folder\n") + kUsage);
    const std::string& strFolder = args->arrPositional[0];
    platform::Ed25519PublicKey publicKey{};
    switch (sign::MakeKeyPair(strFolder, publicKey, strError)) {
    case sign::KeyPairResult::Failed:
        return Fail(strError);
    case sign::KeyPairResult::Kept:
        Note("kept the key pair already in " + strFolder);
        break;
    case sign::KeyPairResult::Made:
        Note("made a new key pair in " + strFolder + "; keep " + sign::kPrivateKeyName +
             " offline and build the launcher with " + sign::kPublicKeyName);
        break;
    }
    std::fputs(sign::FormatKeyLine(publicKey).c_str(), stdout);
    return 0;
}

// The "*.rec" files in strFolder.
std::vector<std::string> RecordFilesIn(const std::string& strFolder)
{
    std::vector<std::string> arrNames;
    DIR* pDir = opendir(strFolder.c_str());
    if (!pDir)
        return arrNames;
    while (const dirent* pEntry = readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        if (strName.size() > 4 && strName.ends_with(".rec") && strName.front() != '.')
            arrNames.push_back(strName);
    }
    closedir(pDir);
    return arrNames;
}

// The steps run in order: arguments, expiry, key, optional chain, folder, writes, then removal of
// stale records. Each failing step before the folder read exits at once.
int Sign(int argc, char** argv)
{
    std::string strError;
    const auto args = ParseArguments(argc, argv, {"--key", "--valid-days", "--chain"}, strError);
    if (!args)
        return Fail(strError);
    if (args->arrPositional.size() != 1 || !args->mapOptions.count("--key"))
        return Fail(std::string("sign wants a folder and --key\n") + kUsage);
    const std::string& strRoot = args->arrPositional[0];
    const auto nExpires = ExpiryFrom(*args, kDefaultRecordDays, strError);
    // The key is read only when the expiry parsed, so strError holds the message of whichever step
    // failed first.
    const auto key = nExpires ? ReadSigningKey(args->mapOptions.at("--key"), strError) : std::nullopt;
    if (!key)
        return Fail(strError);

    sign::tagKeyChain chain;
    if (auto it = args->mapOptions.find("--chain"); it != args->mapOptions.end()) {
        // Checks the chain against the current time, while the records are checked below against
        // their own expiry.
        const int64_t nNow = static_cast<int64_t>(std::time(nullptr));
        const auto read = sign::ReadKeyChain(it->second, nNow, strError);
        if (!read)
            return Fail(strError);
        chain = *read;
        // Records are signed with the key that the chain's last change hands trust to, so any
        // other key would produce records that the chain does not lead to.
        if (chain.lastKey && *chain.lastKey != key->publicKey)
            return Fail("the last key change in " + it->second + " hands trust to another key than " +
                        args->mapOptions.at("--key"));
        // nEarliestExpiry is read only when the chain has changes. An expiry earlier than the
        // records' only warns and still lets the run sign.
        if (chain.nChanges && chain.nEarliestExpiry < *nExpires)
            Note("warning: a key change in " + it->second + " expires " + FormatTime(chain.nEarliestExpiry) +
                 ", before these records; launchers refuse them from then on");
    }

    const sign::tagFolderRecords folder = sign::ReadPublisherFolder(strRoot, *nExpires);
    for (const std::string& strNote : folder.arrNotes)
        Note(strNote);
    for (const std::string& strFolderError : folder.arrErrors)
        Note("error: " + strFolderError);
    // The folder's errors and notes are already printed, so an empty result exits with 1 and no
    // further message.
    if (folder.arrRecords.empty())
        return 1;

    const std::string strRecords = strRoot + "/records";
    // EEXIST is accepted so that reruns reuse the records folder.
    if (mkdir(strRecords.c_str(), 0755) != 0 && errno != EEXIST)
        return Fail("cannot make the folder " + strRecords);
    std::set<std::string> setWritten;
    // Errors in the folder do not stop the good records from being written, but they make the exit
    // code 1 and prevent removal.
    bool bFailed = !folder.arrErrors.empty();
    for (const sign::tagRecordFile& file : folder.arrRecords) {
        // Each record is parsed back with the public key before it is written, so a signature that
        // does not verify never reaches disk.
        const auto text = SignRecordText(FormatRecordBody(file.record), key->privateKey);
        // A record the launcher would not read back is never published.
        if (!text || ParseSignedRecord(*text, key->publicKey).nError != RecordError::None) {
            Note("error: cannot sign " + file.strName);
            bFailed = true;
            continue;
        }
        // Every record file starts with the whole chain text, followed by that record's signed
        // text.
        if (!sign::WriteFileAtomically(strRecords + "/" + file.strName, chain.strBytes + *text, 0644,
                                       strError)) {
            Note("error: " + strError);
            bFailed = true;
            continue;
        }
        setWritten.insert(file.strName);
    }
    // A failed run may have missed games that are still there: it removes nothing.
    if (!bFailed) {
        // After a fully clean run, any "*.rec" not written now is deleted; e.g. when a game's
        // folder is gone, its game-<id>.rec is removed.
        for (const std::string& strName : RecordFilesIn(strRecords)) {
            if (!setWritten.count(strName) && unlink((strRecords + "/" + strName).c_str()) == 0)
                Note("removed " + strName + ", whose game or installer is gone");
        }
    }
    // This summary counts only the files written and goes to stdout.
    std::printf("signed %zu records in %s, valid until %s\n", setWritten.size(), strRecords.c_str(),
                FormatTime(*nExpires).c_str());
    return bFailed ? 1 : 0;
}

// Rekey takes no positional argument. The serial range reaches INT64_MAX, but ParseNumber's digit
// limit keeps it below 10^18.
int Rekey(int argc, char** argv)
{
    std::string strError;
    const auto args = ParseArguments(argc, argv, {"--key", "--new", "--serial", "--valid-days"}, strError);
    if (!args)
        return Fail(strError);
    if (!args->arrPositional.empty() || !args->mapOptions.count("--key") ||
        !args->mapOptions.count("--new") || !args->mapOptions.count("--serial"))
        return Fail(std::string("rekey wants --key, --new and --serial\n") + kUsage);
    // Serial 0 is the key built into the launcher; every change must go above the one before.
    const auto nSerial = ParseNumber(args->mapOptions.at("--serial"), 1, INT64_MAX);
    if (!nSerial)
        return Fail("--serial wants a whole number from 1, higher than the last key change's");
    const auto nExpires = ExpiryFrom(*args, kDefaultKeyChangeDays, strError);
    const auto oldKey = nExpires ? ReadSigningKey(args->mapOptions.at("--key"), strError) : std::nullopt;
    if (!oldKey)
        return Fail(strError);

    const std::string& strFolder = args->mapOptions.at("--new");
    // The key change record carries the new public key, its serial and its expiry, and is signed
    // with the old private key.
    tagSignedRecord change;
    change.nKind = RecordKind::Key;
    change.nKeySerial = *nSerial;
    change.nExpires = *nExpires;
    // A pair already in the new folder is kept and used. Only a folder that holds the old key
    // itself is refused, below.
    const sign::KeyPairResult nResult = sign::MakeKeyPair(strFolder, change.newKey, strError);
    if (nResult == sign::KeyPairResult::Failed)
        return Fail(strError);
    if (change.newKey == oldKey->publicKey)
        return Fail(strFolder + " holds the old key itself; give a folder for the new pair");
    // Verified with the old public key, the one that launchers trusting the old key will check it
    // against.
    const auto text = SignRecordText(FormatRecordBody(change), oldKey->privateKey);
    if (!text || ParseSignedRecord(*text, oldKey->publicKey).nError != RecordError::None)
        return Fail("cannot sign the key change");
    Note(std::string(nResult == sign::KeyPairResult::Kept ? "kept the key pair already in "
                                                          : "made a new key pair in ") +
         strFolder + "; append the key change below to your chain file and sign with the new key");
    // Only the signed change reaches stdout, so a script can append it straight to the chain file.
    std::fputs(text->c_str(), stdout);
    return 0;
}

} // namespace

// Only argv[1] chooses the command; "--help" or "-h" anywhere else is taken as a positional
// argument or an unknown option.
int main(int argc, char** argv)
{
    const std::string strCommand = argc > 1 ? argv[1] : "";
    if (strCommand == "keygen")
        return KeyGen(argc, argv);
    if (strCommand == "sign")
        return Sign(argc, argv);
    if (strCommand == "rekey")
        return Rekey(argc, argv);
    if (strCommand == "--help" || strCommand == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return Fail(strCommand.empty() ? std::string("no command\n") + kUsage
                                   : "unknown command " + strCommand + "\n" + kUsage);
}
