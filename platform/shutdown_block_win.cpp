#include "platform/shutdown_block_win.h"

#include "platform/handles_win.h"

namespace platform {

bool BlockShutdownWithReason(HWND window, const std::string& reason) {
    int length = ::MultiByteToWideChar(CP_ACP, 0, reason.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? static_cast<size_t>(length) : 1, L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_ACP, 0, reason.c_str(), -1, &wide[0], length);
    // An empty reason is refused by the system: the shutdown screen then
    // shows the window's own title.
    if (wide.c_str()[0] == L'\0') wide = L" ";
    return ::ShutdownBlockReasonCreate(window, wide.c_str()) != FALSE;
}

void AllowShutdown(HWND window) {
    LastErrorKeeper keep;
    ::ShutdownBlockReasonDestroy(window);
}

}  // namespace platform
