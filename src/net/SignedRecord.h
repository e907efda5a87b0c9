#pragma once

// The publisher's signed record of a download: what the launcher may run, and only that. One
// record per game and one for the launcher, each a small text signed with the publisher's
// Ed25519 key:
//
//   record=game                                  record=launcher
//   id=12                                        version=1.0.0.2
//   version=1.0.0.3                              installer-length=81234
//   installer-length=5242880                     installer-sha256=<64 hex digits>
//   installer-sha256=<64 hex digits>             expires=1767225600
//   update-version=1.0.0.4                       signature=<base64 of 64 bytes>
//   update-length=1048576
//   update-sha256=<64 hex digits>
//   expires=1767225600
//   signature=<base64 of 64 bytes>
//
// The lines come in exactly this order, each ended by a line feed alone; the three update lines
// are left out, together, for a game without an update.
//
// A third kind hands trust to a new publisher key, signed by the key trusted now, so that the
// publisher can change keys without a new launcher. Its serial orders the changes:
//
//   record=key
//   serial=2
//   public-key=<base64 of 32 bytes>
//   expires=1767225600
//   signature=<base64 of 64 bytes>
// The signature covers every byte before
// "signature=". A record is printable ASCII only and at most kMaxRecordBytes long. Numbers are
// plain decimals without sign or leading zeros, versions four such numbers joined by dots, hashes
// lower-case hex, and the expiry is UTC seconds since the epoch. One meaning has one text: any
// other spelling is refused rather than read generously.
//
// The signature is checked before any field is read, so a forger's bytes reach nothing but the
// signature check.
//
// Thread rules: none; every function is safe from any thread.

#include "platform/digest/Ed25519.h"
#include "platform/digest/Sha256.h"
#include "platform/version/FileVersion.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr size_t kMaxRecordBytes = 4096;

enum class RecordKind
{
    Game,
    Launcher,
    Key,
};

struct tagSignedRecord
{
    RecordKind nKind = RecordKind::Game;
    std::string strID; // the game's id; empty in the launcher's record
    platform::FileVersion version;
    uint64_t nInstallerLength = 0;
    platform::Sha256Digest installerSha256{};
    // A game's update installer, when it has one.
    bool bHasUpdate = false;
    platform::FileVersion updateVersion;
    uint64_t nUpdateLength = 0;
    platform::Sha256Digest updateSha256{};
    int64_t nExpires = 0;
    // A key change: the key trusted from now on, and the change's place in the publisher's order.
    uint64_t nKeySerial = 0;
    platform::Ed25519PublicKey newKey{};
};

enum class RecordError
{
    None,
    TooLarge,         // over kMaxRecordBytes
    BadCharacter,     // a byte that is not printable ASCII or a line feed (a carriage return too)
    MissingSignature, // no last line "signature=" with the base64 of 64 bytes and a line feed
    BadSignature,     // the signature does not verify under the trusted key
    BadFormat,        // a line without "=", or no line feed where a line ends
    UnknownKind,      // the first line is not "record=" and "game", "launcher" or "key"
    MissingField,     // a field left out: the line in its place is one that comes later
    DuplicateField,   // a field given again
    UnknownField,     // a name that has no place here
    BadID,            // not a game id
    BadNumber,        // a length or expiry that is not a plain decimal, or too large
    BadVersion,       // not four plain decimals of 32 bits joined by dots
    BadHash,          // not 64 lower-case hex digits
    BadKey,           // not the base64 of 32 bytes
};

const char* ToString(RecordError nError);

struct tagRecordResult
{
    RecordError nError = RecordError::None;
    tagSignedRecord record; // meaningful only without an error
};

// Reads a record as it arrived, checking its signature under the trusted key first.
tagRecordResult ParseSignedRecord(std::string_view bytes, const platform::Ed25519PublicKey& trustedKey);

// What a downloaded file is, for checking it against its record.
struct tagDownloadedFile
{
    RecordKind nKind = RecordKind::Game;
    std::string strID; // the game it was downloaded for; ignored for the launcher
    // The version installed now (for the launcher, the running one); nullopt when there is none.
    std::optional<platform::FileVersion> installed;
    // An update of the installed game: the record's update installer or its full installer, of a
    // version above the installed one.
    bool bIsUpdate = false;
    uint64_t nLength = 0;
    platform::Sha256Digest sha256{};
};

enum class RecordCheck
{
    Ok,
    WrongKind,      // a record of another kind than the one asked for
    WrongGame,      // the record is for another game id
    Rollback,       // the record's version is lower than the installed one
    NotNewer,       // an update (any launcher installer, any key change) not above the one in place
    Expired,        // the record's expiry has passed, by more than the allowed clock skew
    LengthMismatch, // the file's length is not the signed one
    HashMismatch,   // the file's SHA-256 is not the signed one
};

const char* ToString(RecordCheck nCheck);

// Whether a complete downloaded file may run under its verified record. nNow is UTC seconds since
// the epoch; nAllowedSkew seconds past the expiry are still accepted, for a clock that is behind
// or ahead of the publisher's.
RecordCheck CheckRecordForFile(const tagSignedRecord& record, const tagDownloadedFile& file, int64_t nNow,
                               int64_t nAllowedSkew);

// Whether a verified key change may replace the trusted key, whose serial is nTrustedSerial (0 for
// the key built into the launcher).
RecordCheck CheckKeyRecord(const tagSignedRecord& record, uint64_t nTrustedSerial, int64_t nNow,
                           int64_t nAllowedSkew);

// The record's text without its signature line, exactly as ParseSignedRecord reads it.
std::string FormatRecordBody(const tagSignedRecord& record);

// Text followed by its signature line: a complete record when the text is a record's body. For the
// publisher's tools and for tests; nullopt only when signing fails.
std::optional<std::string> SignRecordText(std::string_view body,
                                          const platform::Ed25519PrivateKey& privateKey);
