#pragma once

// The "Application error" dialog (template 205): asks whether an error report may be sent, with
// an optional e-mail address and a description. "Send" starts the sending thread, which writes
// the report log, packs it and the minidump with zlib, posts them, and closes the dialog itself.
//
//   state    | Send button           | Don't send button | left by
//   ---------+-----------------------+-------------------+--------------------------------------
//   Asking   | "Send", enabled       | "Don't send"      | Send -> Sending; Don't send, Esc or
//            |                       |                   | the close box -> closed (IDCANCEL)
//   Sending  | "Sending...", disabled| "Cancel"          | thread done or failed -> closed (0);
//            |                       |                   | Cancel -> closed (IDCANCEL), the
//            |                       |                   | thread runs on by itself
//
// Thread rules: the dialog lives on the window thread. The sending thread works on copies of
// everything it needs and reaches the dialog only by posting WM_REPORT_DONE to its handle, which
// is dropped when the dialog is gone.

#include "diagnostics/SystemReport.h"
#include "platform/image/Image.h"
#include "platform/thread/Thread.h"
#include "platform/window/Dialog.h"
#include "platform/window/StockControls.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CReportSource;

// What the sending thread needs, copied on the window thread when "Send" is pressed.
struct tagReportJob
{
    tagReportContents contents;
    std::string strEmail;       // UTF-8
    std::string strDescription; // UTF-8
    std::string strHost;        // the server host's bare domain: the Host header
    std::string strWwwHost;     // the host connected to
    platform::HWND hDialog = 0; // told when the thread is done
};

// The sending thread's work. Returns 0 when the report went out, 1 when nothing (or not all of
// it) was sent.
uint32_t SendReportThread(const tagReportJob& job);

class ExceptionDlg : public platform::Dialog
{
public:
    static constexpr uint32_t kIdEmail = 1037;
    static constexpr uint32_t kIdDescription = 1038;
    static constexpr uint32_t kIdSend = 3;
    static constexpr uint32_t kIdDontSend = platform::IDCANCEL;
    // Posted by the sending thread when it is done; the dialog closes with 0.
    static constexpr platform::UINT WM_REPORT_DONE = platform::WM_APP + 0x41;

    explicit ExceptionDlg(CReportSource& source, platform::Window* pParent = nullptr);
    ~ExceptionDlg() override;

    platform::EditControl editEmail;
    platform::EditControl editDescription;
    std::string strEmail;
    std::string strDescription;
    std::unique_ptr<platform::Thread> hSendThread;
    platform::PushButton btnSend;
    platform::PushButton btnDontSend;

    void OnSend();
    void OnDontSend();

    // Ends the open dialog as "Don't send" does (a termination request). Any thread.
    static void RequestClose();

protected:
    bool OnInitDialog() override;
    void OnCancel() override { OnDontSend(); }
    const platform::MessageMap& GetMessageMap() const override;

private:
    platform::LRESULT OnReportDone(platform::WPARAM, platform::LPARAM);

    CReportSource& m_source;
    platform::Image m_imgIcon;
    static std::atomic<platform::HWND> s_hOpenDialog;
};
