/*
 * Table-driven tests for the free functions that read an HTTP answer head. They cover finding
 * where the head ends, the status code, the Content-Length, the Location path used for a redirect,
 * the Content-Range start, and the Digest value that ParseHttpHead collects. Each case pairs a
 * literal head with the result it must give, and streams its input into a failure message. The
 * cases fix the exact rules on spacing, letter case, range limits and malformed values that the
 * client relies on.
 */
#include "net/HttpAnswer.h"

#include "platform/digest/Base64.h"

#include <gtest/gtest.h>

namespace {

// FindHeadEnd returns the offset just past the first blank line, which is where the body begins.
// "HTTP/1.0 200 OK\r\n" is 17 bytes and the next "\r\n" brings it to 19, so the later blank line
// inside the body does not count. A head that has only seen single line ends, or no bytes at all,
// gives npos.
TEST(HttpAnswerTest, HeadEndsAfterTheFirstEmptyLine)
{
    EXPECT_EQ(FindHeadEnd("HTTP/1.0 200 OK\r\n\r\nbody\r\n\r\n"), 19u);
    EXPECT_EQ(FindHeadEnd("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n"), std::string::npos);
    EXPECT_EQ(FindHeadEnd(""), std::string::npos);
}

// The code is the second word of the first line only, split on single spaces. The status line
// needs no line end. A first line without a space gives "", even when later lines have spaces. Two
// spaces make the second word empty, so "" comes back as well.
TEST(HttpAnswerTest, StatusCodeIsTheSecondWordOfTheFirstLine)
{
    struct Case
    {
        const char* pszHead;
        const char* pszStatus;
    } cases[] = {
        {"HTTP/1.0 302 Found\r\n", "302"},
        {"HTTP/1.1 200\r\nX: y\r\n", "200"},
        {"HTTP/1.0 206 Partial Content", "206"},
        {"garbage\r\nwith spaces later\r\n", ""},
        {"", ""},
        {"HTTP/1.0  404 two spaces\r\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetStatusCode(c.pszHead), c.pszStatus) << c.pszHead;
}

// The header name must match exactly in letter case, and a longer name that ends in it does not
// count. Spaces around the value are allowed, even none after the colon. The value must be digits
// only, at most 2147483647. 2147483648, a sign, trailing letters or an empty value give nullopt.
TEST(HttpAnswerTest, ContentLengthMustBeAPlainSizeBelowTwoGiB)
{
    struct Case
    {
        const char* pszHead;
        std::optional<int32_t> nLength;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n", 1234},
        {"HTTP/1.0 200 OK\r\nContent-Length:0\r\n\r\n", 0},
        {"HTTP/1.0 200 OK\r\nContent-Length:  77 \r\n\r\n", 77},
        {"HTTP/1.0 200 OK\r\nContent-Length: 2147483647\r\n\r\n", 2147483647},
        {"HTTP/1.0 200 OK\r\nContent-Length: 2147483648\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: \r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\ncontent-length: 5\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\nX-Content-Length: 5\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\n\r\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetContentLength(c.pszHead), c.nLength) << c.pszHead;
}

TEST(HttpAnswerTest, RedirectPathSkipsThreeCharactersAndRefusesWhatItCannotSend)
{
    // These two heads straddle the limit: 511 characters after "../" is the longest path accepted,
    // and 512 is refused.
    const std::string strLong = "HTTP/1.0 302 Found\r\nLocation: ../" + std::string(512, 'a') + "\r\n\r\n";
    const std::string strLongest = "HTTP/1.0 302 Found\r\nLocation: ../" + std::string(511, 'a') + "\r\n\r\n";
    struct Case
    {
        std::string strHead;
        std::optional<std::string> strPath;
    } cases[] = {
        {"HTTP/1.0 302 Found\r\nLocation: ../files/12/setup.exe\r\n\r\n", "files/12/setup.exe"},
        {"HTTP/1.0 302 Found\r\nLocation: http://other.host/x\r\n\r\n", "p://other.host/x"},
        {"HTTP/1.0 302 Found\r\nLocation: ../\r\n\r\n", ""},
        {"HTTP/1.0 302 Found\r\nLocation: ..\r\n\r\n", std::nullopt},
        {"HTTP/1.0 302 Found\r\nLocation:../x\r\n\r\n", std::nullopt},
        {"HTTP/1.0 302 Found\r\n\r\n", std::nullopt},
        {"HTTP/1.0 302 Found\r\nLocation: ../a b\r\n\r\n", std::nullopt},
        {"HTTP/1.0 302 Found\r\nLocation: ../a\nHost: evil\r\n\r\n", std::nullopt},
        {strLongest, std::string(511, 'a')},
        {strLong, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetRedirectPath(c.strHead), c.strPath) << c.strHead;
}

// Only the "bytes" unit with a numeric first position gives a start, so "bytes 0-0/1" yields 0.
// "*" for an unsatisfied range or another unit gives nullopt.
TEST(HttpAnswerTest, ContentRangeStartIsItsFirstPosition)
{
    struct Case
    {
        const char* pszHead;
        std::optional<int64_t> nStart;
    } cases[] = {
        {"HTTP/1.0 206 P\r\nContent-Range: bytes 100-199/200\r\n\r\n", 100},
        {"HTTP/1.0 206 P\r\nContent-Range: bytes 0-0/1\r\n\r\n", 0},
        {"HTTP/1.0 206 P\r\nContent-Range: bytes */200\r\n\r\n", std::nullopt},
        {"HTTP/1.0 206 P\r\nContent-Range: items 1-2/3\r\n\r\n", std::nullopt},
        {"HTTP/1.0 206 P\r\n\r\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetContentRangeStart(c.pszHead), c.nStart) << c.pszHead;
    // bHasContentRange records that the header is present even when its value cannot be read, so
    // it is a separate signal from GetContentRangeStart returning nullopt.
    EXPECT_TRUE(ParseHttpHead("HTTP/1.0 206 P\r\nContent-Range: junk\r\n\r\n").bHasContentRange);
    EXPECT_FALSE(ParseHttpHead("HTTP/1.0 206 P\r\n\r\n").bHasContentRange);
}

// The digest of "abc", and its base64 form as a server sends it.
const std::string kAbcBase64 = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";

// A missing header or a header name in other letter case gives None. A header with no usable
// sha-256 value gives Ignored. The algorithm name matches in any letter case and can follow other
// entries in a comma list. The value must be standard base64 of exactly 32 bytes: a shortened
// value, a length that is not a whole number of base64 groups, or the "_" character gives Ignored.
TEST(HttpAnswerTest, DigestIsReadOnlyFromAWellFormedSha256Value)
{
    const std::string strHead = "HTTP/1.0 206 P\r\nContent-Length: 3\r\n";
    struct Case
    {
        std::string strHeader; // the header lines between the others and the empty line
        DigestState nState;
    } cases[] = {
        {"", DigestState::None},
        {"Digest: sha-256=" + kAbcBase64 + "\r\n", DigestState::Sha256},
        {"Digest: SHA-256=" + kAbcBase64 + "\r\n", DigestState::Sha256},
        {"Digest: md5=HUXZLQLMuI/KZ5KDcJPcOA==, sha-256=" + kAbcBase64 + "\r\n", DigestState::Sha256},
        {"Digest:sha-256=" + kAbcBase64 + " \r\n", DigestState::Sha256},
        {"digest: sha-256=" + kAbcBase64 + "\r\n", DigestState::None}, // names match in their case
        {"Digest: \r\n", DigestState::Ignored},
        {"Digest: md5=HUXZLQLMuI/KZ5KDcJPcOA==\r\n", DigestState::Ignored},
        {"Digest: sha-512=" + kAbcBase64 + "\r\n", DigestState::Ignored},
        {"Digest: sha-256=" + kAbcBase64.substr(4) + "\r\n", DigestState::Ignored}, // wrong length
        {"Digest: sha-256=" + kAbcBase64.substr(1) + "\r\n", DigestState::Ignored}, // not base64
        {"Digest: sha-256=ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0=\r\n", DigestState::Ignored},
        {"Digest: sha-256\r\n", DigestState::Ignored},
    };
    for (const Case& c : cases) {
        // Each case's header lines go after the Content-Length line, and the closing blank line is
        // appended, so ParseHttpHead always sees a complete head.
        tagContentDigest digest = ParseHttpHead(strHead + c.strHeader + "\r\n").digest;
        EXPECT_EQ(digest.nState, c.nState) << c.strHeader;
        // strReason is filled exactly when the state is Ignored. None and Sha256 both leave it
        // empty.
        EXPECT_EQ(digest.strReason.empty(), c.nState != DigestState::Ignored) << c.strHeader;
        if (c.nState == DigestState::Sha256) {
            EXPECT_EQ(digest.sha256, platform::Sha256Of("abc")) << c.strHeader;
        }
    }
}

} // namespace
