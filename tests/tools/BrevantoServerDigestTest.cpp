// The digest brevanto-server announces for installers, read off the wire.
#include "platform/digest/Base64.h"
#include "platform/digest/Sha256.h"
#include "platform/socket/Socket.h"
#include "support/BrevantoServerProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::WriteFile;

namespace {

// The form the Digest header is expected to use: Base64 of the raw 32-byte SHA-256, not hex.
std::string DigestOf(const std::string& strData)
{
    platform::Sha256Digest digest = platform::Sha256Of(strData);
    return platform::EncodeBase64(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// The whole answer of one HTTP/1.0 request (the server closes after it).
std::string Fetch(uint16_t nPort, const std::string& strRequest)
{
    std::unique_ptr<platform::Socket> pSocket = platform::Socket::Connect(L"127.0.0.1", nPort);
    if (!pSocket || !pSocket->SendAll(strRequest.data(), strRequest.size()))
        return {};
    std::string strAnswer;
    char buffer[65536];
    // Reads until Recv returns 0 or less, since the HTTP/1.0 server closes after its answer.
    for (int n; (n = pSocket->Recv(buffer, sizeof(buffer))) > 0;)
        strAnswer.append(buffer, static_cast<size_t>(n));
    return strAnswer;
}

// The value of a header in an answer's head, or "<none>".
std::string Header(const std::string& strAnswer, const std::string& strName)
{
    const std::string strHead = strAnswer.substr(0, strAnswer.find("\r\n\r\n") + 2);
    // The leading CRLF anchors the name at the start of a line, so the status line never matches
    // and a longer name ending in strName does not either; names match with case.
    size_t nPos = strHead.find("\r\n" + strName + ": ");
    if (nPos == std::string::npos)
        return "<none>";
    // Skips the CRLF and ": " (4 characters) plus the name: for "Location" that is 12 characters.
    nPos += strName.size() + 4;
    return strHead.substr(nPos, strHead.find("\r\n", nPos) - nPos);
}

TEST(BrevantoServerDigestTest, InstallersCarryTheDigestOfTheWholeFileInEveryAnswer)
{
    testing_support::TempDir root;
    std::filesystem::create_directories(root / "games/12");
    std::string strInstaller(300000, '\0');
    // A pattern with no short period, so any wrong byte range gives another digest; for i = 13 the
    // byte is 91 + 1 = 92.
    for (size_t i = 0; i < strInstaller.size(); ++i)
        strInstaller[i] = static_cast<char>(i * 7 + i / 13);
    WriteFile(root / "games/12/setup.bin", strInstaller);
    WriteFile(root / "games/12/brief.txt", "A game.");
    WriteFile(root / "games/12/game.ini",
              "id=12\nname=Star Hopper\nversion=1.0.0.0\nbriefdesc=brief.txt\ntrialinstaller=setup.bin\n");
    testing_support::BrevantoServerProcess server(root.Path());
    ASSERT_TRUE(server.IsRunning());

    const std::string strRedirect = Fetch(
        server.GetPort(), "GET /cgi-bin/launcher_data.pl?version=1.0.0.1&gameid=12&action=trialinstaller"
                          "&resume=0 HTTP/1.0\r\n\r\n");
    const std::string strLocation = Header(strRedirect, "Location");
    // The Location starts with ".."; the rest is the path requested below.
    ASSERT_EQ(strLocation.substr(0, 2), "..") << strRedirect;
    const std::string strPath = strLocation.substr(2);

    struct Case
    {
        const char* pszName;
        std::string strRequest;
        const char* pszStatus;
    } cases[] = {
        {"whole file", "GET " + strPath + " HTTP/1.0\r\n\r\n", " 200 "},
        {"from an offset", "GET " + strPath + " HTTP/1.0\r\nRange: bytes=1000-\r\n\r\n", " 206 "},
        {"head only", "HEAD " + strPath + " HTTP/1.0\r\n\r\n", " 200 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strAnswer = Fetch(server.GetPort(), c.strRequest);
        EXPECT_NE(strAnswer.substr(0, 16).find(c.pszStatus), std::string::npos) << strAnswer.substr(0, 200);
        EXPECT_EQ(Header(strAnswer, "Digest"), "sha-256=" + DigestOf(strInstaller));
    }

    // Other files carry none.
    const std::string strBrief = Header(
        Fetch(server.GetPort(), "GET /cgi-bin/launcher_data.pl?version=1.0.0.1&gameid=12&action=briefdesc"
                                "&resume=0 HTTP/1.0\r\n\r\n"),
        "Location");
    ASSERT_EQ(strBrief.substr(0, 2), "..");
    EXPECT_EQ(Header(Fetch(server.GetPort(), "GET " + strBrief.substr(2) + " HTTP/1.0\r\n\r\n"), "Digest"),
              "<none>");

    // An installer replaced while the server runs is announced with its new digest.
    const std::string strNew = strInstaller.substr(0, 1000) + "a newer build";
    WriteFile(root / "games/12/setup.bin", strNew);
    // Fetched again while the server runs, so a digest computed once at start would fail this
    // check.
    EXPECT_EQ(Header(Fetch(server.GetPort(), "GET " + strPath + " HTTP/1.0\r\n\r\n"), "Digest"),
              "sha-256=" + DigestOf(strNew));
}

} // namespace
