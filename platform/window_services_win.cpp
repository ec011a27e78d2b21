/*
 * Thin wrappers over the system's message box, foreground window, common controls, icon and dpi
 * calls, plus a window timer. WindowDpi feeds FitDialogIcons, which loads the program's icon at 32
 * pixels scaled to the dialog's dpi, puts it into every static icon control, and then hands the
 * handle to the caller's IconHandle. WindowTimer records its window and id only after SetTimer
 * succeeds, so Stop and the destructor kill only a timer that was actually set.
 */
#include "platform/window_services_win.h"

#include <commctrl.h>

#include <utility>

#include "platform/handles_win.h"
#include "platform/system_library_win.h"

namespace platform {

int ShowMessageBox(HWND owner, const char* text, const char* caption, unsigned flags) {
    return ::MessageBoxA(owner, text, caption, flags);
}

HWND ForegroundWindow() { return ::GetForegroundWindow(); }

void InitCommonControlsLibrary() {
    // The manifest binds version 6 side by side; loading it by name finds that one.
    auto init =
        SystemFunction<decltype(&::InitCommonControls)>("comctl32.dll", "InitCommonControls");
    if (init != nullptr) init();
}

HICON LoadProgramIcon(int id) {
    return ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
}

unsigned WindowDpi(HWND window) {
    // Windows 10 tells each window's own dpi; earlier systems have one.
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // Looked up once per process; the cast through void* turns the FARPROC into the function type,
    // and the result is null where user32 lacks the export.
    static const auto forWindow = reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    if (forWindow != nullptr) {
        UINT dpi = forWindow(window);
        // A zero answer (for example, for a window that is not valid) falls through to the
        // device-context reading below.
        if (dpi != 0) return dpi;
    }
    HDC context = ::GetDC(window);
    int dpi = context != nullptr ? ::GetDeviceCaps(context, LOGPIXELSX) : 0;
    if (context != nullptr) ::ReleaseDC(window, context);
    // 96 stands in when no device context could be had or it reported no dpi.
    return dpi > 0 ? static_cast<unsigned>(dpi) : 96;
}

void FitDialogIcons(HWND dialog, int id, IconHandle& icon) {
    // Worked example: at 144 dpi, MulDiv(32, 144, 96) gives 48 pixels; at 96 dpi it stays 32.
    int pixels = ::MulDiv(32, static_cast<int>(WindowDpi(dialog)), 96);
    IconHandle fitted(static_cast<HICON>(::LoadImageA(
        ::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_ICON, pixels, pixels, 0)));
    // When the load fails, the controls and `icon` keep what they had.
    if (!fitted.IsValid()) return;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        // Sixteen characters hold "Static" and its null; a longer class name is cut short and so
        // never matches.
        char className[16] = "";
        ::GetClassNameA(child, className, sizeof className);
        LONG style = ::GetWindowLongA(child, GWL_STYLE);
        if (lstrcmpiA(className, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
            // The control keeps its place and size: its icon is drawn to fit.
            RECT place;
            ::GetWindowRect(child, &place);
            ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
            ::SendMessageA(child, STM_SETICON, reinterpret_cast<WPARAM>(fitted.Get()), 0);
            ::SetWindowPos(child, nullptr, place.left, place.top, place.right - place.left,
                           place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // The handle moves to `icon` only after every control shows it, so it lives on past this
    // function for the dialog.
    icon = std::move(fitted);
}

bool WindowTimer::Start(HWND window, UINT_PTR id, unsigned ms) {
    // Any earlier timer of this object is killed first, so a failed SetTimer leaves it with no
    // timer at all.
    Stop();
    if (::SetTimer(window, id, ms, nullptr) == 0) return false;
    window_ = window;
    id_ = id;
    return true;
}

void WindowTimer::Stop() {
    // A null window means nothing is set, so calling Stop twice, or from the destructor after
    // Stop, does nothing.
    if (window_ == nullptr) return;
    // The last error is kept, so Start still reports SetTimer's reason after calling Stop.
    LastErrorKeeper keep;
    // (Gone with its window already, when that went first.)
    ::KillTimer(window_, id_);
    window_ = nullptr;
}

}  // namespace platform
