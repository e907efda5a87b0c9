// The error report: the user's texts as UTF-8, the request byte for byte, its upload to a
// recording server on loopback (whole, refused, stalled, through a proxy), and the dialog with its
// sending thread (sent, nothing to send, not sent, cancelled while sending).
// Suite: threaded

#include "diagnostics/ExceptionDlg.h"
#include "catalogue/CGameArray.h"
#include "diagnostics/CReportSource.h"
#include "diagnostics/ReportUpload.h"
#include "platform/text/Text.h"
#include "support/BrevantoServerProcess.h"
#include "support/HeadlessWindowTest.h"
#include "support/TestSupport.h"
#include "support/TlsTestServer.h"
#include "support/TunnelProxy.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// A loopback server that keeps every byte each connection sends until the client closes.
// Modes: record, answer garbage at once and close, accept and never read, or record but stop
// reading after the first bytes until the gate is opened.
class RecordingServer
{
public:
    enum class Mode
    {
        Record,
        Garbage,
        Stall,
        Gated,
    };

    // Binds to loopback with sin_port left at zero, so the system picks a free port; getsockname
    // reads it back into m_nPort before the serving thread starts, so ConnectTo is valid as soon
    // as the constructor returns.
    explicit RecordingServer(Mode mode = Mode::Record) : m_mode(mode)
    {
        m_hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof(address);
        // The small receive buffer is set on the listening socket before listen, so accepted
        // connections take it. The kernel then queues little for an unread connection, and the
        // sender's writes block soon instead of vanishing into buffers.
        if (m_mode == Mode::Stall || m_mode == Mode::Gated) {
            int nSmall = 4096;
            setsockopt(m_hListen, SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof(nSmall));
        }
        bind(m_hListen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_hListen, 8);
        getsockname(m_hListen, reinterpret_cast<sockaddr*>(&address), &nLength);
        m_nPort = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Serve sees m_bStop within its 20 ms poll. A connection in Record mode that is still open
    // keeps the join waiting until the client closes it. Stall and Gated waits do end on m_bStop.
    ~RecordingServer()
    {
        m_bStop = true;
        m_thread.join();
        close(m_hListen);
    }

    std::string ConnectTo(const std::string& strFrom = "www.brevanto.games:80") const
    {
        return strFrom + ":127.0.0.1:" + std::to_string(m_nPort);
    }
    // Returns a copy taken under the lock, so a caller can index it while the serving thread
    // appends.
    std::vector<std::string> Received() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_arrReceived;
    }
    // Bytes read so far from the connection being recorded.
    size_t BytesSoFar() const { return m_nSoFar; }
    // Lets a Gated connection carry on. It then reads whatever the client still has queued, until
    // the client closes or resets.
    void OpenGate() { m_bGateOpen = true; }

private:
    // Handles connections one at a time on its own thread. A connection's bytes are stored only
    // once recv returns zero or an error, so Received grows only after the client has closed or
    // reset.
    void Serve()
    {
        std::vector<int> arrHeld;
        while (!m_bStop) {
            pollfd wait{m_hListen, POLLIN, 0};
            if (poll(&wait, 1, 20) <= 0)
                continue;
            int hClient = accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (hClient < 0)
                continue;
            // Stalled sockets stay open and unread until Serve ends, so the client sees an
            // accepted connection that never drains.
            if (m_mode == Mode::Stall) {
                arrHeld.push_back(hClient);
                continue;
            }
            // Answers without reading anything and closes at once, so the client's request meets a
            // closed peer.
            if (m_mode == Mode::Garbage) {
                const char kJunk[] = "\x01\x02 not HTTP at all\r\n";
                send(hClient, kJunk, sizeof(kJunk) - 1, MSG_NOSIGNAL);
                close(hClient);
                continue;
            }
            std::string strData;
            char arrBuffer[65536];
            ssize_t n;
            // Both an orderly close (0) and an error such as a reset (-1) end the loop, and what
            // was read so far is still recorded. This is how the cancel test sees a partial
            // report.
            while ((n = recv(hClient, arrBuffer, sizeof(arrBuffer), 0)) > 0) {
                strData.append(arrBuffer, static_cast<size_t>(n));
                m_nSoFar = strData.size();
                // In Gated mode, every chunk after the first is held back until OpenGate or stop.
                // Together with the small buffer, this blocks the client's sends part way through.
                while (m_mode == Mode::Gated && !m_bGateOpen && !m_bStop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            close(hClient);
            std::lock_guard<std::mutex> guard(m_lock);
            m_arrReceived.push_back(strData);
        }
        for (int hClient : arrHeld)
            close(hClient);
    }

    Mode m_mode;
    int m_hListen = -1;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bGateOpen{false};
    // Overwritten with the running size of whichever connection is being read. It is atomic
    // because the test thread polls it.
    std::atomic<size_t> m_nSoFar{0};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<std::string> m_arrReceived;
};

// zlib's uncompress fails if the result is over 64 MiB or the input is not a zlib stream. The
// marker string then makes the comparison fail visibly.
std::string Unpack(const std::string& strPacked)
{
    std::string strOut(64 * 1024 * 1024, '\0');
    uLongf nLength = strOut.size();
    if (uncompress(reinterpret_cast<Bytef*>(strOut.data()), &nLength,
                   reinterpret_cast<const Bytef*>(strPacked.data()), strPacked.size()) != Z_OK)
        return "<not zlib>";
    strOut.resize(nLength);
    return strOut;
}

// The content of a form field in a request built by BuildReportRequest.
std::string Field(const std::string& strRequest, const std::string& strName)
{
    // The part delimiter is CRLF followed by "--" and the boundary. A bare CRLF inside binary
    // content therefore does not end a field.
    const std::string strDelimiter = "\r\n------7da4e3340546d83mfj5";
    // Requires CRLF right after the closing quote, so "log" cannot match a longer name. The
    // content runs from the blank line after that part's headers up to the next delimiter.
    size_t nPart = strRequest.find("name=\"" + strName + "\"\r\n");
    if (nPart == std::string::npos)
        return "<missing>";
    size_t nStart = strRequest.find("\r\n\r\n", nPart) + 4;
    return strRequest.substr(nStart, strRequest.find(strDelimiter, nStart) - nStart);
}

std::string Body(const std::string& strRequest)
{
    // Everything after the first blank line, which ends the HTTP headers.
    return strRequest.substr(strRequest.find("\r\n\r\n") + 4);
}

// A connection without a proxy, as the environment says (TLS or plain HTTP).
tagServerSettings Direct()
{
    // Empty proxy settings, so the upload connects straight to the target; BREVANTO_CONNECT_TO can
    // then redirect it to a test server.
    return MakeServerSettings(tagProxySettings{});
}

} // namespace

TEST(ReportUploadTest, TextsAreCapturedAsUtf8CutBetweenCharacters)
{
    struct Case
    {
        const char* pszName;
        std::wstring strText;
        std::string strUtf8;
    } cases[] = {
        {"empty", L"", ""},
        {"ASCII", L"me@example.org", "me@example.org"},
        {"outside ASCII", L"пользователь@почта.рф",
         "\xD0\xBF\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xB7\xD0\xBE\xD0\xB2\xD0\xB0"
         "\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C@\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82"
         "\xD0\xB0.\xD1\x80\xD1\x84"},
        {"at most 511 characters", std::wstring(600, L'a'), std::string(511, 'a')},
        // 300 two-byte letters are 600 bytes: 256 of them fill the 512 bytes exactly.
        {"two-byte letters past 512 bytes", std::wstring(300, L'Ж'),
         [] {
             std::string s;
             for (int i = 0; i < 256; ++i)
                 s += "\xD0\x96";
             return s;
         }()},
        // Three-byte signs: 170 fit (510 bytes); the 171st would be cut inside.
        {"three-byte signs past 512 bytes", std::wstring(200, L'€'),
         [] {
             std::string s;
             for (int i = 0; i < 170; ++i)
                 s += "\xE2\x82\xAC";
             return s;
         }()},
        {"a four-byte sign at the edge", std::wstring(509, L'x') + L"\U0001F600", std::string(509, 'x')},
        {"runs to the first zero", std::wstring(L"ab\0cd", 5), "ab"},
    };
    // Each case pins where the cut falls: never inside a multibyte character, and never past the
    // first zero character. The case name is printed on failure.
    for (const Case& c : cases)
        EXPECT_EQ(CaptureUtf8(c.strText), c.strUtf8) << c.pszName;
}

TEST(ReportUploadTest, RequestIsByteExact)
{
    // Only "LOG" appears in the expected body, because the literal ends at its first zero byte on
    // the way in. The binary check below therefore builds its data with an explicit length.
    const std::string strRequest = BuildReportRequest("brevanto.games", "me@x.org", "",
                                                      "LOG\0\x01"
                                                      "Z",
                                                      "DMP");
    const std::string strBody = "------7da4e3340546d83mfj5\r\n"
                                "Content-Disposition: form-data; name=\"project_id\"\r\n"
                                "\r\n"
                                "81\r\n"
                                "------7da4e3340546d83mfj5\r\n"
                                "Content-Disposition: form-data; name=\"email\"\r\n"
                                "\r\n"
                                "me@x.org\r\n"
                                "------7da4e3340546d83mfj5\r\n"
                                "Content-Disposition: form-data; name=\"log\"\r\n"
                                "Content-Type: application/octet-stream\r\n"
                                "\r\n"
                                "LOG\r\n"
                                "------7da4e3340546d83mfj5\r\n"
                                "Content-Disposition: form-data; name=\"description\"\r\n"
                                "\r\n"
                                "\r\n"
                                "------7da4e3340546d83mfj5\r\n"
                                "Content-Disposition: form-data; name=\"dump\"\r\n"
                                "Content-Type: application/octet-stream\r\n"
                                "\r\n"
                                "DMP\r\n"
                                "------7da4e3340546d83mfj5--\r\n";
    // Content-Length is the exact size of the body above. Host comes from the first argument, and
    // an empty description still gets its own empty part.
    const std::string strHead = "POST /cgi-bin/error_reporting.pl HTTP/1.1\r\n"
                                "Accept: */*\r\n"
                                "Content-Type: multipart/form-data; boundary=----7da4e3340546d83mfj5\r\n"
                                "User-Agent: Brevanto Games Launcher\r\n"
                                "Host: brevanto.games\r\n"
                                "Content-Length: " +
                                std::to_string(strBody.size()) +
                                "\r\n"
                                "Cache-Control: no-cache\r\n"
                                "\r\n";
    EXPECT_EQ(strRequest, strHead + strBody);

    // Binary parts go as they are, zero bytes included.
    const std::string strPacked("\x00\r\n\xff", 4);
    std::string strBinary = BuildReportRequest("h", "", "", strPacked, strPacked);
    EXPECT_EQ(Field(strBinary, "log"), strPacked);
    EXPECT_EQ(Field(strBinary, "dump"), strPacked);
}

// Compared with == and not EXPECT_EQ, so a failure prints the two sizes rather than two 12 MiB
// strings.
TEST(ReportUploadTest, EveryByteReachesTheServer)
{
    RecordingServer server;
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
    std::string strBig(12 * 1024 * 1024, '\0');
    // The byte pattern changes from byte to byte, so a lost, repeated or reordered chunk alters
    // the content.
    for (size_t i = 0; i < strBig.size(); ++i)
        strBig[i] = static_cast<char>(i * 7919 >> 3);
    const std::string strRequest = BuildReportRequest("brevanto.games", "", "", strBig, "dump");
    ASSERT_TRUE(PostReportRequest(Direct(), strRequest));
    ASSERT_TRUE(testing_support::WaitUntil([&] { return server.Received().size() == 1; }));
    EXPECT_TRUE(server.Received()[0] == strRequest)
        << server.Received()[0].size() << " of " << strRequest.size();
}

// Over TLS the report reaches only a server whose certificate names the host: it carries the
// user's log and memory.
TEST(ReportUploadTest, GoesOverTlsOnlyToTheNamedServer)
{
    // Takes BREVANTO_PLAIN_HTTP out of effect so the upload uses TLS, and points the trust store
    // at the test CA. Only server.pem names the host, so stranger.pem must fail the handshake and
    // deliver nothing.
    ScopedEnv tls("BREVANTO_PLAIN_HTTP", "", true);
    ScopedEnv caFile("BREVANTO_CA_FILE", testing_support::TlsTestServer::CaFile());
    const std::string strRequest = BuildReportRequest("brevanto.games", "me@x.org", "", "log", "dump");
    for (const char* pszCertificate : {"server.pem", "stranger.pem"}) {
        SCOPED_TRACE(pszCertificate);
        testing_support::TlsTestServer server(pszCertificate);
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
        const bool bTrusted = std::string(pszCertificate) == "server.pem";
        EXPECT_EQ(PostReportRequest(Direct(), strRequest), bTrusted);
        if (bTrusted) {
            ASSERT_TRUE(testing_support::WaitUntil([&] { return server.Requests().size() == 1; }));
            // rfind at position 0 checks that what the server kept is a leading part of the
            // request, starting from its first byte.
            EXPECT_EQ(strRequest.rfind(server.Requests()[0], 0), 0u) << "the request, from its first byte";
        } else {
            EXPECT_TRUE(server.Requests().empty());
        }
    }
}

// In plain HTTP a proxy is sent the request itself, with the absolute URI in its request line.
TEST(ReportUploadTest, PlainHttpGoesToTheProxyWithTheAbsoluteUri)
{
    // The proxy is a RecordingServer reached through the proxy's host name. ReportTarget makes the
    // request line carry the absolute URI, and the proxy must receive that request unchanged.
    ScopedEnv host("BREVANTO_SERVER_HOST", "", true);
    RecordingServer proxy;
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", proxy.ConnectTo("proxy.lan:3128"));
    const tagServerSettings settings = MakeServerSettings(tagProxySettings{1, L"proxy.lan", 3128});
    const std::string strRequest =
        BuildReportRequest("brevanto.games", "", "", "log", "dump", ReportTarget(settings));
    ASSERT_TRUE(PostReportRequest(settings, strRequest));
    ASSERT_TRUE(testing_support::WaitUntil([&] { return proxy.Received().size() == 1; }));
    EXPECT_EQ(proxy.Received()[0], strRequest);
    EXPECT_EQ(strRequest.rfind("POST http://brevanto.games/cgi-bin/error_reporting.pl HTTP/1.1\r\n", 0), 0u);
}

// A server that refuses, answers garbage, or takes the connection and never reads: the upload
// ends with a result, in bounded time, and leaves no thread behind.
TEST(ReportUploadTest, ServersThatMisbehaveEndTheUpload)
{
    // A 64 MiB request cannot fit in the socket buffers, so the Garbage and Stall servers make the
    // sender meet a closed or stalled peer while it is still writing.
    const std::string strLarge = BuildReportRequest("h", "", "", std::string(64 * 1024 * 1024, 'x'), "");
    {
        // Port 1 on loopback, where nothing is expected to listen, so the connection is refused.
        // Any request text does here.
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", "www.brevanto.games:80:127.0.0.1:1");
        EXPECT_FALSE(PostReportRequest(Direct(), "POST"));
    }
    {
        RecordingServer garbage(RecordingServer::Mode::Garbage);
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", garbage.ConnectTo());
        EXPECT_FALSE(PostReportRequest(Direct(), strLarge));
    }
    {
        RecordingServer stall(RecordingServer::Mode::Stall);
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", stall.ConnectTo());
        EXPECT_FALSE(PostReportRequest(Direct(), strLarge));
    }
}

namespace {

// Supplies the dialog's launcher folder and version. The version shows up in ext.log, and the game
// list stays empty.
class FolderSource : public CReportSource
{
public:
    explicit FolderSource(const std::string& strDir) : m_strDir(platform::FromUtf8(strDir)) {}
    std::wstring GetLauncherDir() const override { return m_strDir; }
    std::wstring GetVersion() const override { return L"1.2.3.4"; }
    CGameArray& GetGames() override { return m_games; }

private:
    std::wstring m_strDir;
    CGameArray m_games;
};

// The dialog, driven as a user would: once it is up, the texts are typed and a button pressed.
// While the report is on its way it notes what the buttons show.
class DrivenExceptionDlg : public ExceptionDlg
{
public:
    DrivenExceptionDlg(CReportSource& source, std::wstring strTypedEmail, uint32_t nButton)
        : ExceptionDlg(source), m_strEmail(std::move(strTypedEmail)), m_nButton(nButton)
    {
    }

