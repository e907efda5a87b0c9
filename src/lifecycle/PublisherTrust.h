#pragma once

// The publisher's word on what may run. Before the launcher runs a program it downloaded (a
// game's installer or update, or its own new installer), it fetches the publisher's signed record
// for it ("signedrecord", a short text any web server can serve as a static file) and checks the
// complete file against it: the signature under the key built into the launcher, the game, the
// file's length and SHA-256, the version, and the record's expiry. No record, no run; nothing
// that comes with the file itself (a "Digest" header) is a reason to run it.
//
// The record may be preceded by key changes (records of kind key), each signed by the key
// trusted before it and with a higher serial; the last one's key then signs the record. So the
// publisher can move to a new key without a new launcher, and a key he left cannot come back.
//
// Thread rules: worker threads only (it fetches over the network); no state of its own.

#include "net/HttpClient.h"
#include "net/SignedRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CWorkerOwner;

// How far the launcher's clock may be behind the publisher's before a record counts as expired.
inline constexpr int64_t kRecordClockSkewSeconds = 300;
// The most an answer to "signedrecord" may hold: a record and a few key changes.
inline constexpr size_t kMaxRecordChainBytes = 4 * kMaxRecordBytes;
// The record id of the launcher's own installer.
inline constexpr wchar_t kLauncherRecordId[] = L"0";

// The key built into the launcher; nullopt only when the build put in no valid key, and then
// nothing runs.
std::optional<platform::Ed25519PublicKey> GetBuiltInPublisherKey();

// Reads an answer to "signedrecord": key changes walked from trustedKey, then one record of
// another kind, verified under the last key reached. A key change that fails its check ends the
// walk with that check in nKeyCheck (and RecordError::BadSignature).
struct tagChainResult
{
    RecordError nError = RecordError::None;
    RecordCheck nKeyCheck = RecordCheck::Ok;
    tagSignedRecord record; // meaningful only without an error
};
tagChainResult ReadRecordChain(std::string_view bytes, const platform::Ed25519PublicKey& trustedKey,
                               int64_t nNow);

enum class ProgramTrust
{
    Trusted,
    Unsigned, // no record, or one the trusted key did not sign, or one that cannot be read
    Damaged,  // not the file the record names: another length or SHA-256, or another game
    Older,    // a rollback, or an update (any launcher installer) not above the version in place
    Expired,  // the record's expiry has passed
};

struct tagTrustVerdict
{
    ProgramTrust nTrust = ProgramTrust::Unsigned;
    std::wstring strReason; // for the session log
};

// The verdict on a complete downloaded file whose length and SHA-256 are file's, against
// strRecordId's record (a game id, or kLauncherRecordId), as the server sends it now.
tagTrustVerdict CheckDownloadedProgram(CWorkerOwner& owner, const std::wstring& strRecordId,
                                       const tagDownloadedFile& file);

// The same for a record already fetched; for tests and the publisher's tools.
tagTrustVerdict CheckProgramAgainst(std::optional<std::string_view> answer,
                                    const platform::Ed25519PublicKey& key, const tagDownloadedFile& file,
                                    int64_t nNow);

// The string table's text a game's row shows for a refused file.
uint32_t RefusalTextId(ProgramTrust nTrust);

// "a.b.c.d" as the launcher's version text is written; nullopt for anything else.
std::optional<platform::FileVersion> ParseVersionText(std::wstring_view text);
