/*
 * Implements code_page.h on Windows with MultiByteToWideChar and WideCharToMultiByte. Each
 * conversion first calls with no output buffer to learn the length, then converts into a buffer of
 * that size. The strict flags make bytes that are no valid text, or characters without an exact
 * form, fail rather than be replaced. ANSI reaches UTF-8 through UTF-16.
 */
#include "platform/code_page.h"

#include <windows.h>

#include <string>

namespace platform {

bool IsAnsiLeadByte(unsigned char c) { return ::IsDBCSLeadByte(c) != FALSE; }

bool ModulePathFitsAnsiCodePage() {
    // 32768 wide characters is the longest extended path. A result that fills the buffer was cut
    // short, and 0 is a failure.
    std::wstring wide(32768, L'\0');
    DWORD length = ::GetModuleFileNameW(nullptr, &wide[0], static_cast<DWORD>(wide.size()));
    if (length == 0 || length >= wide.size()) return false;
    BOOL usedDefault = FALSE;
    // A call with no output buffer only measures. usedDefault reports any character with no ANSI
    // form, and WC_NO_BEST_FIT_CHARS keeps a look-alike substitute from counting as a fit.
    int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(),
                                     static_cast<int>(length), nullptr, 0, nullptr, &usedDefault);
    if (size <= 0) return false;
    if (usedDefault) {
        ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    return true;
}

bool Utf8FromAnsi(const std::string& ansi, std::string& utf8) {
    std::wstring wide;
    // Empty input skips the API, which rejects zero-length input; an empty result converts to
    // empty UTF-8.
    if (!ansi.empty()) {
        int length = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(),
                                           static_cast<int>(ansi.size()), nullptr, 0);
        if (length <= 0) return false;
        wide.assign(static_cast<size_t>(length), L'\0');
        ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(),
                              static_cast<int>(ansi.size()), &wide[0], length);
    }
    return Utf8FromWide(wide, utf8);
}

bool WideFromUtf8(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    if (utf8.empty()) return true;
    int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.assign(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                          static_cast<int>(utf8.size()), &wide[0], length);
    return true;
}

bool Utf8FromWide(const std::wstring& wide, std::string& utf8) {
    utf8.clear();
    if (wide.empty()) return true;
    int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                       static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return false;
    utf8.assign(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                          static_cast<int>(wide.size()), &utf8[0], length, nullptr, nullptr);
    return true;
}

std::string AnsiForDisplay(const std::string& utf8) {
    // Restored on return, so formatting a path while reporting a failure leaves GetLastError as
    // the caller set it.
    DWORD kept = ::GetLastError();
    std::wstring wide;
    std::string ansi;
    bool exact = WideFromUtf8(utf8, wide);
    if (!exact) {
        // Not UTF-8 at all: shown as the bytes it is.
        ansi = utf8;
    } else if (!wide.empty()) {
        BOOL usedDefault = FALSE;
        int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                           static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                           &usedDefault);
        if (length > 0) {
            ansi.assign(static_cast<size_t>(length), '\0');
            ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                  static_cast<int>(wide.size()), &ansi[0], length, nullptr,
                                  &usedDefault);
        }
        // Exact only when the code page holds every character. Empty UTF-8 stays exact and yields
        // "" with no mark.
        exact = length > 0 && !usedDefault;
    }
    if (!exact) ansi += kInexactNameMark;
    ::SetLastError(kept);
    return ansi;
}

}  // namespace platform
