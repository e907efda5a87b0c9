#pragma once

// The process-wide slot of a small dialog while it is open (g_pUninstallDlg, g_pUpdateDlg),
// through which message handlers and workers end its modal loop from outside.
//
// An end may come from a worker at any moment, also before the dialog's loop has begun (the
// worker finished while the dialog was being made); it is then kept, and the dialog takes it
// when it starts (PendingEnd). The slot's lock is held while the dialog is ended, so a dialog is
// never ended after the window thread has cleared the slot to delete it.
//
// Thread rules: Set and Get on the window thread; End and PendingEnd from any thread.

#include <mutex>
#include <optional>

template <class TDialog> class COpenDialog
{
public:
    // The dialog that opens now, or null once it has gone; clears an earlier end request.
    void Set(TDialog* pDialog)
    {
        std::lock_guard guard(m_lock);
        m_pDialog = pDialog;
        m_nEndResult.reset();
    }
    TDialog* Get() const
    {
        std::lock_guard guard(m_lock);
        return m_pDialog;
    }
    // Ends the open dialog's modal loop with nResult; false when none is open.
    bool End(int nResult)
    {
        std::lock_guard guard(m_lock);
        if (!m_pDialog)
            return false;
        m_nEndResult = nResult;
        m_pDialog->EndDialog(nResult);
        return true;
    }
    // The result of an end asked for pDialog, if one was.
    std::optional<int> PendingEnd(const TDialog* pDialog) const
    {
        std::lock_guard guard(m_lock);
        return m_pDialog == pDialog ? m_nEndResult : std::nullopt;
    }

private:
    mutable std::mutex m_lock;
    TDialog* m_pDialog = nullptr;
    std::optional<int> m_nEndResult;
};
