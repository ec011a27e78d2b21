#include "platform/restart_removal_win.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/file_system_win.h"

namespace platform {

namespace {

// A path as the list spells it ("\??\C:\x") or as the wide calls take it
// ("\\?\C:\x"), without its prefix, in lower case, without a trailing
// backslash: so that both compare.
std::wstring Comparable(const std::wstring& path) {
    std::wstring text = path;
    if (text.compare(0, 4, L"\\??\\") == 0 || text.compare(0, 4, L"\\\\?\\") == 0) text.erase(0, 4);
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    while (text.size() > 3 && text.back() == L'\\') text.pop_back();
    return text;
}

}  // namespace

bool RemoveAtNextStart(const std::string& path) {
    std::wstring wide;
    return SystemPath(path, wide) &&
           ::MoveFileExW(wide.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool RemovalAskedUnder(const std::string& folder) {
    LastErrorKeeper keep;
    // Where the list can't be read, the answer is yes: a name wrongly taken
    // for free could have a later run's kept files removed at the start.
    std::wstring wide;
    if (!SystemPath(folder, wide)) return true;
    // As the system records a path: full, with its separators made one.
    std::wstring full(MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        DWORD length =
            ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
        if (length == 0) return true;
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.assign(length + 1, L'\0');
    }
    const std::wstring key = Comparable(full);
    const wchar_t* kSessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    const wchar_t* kPending = L"PendingFileRenameOperations";
    std::vector<wchar_t> list;
    DWORD bytes = 0;
    for (int tries = 0;; ++tries) {
        bytes = 0;
        LSTATUS status = ::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPending,
                                        RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &bytes);
        if (status == ERROR_FILE_NOT_FOUND) return false;  // nothing asked at all
        if (status != ERROR_SUCCESS || tries == 3) return true;
        // Two wide nulls more than the value, so the walk below always ends.
        list.assign(bytes / sizeof(wchar_t) + 2, L'\0');
        status = ::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPending, RRF_RT_REG_MULTI_SZ,
                                nullptr, list.data(), &bytes);
        if (status == ERROR_SUCCESS) break;
        if (status == ERROR_FILE_NOT_FOUND) return false;
        // ERROR_MORE_DATA: another installer added to the list meanwhile.
        if (status != ERROR_MORE_DATA) return true;
    }
    // Pairs of names, what and where to; a removal's "where to" is an empty
    // string, so empty strings lie in the middle of the list and only its
    // size tells where it ends. Both names of a pair count.
    const size_t end = std::min(list.size() - 2, static_cast<size_t>(bytes / sizeof(wchar_t)));
    for (size_t at = 0; at < end;) {
        std::wstring entry(&list[at]);
        at += entry.size() + 1;
        if (entry.empty()) continue;
        std::wstring path = Comparable(entry);
        if (path == key || (path.size() > key.size() && path.compare(0, key.size(), key) == 0 &&
                            path[key.size()] == L'\\'))
            return true;
    }
    return false;
}

}  // namespace platform
