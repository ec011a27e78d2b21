#include "platform/restart_removal_win.h"

#include <windows.h>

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
    if (text.compare(0, 4, L"\\??\\") == 0 || text.compare(0, 4, L"\\\\?\\") == 0)
        text.erase(0, 4);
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
    std::wstring wide;
    if (!SystemPath(folder, wide)) return false;
    const std::wstring key = Comparable(wide);
    DWORD bytes = 0;
    const wchar_t* kSessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    const wchar_t* kPending = L"PendingFileRenameOperations";
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPending, RRF_RT_REG_MULTI_SZ, nullptr,
                       nullptr, &bytes) != ERROR_SUCCESS ||
        bytes == 0)
        return false;
    // Two wide nulls more than the value, so the walk below always ends.
    std::vector<wchar_t> list(bytes / sizeof(wchar_t) + 2, L'\0');
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPending, RRF_RT_REG_MULTI_SZ, nullptr,
                       list.data(), &bytes) != ERROR_SUCCESS)
        return false;
    // Pairs of names (what, and where to: empty for a removal); both count.
    for (size_t at = 0; at < list.size() && list[at] != L'\0';) {
        std::wstring entry(&list[at]);
        at += entry.size() + 1;
        std::wstring path = Comparable(entry);
        if (path == key || (path.size() > key.size() && path.compare(0, key.size(), key) == 0 &&
                            path[key.size()] == L'\\'))
            return true;
    }
    return false;
}

}  // namespace platform
