#include "controls/CHyperLink.h"

#include "platform/gdi/Canvas.h"
#include "platform/process/DesktopEntry.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"
#include "platform/window/WindowSystem.h"

#include <cerrno>
#include <memory>
#include <vector>

using namespace platform;

namespace {

// Leaving the link repaints this far below it, where an underline may reach.
constexpr int kUnderlineReach = 10;

// The reason for a failed xdg-open, in the shell's numbers: "no such file" for its code 2,
// "no program for it" for everything else, a missing xdg-open included.
int OpenerResult(const std::optional<uint32_t>& nExitCode)
{
    return nExitCode && *nExitCode == 2 ? CHyperLink::SE_ERR_FNF : CHyperLink::SE_ERR_NOASSOC;
}

// The reason a program could not be started, in the shell's numbers.
int StartErrorResult(int nErrno)
{
    switch (nErrno) {
    case ENOENT:
        return CHyperLink::SE_ERR_FNF;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return CHyperLink::SE_ERR_PNF;
    case EACCES:
    case EPERM:
    case EISDIR:
        return CHyperLink::SE_ERR_ACCESSDENIED;
    case ENOMEM:
    case E2BIG:
        return CHyperLink::SE_ERR_OOM;
    case ENOEXEC:
        return CHyperLink::ERROR_BAD_FORMAT;
    case ETXTBSY:
        return CHyperLink::SE_ERR_SHARE;
    default:
        return CHyperLink::SE_ERR_OUTOFRESOURCES;
    }
}

// "www.example.com/support/" is a web address to the shell, but a file name to xdg-open.
std::wstring WithWebScheme(const std::wstring& strAddress)
{
    if (strAddress.size() > 4 && EqualsNoCase(std::wstring_view(strAddress).substr(0, 4), L"www."))
        return L"http://" + strAddress;
    return strAddress;
}

} // namespace

CHyperLink::CHyperLink()
{
    // A static with SS_NOTIFY reports the second press of a double click apart; it is no click.
    SetWantsDoubleClicks(true);
}

CHyperLink::~CHyperLink()
{
    // Here, while the handlers of this class still answer WM_DESTROY.
    DestroyWindow();
}

const MessageMap& CHyperLink::GetMessageMap() const
{
    static const MessageMap map(&StaticControl::GetMessageMap(),
                                {
                                    OnMessage(WM_CREATE, &CHyperLink::OnCreate),
                                    OnSignal(WM_DESTROY, &CHyperLink::OnDestroy),
                                    OnMouse(WM_MOUSEMOVE, &CHyperLink::OnMouseMove),
                                    OnMessage(WM_MOUSELEAVE, &CHyperLink::OnMouseLeave),
                                    OnMouse(WM_LBUTTONDOWN, &CHyperLink::OnLButtonDown),
                                    OnMouse(WM_LBUTTONDBLCLK, &CHyperLink::OnLButtonDblClk),
                                    platform::OnTimer(&CHyperLink::OnTimer),
                                    platform::OnSetCursor(&CHyperLink::OnSetCursor),
                                });
    return map;
}

LRESULT CHyperLink::OnCreate(WPARAM, LPARAM)
{
    // Clicks are reported.
    ModifyStyle(0, SS_NOTIFY);
    // Target and text stand in for each other.
    if (m_strTarget.empty())
        m_strTarget = GetWindowText();
    if (GetWindowText().empty())
        SetWindowText(m_strTarget);
    // A plain and an underlined copy of the control's font (or the default GUI font).
    const Font* pFont = GetFont() && !GetFont()->IsNull() ? GetFont() : &Font::GetDefault();
    FontDescription desc = pFont->GetDescription();
    desc.bUnderline = false;
    m_fontPlain = Font::Create(desc);
    desc.bUnderline = true;
    m_fontUnderlined = Font::Create(desc);
    FitToText();
    SetLinkCursor();
    SetUnderlineMode(-1);
    // The tooltip, over the whole link.
    m_tipCtrl.AddTool(*this, m_strTarget);
    return 0;
}

void CHyperLink::OnDestroy()
{
    KillTimer(m_nTimerId);
    m_bHot = false;
    m_bPointerInside = false;
}

void CHyperLink::SetTarget(const std::wstring& strAddress, const std::wstring& strTip)
{
    m_strTarget = strAddress;
    if (!IsCreated())
        return;
    FitToText();
    m_tipCtrl.UpdateTipText(*this, strTip);
}

