/*
 * Round-trips the standard vectors, and bytes that need '+' and '/', through the platform Base64
 * codec. It also checks that decoding refuses any text but the one padded form that an encoding
 * gives.
 */
#include "platform/digest/Base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64Test, EncodesAndDecodesTheStandardVectors)
{
    struct Case
    {
        std::string strData;
        const char* pszText;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf\x00", 4), "+/+/AA=="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::EncodeBase64(c.strData), c.pszText);
        EXPECT_EQ(platform::DecodeBase64(c.pszText), c.strData) << c.pszText;
    }
}

TEST(Base64Test, RefusesEverythingButOneCanonicalText)
{
    // These cover missing or extra padding, padding mid-text, leftover bits that are not zero,
    // whitespace, and characters outside the standard alphabet.
    for (const char* pszText : {"Zg", "Zg=", "Zm9", "Z===", "Zg==Zg==", "Zm=v", "Zh==", "Zm9=", "Zm 9v",
                                "Zm9v\n", "Zm9v-_==", "Zm9v*A=="}) {
        EXPECT_EQ(platform::DecodeBase64(pszText), std::nullopt) << pszText;
    }
}

} // namespace
