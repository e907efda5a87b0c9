#pragma once

// A display driver that hands every call to another one. Decorators derive from it and override
// only what they watch or change (the pointer of injected input, beeps, cursors), for tests and
// review tools that run on a real driver.
//
// Thread rules: those of the driver it forwards to.

#include "platform/window/DisplayDriver.h"

#include <memory>
#include <utility>
#include <vector>

namespace platform {

class ForwardingDisplay : public DisplayDriver
{
public:
    explicit ForwardingDisplay(std::unique_ptr<DisplayDriver> pInner) : m_pInner(std::move(pInner)) {}

    NativeWindowId CreateNativeWindow(const std::wstring& strTitle, const Rect& rcScreen,
                                      bool bFramed) override
    {
        return m_pInner->CreateNativeWindow(strTitle, rcScreen, bFramed);
    }
    void DestroyNativeWindow(NativeWindowId nWindow) override { m_pInner->DestroyNativeWindow(nWindow); }
    void SetBounds(NativeWindowId nWindow, const Rect& rcScreen) override
    {
        m_pInner->SetBounds(nWindow, rcScreen);
    }
    void SetTitle(NativeWindowId nWindow, const std::wstring& strTitle) override
    {
        m_pInner->SetTitle(nWindow, strTitle);
    }
    void Show(NativeWindowId nWindow, bool bShow, bool bActivate) override
    {
        m_pInner->Show(nWindow, bShow, bActivate);
    }
    void Minimize(NativeWindowId nWindow) override { m_pInner->Minimize(nWindow); }
    void Restore(NativeWindowId nWindow) override { m_pInner->Restore(nWindow); }
    void SetShape(NativeWindowId nWindow, const Region* pRegion) override
    {
        m_pInner->SetShape(nWindow, pRegion);
    }
    void SetIcon(NativeWindowId nWindow, const Image* pIcon) override { m_pInner->SetIcon(nWindow, pIcon); }
    void Present(NativeWindowId nWindow, const Surface& surface, const Rect& rcDirty) override
    {
        m_pInner->Present(nWindow, surface, rcDirty);
    }
    void SetCursor(CursorKind nCursor) override { m_pInner->SetCursor(nCursor); }
    Point GetCursorPos() override { return m_pInner->GetCursorPos(); }
    Size GetScreenSize() override { return m_pInner->GetScreenSize(); }
    void Beep() override { m_pInner->Beep(); }
    void PollEvents(std::vector<InputEvent>& events) override { m_pInner->PollEvents(events); }
    int GetEventFd() override { return m_pInner->GetEventFd(); }

private:
    std::unique_ptr<DisplayDriver> m_pInner;
};

} // namespace platform