void CHyperLink::SetLinkColors(COLORREF clrLink, COLORREF clrVisited, COLORREF clrHover)
{
    m_clrLink = clrLink;
    m_clrVisited = clrVisited;
    m_clrHover = clrHover == kSystemHover ? kSystemHighlight : clrHover;
    if (IsCreated())
        Invalidate();
}

COLORREF CHyperLink::GetTextColor() const
{
    if (m_bHot)
        return m_clrHover;
    return m_bWasVisited ? m_clrVisited : m_clrLink;
}

const Font* CHyperLink::NormalFont() const
{
    return m_pCustomFont ? m_pCustomFont : &m_fontPlain;
}

void CHyperLink::SetUnderlineMode(int32_t nMode)
{
    if (nMode == m_nUnderlineMode)
        return;
    if (IsCreated()) {
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(nMode == 1 ? &m_fontUnderlined : NormalFont()), 1);
        Invalidate();
    }
    m_nUnderlineMode = nMode;
}

void CHyperLink::MarkVisited(bool bVisited)
{
    m_bWasVisited = bVisited;
    if (IsCreated())
        Invalidate();
}

void CHyperLink::SetLinkCursor()
{
    if (!m_hCursorLink)
        m_hCursorLink = CursorKind::Hand;
}

void CHyperLink::FitToText()
{
    if (!IsCreated() || !m_bFitToText)
        return;
    // The text's extent in the underlined font. Our windows have no frame, so the window's
    // size is the text's.
    const std::wstring& strText = GetWindowText();
    const int nWidth = m_fontUnderlined.GetTextWidth(strText);
    const int nHeight = m_fontUnderlined.IsNull() ? 0 : m_fontUnderlined.GetMetrics().nHeight;
    const Rect rc = GetWindowRectInParent();
    const uint32_t nStyle = GetStyle();
    // The top stays, or the vertical centre.
    int nTop = rc.top;
    if (nStyle & SS_CENTERIMAGE)
        nTop = (rc.top + rc.bottom) / 2 - nHeight / 2;
    // The left edge stays, or the right one, or the horizontal centre.
    int nLeft = rc.left;
    if ((nStyle & 0x3) == SS_CENTER)
        nLeft = (rc.left + rc.right) / 2 - nWidth / 2;
    else if ((nStyle & 0x3) == SS_RIGHT)
        nLeft = rc.right - nWidth;
    MoveWindow(nLeft, nTop, nWidth, nHeight);
}

void CHyperLink::OnDefaultPaint(Canvas& dc)
{
    const uint32_t nStyle = GetStyle();
    unsigned nFormat = (nStyle & SS_CENTERIMAGE) ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK;
    if ((nStyle & 0x3) == SS_CENTER)
        nFormat |= DT_CENTER;
    else if ((nStyle & 0x3) == SS_RIGHT)
        nFormat |= DT_RIGHT;
    if (nStyle & SS_NOPREFIX)
        nFormat |= DT_NOPREFIX;
    dc.SetBkMode(BackgroundMode::Transparent);
    dc.SetTextColor(GetTextColor());
    Rect rc = GetClientRect();
    dc.DrawText(GetWindowText(), rc, nFormat);
}

void CHyperLink::OnMouseMove(UINT, Point pt)
{
    m_bPointerInside = GetClientRect().Contains(pt);
    if (m_bHot)
        return;
    m_bHot = true;
    if (m_nUnderlineMode == -1)
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(&m_fontUnderlined), 0);
    Invalidate(false);
    SetTimer(m_nTimerId, kWatchIntervalMs);
}

LRESULT CHyperLink::OnMouseLeave(WPARAM, LPARAM)
{
    m_bPointerInside = false;
    return 0;
}

void CHyperLink::OnTimer(uintptr_t nIdEvent)
{
    if (nIdEvent != m_nTimerId || m_bPointerInside)
        return;
    m_bHot = false;
    KillTimer(m_nTimerId);
    if (m_nUnderlineMode != 1)
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(NormalFont()), 0);
    // The control's own invalidation stops at its edge; the parent's reaches below it.
    Rect rc = GetWindowRectInParent();
    rc.bottom += kUnderlineReach;
    if (Window* pParent = GetParent())
        pParent->InvalidateRect(&rc, true);
    else
        Invalidate(true);
}