    // Written by OnNote on the dialog's thread and read only after DoModal returns.
    std::wstring strSendText, strDontSendText;
    bool bSendEnabled = true;
    // Atomic because the cancel test's user thread reads it to post the click.
    std::atomic<platform::HWND> hShown{0};

protected:
    // The base runs first so the controls exist. The click is posted before the note, so the note
    // is handled after the click handler has changed the buttons.
    bool OnInitDialog() override
    {
        ExceptionDlg::OnInitDialog();
        hShown = GetSafeHwnd();
        editEmail.SetWindowText(m_strEmail);
        editDescription.SetWindowText(L"clicked Play");
        // The tests pass 3 to press Send and IDCANCEL to press Don't send.
        PostMessage(platform::WM_COMMAND, platform::MakeWParam(m_nButton, platform::BN_CLICKED));
        PostMessage(kNoteButtons);
        return true;
    }
    const platform::MessageMap& GetMessageMap() const override
    {
        // Chained to the base map, so every message the dialog already handles still reaches it.
        static const platform::MessageMap map(
            &ExceptionDlg::GetMessageMap(), {platform::OnMessage(kNoteButtons, &DrivenExceptionDlg::OnNote)});
        return map;
    }

private:
    // In the WM_APP range, so it cannot clash with system messages.
    static constexpr platform::UINT kNoteButtons = platform::WM_APP + 0x50;
    platform::LRESULT OnNote(platform::WPARAM, platform::LPARAM)
    {
        strSendText = btnSend.GetWindowText();
        strDontSendText = btnDontSend.GetWindowText();
        bSendEnabled = btnSend.IsWindowEnabled();
        return 0;
    }

