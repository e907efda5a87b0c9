#pragma once

// The publisher's key files and the tool's careful file writes.
//
//   publisher.pub   one line: the base64 of the 32-byte Ed25519 public key, then a line feed
//   publisher.key   one line: the base64 of the 32-byte private seed, then a line feed; mode 0600
//
// The public key is what a launcher is built with; the private key signs, and never leaves the
// publisher's machine.
//
// Thread rules: none; the tool runs on one thread.

#include "platform/digest/Ed25519.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace sign {

inline constexpr char kPublicKeyName[] = "publisher.pub";
inline constexpr char kPrivateKeyName[] = "publisher.key";

// The key line as the files hold it.
std::string FormatKeyLine(const platform::Ed25519PublicKey& key);

// The 32 bytes of a key file's text: one base64 line, its line feed optional; nullopt otherwise.
std::optional<platform::Ed25519PublicKey> ParseKeyLine(const std::string& strText);

// Reads a key file; nullopt with strError set when it is missing or is not one key line.
std::optional<platform::Ed25519PrivateKey> ReadPrivateKeyFile(const std::string& strPath,
                                                              std::string& strError);
std::optional<platform::Ed25519PublicKey> ReadPublicKeyFile(const std::string& strPath,
                                                            std::string& strError);

// Writes a whole file through a temporary file in the same folder, renamed over the target once
// complete, so a reader finds the old file or the new one and never a part.
bool WriteFileAtomically(const std::string& strPath, const std::string& data, mode_t nMode,
                         std::string& strError);

enum class KeyPairResult
{
    Made,
    Kept,
    Failed,
};

// Makes a new pair in strFolder (created when missing), or keeps the pair there when both files
// exist and belong together. Any other existing key file is left alone and is an error: a private
// key is never written over. publicKey receives the pair's public key.
KeyPairResult MakeKeyPair(const std::string& strFolder, platform::Ed25519PublicKey& publicKey,
                          std::string& strError);

} // namespace sign
