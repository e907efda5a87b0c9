#pragma once

// The publisher's Ed25519 public key, built into the launcher: the base64 of its 32 bytes. The
// build generates the definition from the key file it is given (the demo pair by default).

const char* BuiltInPublisherKeyText();