    std::wstring m_strEmail;
    uint32_t m_nButton;
};

// Members are built in order: the folder before the variables that use its path, and the server
// before the mapping that uses its port. They are destroyed in reverse, so the variables are
// restored before the server stops.
class ExceptionDlgTest : public testing_support::HeadlessWindowTest
{
protected:
    TempDir m_dir;
    RecordingServer m_server;
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_dir / "registry.db"};
    ScopedEnv m_connectTo{"BREVANTO_CONNECT_TO", m_server.ConnectTo()};
    FolderSource m_source{m_dir.Path()};
};

} // namespace

// DoModal returns 0 when the sending thread closes the dialog. The buttons are read while sending,
// and strEmail holds the typed address as UTF-8.
TEST_F(ExceptionDlgTest, SendPostsThePackedReportAndTheThreadClosesTheDialog)
{
    testing_support::WriteFile(m_dir / "launcher.dmp", std::string("MDMP") + std::string(300000, '\x07'));
    testing_support::WriteFile(m_dir / "Exception.log", "BEGIN SESSION: x\r\n");
    DrivenExceptionDlg dlg(m_source, L"jürgen@example.de", 3);
    EXPECT_EQ(dlg.DoModal(), 0);
    EXPECT_EQ(dlg.strSendText, L"Sending...");
    EXPECT_FALSE(dlg.bSendEnabled);
    EXPECT_EQ(dlg.strDontSendText, L"Cancel");
    EXPECT_EQ(dlg.strEmail, "j\xC3\xBCrgen@example.de");

    // Both files travel zlib-packed. The log part is the ext.log the dialog wrote, including the
    // version from FolderSource.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return m_server.Received().size() == 1; }));
    const std::string strRequest = m_server.Received()[0];
    EXPECT_EQ(strRequest.find("Content-Length: " + std::to_string(Body(strRequest).size()) + "\r\n") !=
                  std::string::npos,
              true);
    EXPECT_EQ(Field(strRequest, "email"), "j\xC3\xBCrgen@example.de");
    EXPECT_EQ(Field(strRequest, "description"), "clicked Play");
    EXPECT_EQ(Unpack(Field(strRequest, "dump")), ReadFile(m_dir / "launcher.dmp"));
    EXPECT_EQ(Unpack(Field(strRequest, "log")), ReadFile(m_dir / "ext.log"));
    EXPECT_NE(ReadFile(m_dir / "ext.log").find("Launcher version: 1.2.3.4\r\n"), std::string::npos);
}

