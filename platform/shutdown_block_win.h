// Telling Windows that an update is under way, so that the shutdown screen
// names the program and its reason instead of closing it mid-update.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// Lists `window` with `reason` on the shutdown screen. False where the
// system can't (Wine: not implemented); the window's answer to
// WM_QUERYENDSESSION still asks Windows to wait.
bool BlockShutdownWithReason(HWND window, const std::string& reason);
// Takes the reason back: the session may end again.
void AllowShutdown(HWND window);

}  // namespace platform
