#pragma once

// The publisher's key changes, kept in one file and put, byte for byte, before every record the
// tool writes. A launcher walks them from the key built into it: each change is signed by the key
// before it, its serial higher than the one before, and the last change's key signs the record.
//
// The tool cannot check the first change's signature, which belongs to a key the launcher holds;
// it checks everything else, so a chain that no launcher could walk to the signing key is refused
// here and not in the field.
//
// Thread rules: none; the tool runs on one thread.

#include "platform/digest/Ed25519.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sign {

struct tagKeyChain
{
    std::string strBytes; // the file as it is, to be prepended
    size_t nChanges = 0;
    std::optional<platform::Ed25519PublicKey> lastKey; // the key the last change hands trust to
    int64_t nEarliestExpiry = INT64_MAX;               // of any change in the chain
};

// Reads and checks a chain file; nullopt with strError set when it cannot be walked.
std::optional<tagKeyChain> ReadKeyChain(const std::string& strPath, int64_t nNow, std::string& strError);

} // namespace sign