// Without launcher.dmp, Send still writes ext.log. The pump gives a late upload time to show up
// before the empty check.
TEST_F(ExceptionDlgTest, SendWithoutADumpWritesTheReportLogAndSendsNothing)
{
    DrivenExceptionDlg dlg(m_source, L"", 3);
    EXPECT_EQ(dlg.DoModal(), 0);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "ext.log"));
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(m_server.Received().empty());
}

// Don't send returns IDCANCEL at once and starts no sending thread, so ext.log is never written.
TEST_F(ExceptionDlgTest, DontSendClosesAtOnceAndWritesNothing)
{
    testing_support::WriteFile(m_dir / "launcher.dmp", "MDMP");
    DrivenExceptionDlg dlg(m_source, L"", platform::IDCANCEL);
    EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
    EXPECT_FALSE(dlg.hSendThread);
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "ext.log"));
    EXPECT_TRUE(m_server.Received().empty());
}

// Cancel while the report is on its way: the connection is reset before the rest is sent (the
// server, which stopped reading after the first bytes, never gets the whole report), and once the
// dialog is gone so is the connection.
TEST_F(ExceptionDlgTest, CancelWhileSendingCutsTheReportOff)
{
    // A dump that does not pack: the report is far larger than what the system queues for sending.
    std::string strDump(8 * 1024 * 1024, '\0');
    // A linear congruential generator. Its top byte varies enough that zlib can barely shrink the
    // dump.
    uint32_t nSeed = 1;
    for (char& c : strDump) {
        nSeed = nSeed * 1664525u + 1013904223u;
        c = static_cast<char>(nSeed >> 24);
    }
    testing_support::WriteFile(m_dir / "launcher.dmp", strDump);
    // Declared after the fixture's mapping, so this mapping is the one in effect and the fixture's
    // returns when it goes out of scope.
    RecordingServer gated(RecordingServer::Mode::Gated);
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", gated.ConnectTo());
    {
        DrivenExceptionDlg dlg(m_source, L"", 3);
        // Cancels only once the server has read something, so the click lands while the sending
        // thread is blocked mid-request.
        std::thread user([&] {
            testing_support::WaitUntil([&] { return gated.BytesSoFar() > 0; });
            platform::PostMessage(dlg.hShown, platform::WM_COMMAND,
                                  platform::MakeWParam(platform::IDCANCEL, platform::BN_CLICKED));
        });
        EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
        user.join();
        // The sending thread has ended and been released by the time DoModal returns.
        EXPECT_FALSE(dlg.hSendThread);
    }
    // Opened only after the dialog is gone. The server then drains what was queued and hits the
    // closed connection, recording less than the dump alone.
    gated.OpenGate();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return gated.Received().size() == 1; }));
    EXPECT_GT(gated.Received()[0].size(), 0u);
    EXPECT_LT(gated.Received()[0].size(), strDump.size()) << "the whole report arrived";
}

