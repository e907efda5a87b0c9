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
//            |                       |                   | Cancel, Esc or the close box -> closed
//            |                       |                   | (IDCANCEL), the thread told to stop
//
// A stopped thread resets its connection before the rest of the report goes out, and sends
// nothing after it. The dialog waits for it when it is destroyed, so a process that ends after
// the dialog never leaves the rest of the report queued in the system for sending.
//
// Thread rules: the dialog lives on the window thread. The sending thread works on its own job
// (copies of everything it needs, and the stop flag, which the window thread sets) and reaches
// the dialog only by posting WM_REPORT_DONE to its handle, which is dropped when the dialog is
// gone.

#include "diagnostics/SystemReport.h"
#include "net/SystemProxy.h"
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
    std::string strEmail;           // UTF-8
    std::string strDescription;     // UTF-8
    std::string strHost;            // the server host's bare domain: the Host header
    tagProxySettings proxy;         // the user's proxy, or none
    platform::HWND hDialog = 0;     // told when the thread is done
    std::atomic<bool> bStop{false}; // set by the window thread: Cancel
};

// The sending thread's work. Returns 0 when the report went out, 1 when nothing (or not all of
// it) was sent, a stopped job included.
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
    std::shared_ptr<tagReportJob> m_pJob;
    std::unique_ptr<platform::Thread> m_pStoppedThread; // told to stop by Cancel
    static std::atomic<platform::HWND> s_hOpenDialog;
};
