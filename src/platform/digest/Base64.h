#pragma once

// Base64 with the standard alphabet and '=' padding (RFC 4648, section 4), as HTTP digest
// fields carry their values.
//
// Thread rules: none; pure functions.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string EncodeBase64(std::string_view data);

// The bytes of a padded base64 text; nullopt for anything else: a character outside the
// alphabet (line breaks and blanks included), a length that is not a multiple of four, padding
// anywhere but at the end, or unused bits that are not zero (so one text means one byte string).
std::optional<std::string> DecodeBase64(std::string_view text);

} // namespace platform