// With the user's proxy (here https_proxy, as the store's would be) the report goes through a
// CONNECT tunnel, TLS inside, and reaches the publisher's server whole.
TEST_F(ExceptionDlgTest, SendGoesThroughTheProxyTunnel)
{
    testing_support::WriteFile(m_dir / "launcher.dmp", std::string("MDMP") + std::string(300000, '\x05'));
    TempDir root;
    // Upload over TLS, trusting the test CA, with no host override. Clearing no_proxy and NO_PROXY
    // lets https_proxy apply.
    ScopedEnv tls("BREVANTO_PLAIN_HTTP", "", true);
    ScopedEnv caFile("BREVANTO_CA_FILE", testing_support::TlsTestServer::CaFile());
    ScopedEnv host("BREVANTO_SERVER_HOST", "", true);
    ScopedEnv noProxy("no_proxy", "", true);
    ScopedEnv noProxyUpper("NO_PROXY", "", true);
    ScopedEnv httpsProxy("https_proxy", "proxy.lan:3128");
    testing_support::BrevantoServerProcess server(root.Path(), 0, true);
    ASSERT_TRUE(server.IsRunning());
    // Answers CONNECT with the given status line, then relays the bytes to the server process.
    testing_support::TunnelProxy proxy(server.GetPort(), "HTTP/1.0 200 Connection established\r\n\r\n");
    // Only the proxy leads to the server: a direct connection finds nothing.
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", "proxy.lan:3128:127.0.0.1:" + std::to_string(proxy.GetPort()) +
                                                   ",www.brevanto.games:443:127.0.0.1:1");

    DrivenExceptionDlg dlg(m_source, L"me@example.org", 3);
    EXPECT_EQ(dlg.DoModal(), 0);
    // The tunnel is asked for where the server's port 443 is mapped, as for downloads; the stand-in
    // proxy leads to the server whatever it is asked.
    EXPECT_EQ(proxy.Heads(), std::vector<std::string>{"CONNECT 127.0.0.1:1 HTTP/1.0\r\n"
                                                      "Host: 127.0.0.1:1\r\n"
                                                      "User-Agent: Brevanto Game Launcher\r\n\r\n"});
    std::string strReport;
    // The error_code form yields no entries while the reports folder does not exist yet. Names
    // starting with a dot are skipped.
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(root / "reports", error))
            if (entry.path().filename().string()[0] != '.')
                strReport = entry.path().string();
        return !strReport.empty();
    }));
    // The server stores the dump unpacked, so it must match the original file byte for byte.
    EXPECT_EQ(ReadFile(strReport + "/launcher.dmp"), ReadFile(m_dir / "launcher.dmp"));
    EXPECT_EQ(ReadFile(strReport + "/email.txt"), "me@example.org");
}
