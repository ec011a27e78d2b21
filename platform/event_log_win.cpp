/*
 * Writes entries to the Windows event log. OpenEventSource registers a source by name on the local
 * machine into an EventSource holder. ReportEventEntry turns each ANSI string into UTF-16 and
 * passes them all as the insertion strings of one ReportEventW call, using that holder's handle.
 */
#include "platform/event_log_win.h"

namespace platform {

namespace {

// The text in UTF-16, as ReportEventW takes it; false when it can't be.
bool Widened(const std::string& text, std::wstring& wide) {
    // Unlike Utf8FromAnsi, this passes no MB_ERR_INVALID_CHARS flag.
    wide.clear();
    if (text.empty()) return true;
    int length =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<size_t>(length));
    // True only when the second call fills exactly the measured length.
    return ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                 length) == length;
}

}  // namespace

bool OpenEventSource(const wchar_t* name, EventSource& source) {
    source.Reset(::RegisterEventSourceW(nullptr, name));
    return source.IsValid();
}

bool ReportEventEntry(const EventSource& source, WORD type, DWORD eventId,
                      const std::vector<std::string>& strings) {
    // `wide` is sized once and never grows, so each c_str pointer stays valid until ReportEventW
    // reads it.
    std::vector<std::wstring> wide(strings.size());
    std::vector<LPCWSTR> pointers;
    for (size_t i = 0; i < strings.size(); ++i) {
        // A single string that can't be converted drops the whole entry.
        if (!Widened(strings[i], wide[i])) return false;
        pointers.push_back(wide[i].c_str());
    }
    // Category 0, no user SID and no raw data; with no strings the array pointer is null.
    return ::ReportEventW(source.Get(), type, 0, eventId, nullptr,
                          static_cast<WORD>(pointers.size()), 0,
                          pointers.empty() ? nullptr : pointers.data(), nullptr) != FALSE;
}

}  // namespace platform
