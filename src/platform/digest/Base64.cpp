#include "platform/digest/Base64.h"

#include <cstdint>

namespace platform {

// Written here rather than taken from libcrypto: its EVP_DecodeBlock skips blanks around the text,
// hands the padding back as zero bytes and takes unused bits that are not zero, so a strict reader
// built around it would be longer than this one.
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string EncodeBase64(std::string_view data)
{
    std::string strText;
    strText.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t nLeft = data.size() - i;
        uint32_t nGroup = uint32_t(uint8_t(data[i])) << 16;
        if (nLeft > 1)
            nGroup |= uint32_t(uint8_t(data[i + 1])) << 8;
        if (nLeft > 2)
            nGroup |= uint32_t(uint8_t(data[i + 2]));
        strText += kAlphabet[(nGroup >> 18) & 63];
        strText += kAlphabet[(nGroup >> 12) & 63];
        strText += nLeft > 1 ? kAlphabet[(nGroup >> 6) & 63] : '=';
        strText += nLeft > 2 ? kAlphabet[nGroup & 63] : '=';
    }
    return strText;
}

std::optional<std::string> DecodeBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string data;
    data.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool bLast = i + 4 == text.size();
        const size_t nPadding = bLast ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        uint32_t nGroup = 0;
        for (size_t j = 0; j < 4; ++j) {
            if (j >= 4 - nPadding) {
                nGroup <<= 6;
                continue;
            }
            int nValue = ValueOf(text[i + j]);
            if (nValue < 0)
                return std::nullopt;
            nGroup = (nGroup << 6) | static_cast<uint32_t>(nValue);
        }
        // Bits that the padding leaves unused must be zero.
        if ((nPadding == 1 && (nGroup & 0xFF) != 0) || (nPadding == 2 && (nGroup & 0xFFFF) != 0))
            return std::nullopt;
        data += static_cast<char>((nGroup >> 16) & 0xFF);
        if (nPadding < 2)
            data += static_cast<char>((nGroup >> 8) & 0xFF);
        if (nPadding < 1)
            data += static_cast<char>(nGroup & 0xFF);
    }
    return data;
}

} // namespace platform
