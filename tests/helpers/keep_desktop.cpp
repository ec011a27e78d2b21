// Keeps Wine's desktop process up while the end-to-end suites run: one hidden
// window and a message loop, until it is ended. Without it, each program
// start waits about a second for the desktop to come and go.
//   keep_desktop [READY_FILE]
// READY_FILE is made once the window (and so the desktop) exists: whoever
// starts the keeper waits for it, since a desktop that a test's program
// started instead keeps that test's output pipes open for as long as the
// keeper keeps the desktop up.
#include <windows.h>

#include <string>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "RIZezuvuKeepDesktop";
    if (!::RegisterClassA(&windowClass)) return 1;
    HWND window = ::CreateWindowExA(0, windowClass.lpszClassName, "", WS_OVERLAPPED, 0, 0, 1, 1,
                                    nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    std::string readyFile = commandLine != nullptr ? commandLine : "";
    if (readyFile.size() >= 2 && readyFile.front() == '"' && readyFile.back() == '"')
        readyFile = readyFile.substr(1, readyFile.size() - 2);
    if (!readyFile.empty()) {
        HANDLE ready = ::CreateFileA(readyFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready == INVALID_HANDLE_VALUE) return 1;
        ::CloseHandle(ready);
    }
    MSG message;
    while (::GetMessageA(&message, nullptr, 0, 0) > 0) ::DispatchMessageA(&message);
    return 0;
}