bool CHyperLink::OnSetCursor(HWND, UINT, UINT)
{
    if (!m_hCursorLink)
        return false;
    if (auto pSystem = WindowSystem::Get())
        pSystem->GetDriver().SetCursor(*m_hCursorLink);
    return true;
}

void CHyperLink::OnLButtonDown(UINT, Point pt)
{
    m_bPointerInside = GetClientRect().Contains(pt);
    if (GetStyle() & SS_NOTIFY)
        OnClicked();
}

void CHyperLink::OnLButtonDblClk(UINT, Point pt)
{
    m_bPointerInside = GetClientRect().Contains(pt);
}

void CHyperLink::OnClicked()
{
    m_bHot = false;
    Invalidate(false);
    const int nResult = OpenTarget(m_strTarget, SW_SHOW);
    m_bWasVisited = nResult > 32;
    // The box comes last: its loop may take the window away.
    if (nResult > 32) {
        MarkVisited(true);
        return;
    }
    MessageBeep(MB_ICONEXCLAMATION);
    MessageBox(this, GetOpenErrorText(nResult), GetTopLevel()->GetWindowText(), MB_OK | MB_ICONEXCLAMATION);
}

int CHyperLink::OpenTarget(const std::wstring& strAddress, int)
{
    if (strAddress.empty() || strAddress.front() == L'-')
        return SE_ERR_FNF;
    const std::wstring strUrl = WithWebScheme(strAddress);
    // The desktop's URL opener.
    const std::optional<uint32_t> nOpener = OpenUrlAndWait(strUrl, kOpenerWaitMs);
    if (nOpener && *nOpener == 0)
        return kOpened;
    const int nShellResult = OpenerResult(nOpener);
    // The desktop's program for web pages, as its desktop entry names it.
    const std::wstring strId = QueryDefaultApplication(L"text/html", kOpenerWaitMs);
    if (strId.empty())
        return nShellResult;
    const std::optional<DesktopEntry> entry = DesktopEntry::Find(strId);
    if (!entry)
        return nShellResult;
    // Its command with the address in place of the placeholder, or after it all.
    const std::vector<std::wstring> args = entry->BuildCommand(strUrl);
    if (args.empty())
        return SE_ERR_ASSOCINCOMPLETE;
    // Started as it stands; it runs on by itself.
    int nErrno = 0;
    if (!Process::StartArgs(args, &nErrno))
        return StartErrorResult(nErrno);
    return kOpened;
}

std::wstring CHyperLink::GetOpenErrorText(int nResult)
{
    std::wstring strReason;
    switch (nResult) {
    case SE_ERR_OUTOFRESOURCES:
        strReason = L"The operating system is out\r\nof memory or resources.";
        break;
    case SE_ERR_FNF:
        strReason = L"The specified file was not found.";
        break;
    case SE_ERR_PNF:
        strReason = L"The specified path was not found.";
        break;
    case SE_ERR_ACCESSDENIED:
        strReason = L"The operating system denied\r\naccess to the specified file.";
        break;
    case SE_ERR_OOM:
        strReason = L"There was not enough memory to complete the operation.";
        break;
    case ERROR_BAD_FORMAT:
        strReason = L"The .EXE file is invalid\r\n(non-Win32 .EXE or error in .EXE image).";
        break;
    case SE_ERR_SHARE:
        strReason = L"A sharing violation occurred. ";
        break;
    case SE_ERR_ASSOCINCOMPLETE:
        strReason = L"The filename association is\r\nincomplete or invalid.";
        break;
    case SE_ERR_DDETIMEOUT:
        strReason = L"The DDE transaction could not\r\nbe completed because the request timed out.";
        break;
    case SE_ERR_DDEFAIL:
        strReason = L"The DDE transaction failed.";
        break;
    case SE_ERR_DDEBUSY:
        strReason = L"The DDE transaction could not\r\nbe completed because other DDE transactions\r\n"
                    L"were being processed.";
        break;
    case SE_ERR_NOASSOC:
        strReason = L"There is no application associated\r\nwith the given filename extension.";
        break;
    case SE_ERR_DLLNOTFOUND:
        strReason = L"The specified dynamic-link library was not found.";
        break;
    default:
        strReason = FormatW(L"Unknown Error (%d) occurred.", nResult);
        break;
    }
    return L"Unable to open hyperlink:\r\n\r\n" + strReason;
}
