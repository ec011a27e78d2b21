// Entries in the computer's Application event log: a source opened by name,
// and an entry written through it. Each call answers bool and leaves the
// system's code as the last error.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/handles_win.h"

namespace platform {

// A source opened by RegisterEventSourceW.
struct EventSourceTraits {
    using Value = HANDLE;
    static Value Invalid() { return nullptr; }
    static bool IsValid(Value h) { return h != nullptr; }
    static void Close(Value h) { ::DeregisterEventSource(h); }
};
using EventSource = UniqueResource<EventSourceTraits>;

// Opens the source `name` on this computer. A source that is not registered
// still writes to the Application log, under its own name.
bool OpenEventSource(const wchar_t* name, EventSource& source);

// Writes one entry of `type` (EVENTLOG_INFORMATION_TYPE, _WARNING_TYPE or
// _ERROR_TYPE) and `eventId`, with `strings` (text of the ANSI code page) as
// its insertion strings.
bool ReportEventEntry(const EventSource& source, WORD type, DWORD eventId,
                      const std::vector<std::string>& strings);

}  // namespace platform
