/*
 * Both functions turn a UTF-8 path into the wide form SystemPath gives and run a FindFirstFileW
 * search on it. ListFolder walks every match with FindNextFileW and converts each name back to
 * UTF-8. NameAsSpelled keeps only the first match, which for a name without wildcards is that
 * entry as its folder holds it. FindHandle closes each search on return.
 */
#include "platform/folder_listing_win.h"

#include "platform/code_page.h"
#include "platform/file_names_win.h"
#include "platform/path_rules.h"

#include <cwchar>

namespace platform {

bool ListFolder(const std::string& folder, const char* pattern, bool foldersToo,
                std::vector<std::string>& names) {
    std::wstring wide;
    // A null predicate is enough here: no byte of a multi-byte UTF-8 character is a backslash.
    if (!SystemPath(JoinName(folder, pattern, nullptr), wide)) return false;
    WIN32_FIND_DATAW data;
    FindHandle search(::FindFirstFileW(wide.c_str(), &data));
    if (!search.IsValid()) {
        DWORD code = ::GetLastError();
        // Nothing matching is an answer, not a failure.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) return true;
        return false;
    }
    do {
        if (!foldersToo && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0)
            continue;
        std::string name;
        if (!Utf8FromWide(data.cFileName, name)) return false;
        names.push_back(name);
    } while (::FindNextFileW(search.Get(), &data));
    // FindNextFileW also returns false on a read error, so only ERROR_NO_MORE_FILES means the
    // listing is complete; names pushed before a failure stay in `names`.
    if (::GetLastError() != ERROR_NO_MORE_FILES) return false;
    return true;
}

bool NameAsSpelled(const std::string& path, std::string& name) {
    // A wildcard would match other names: such a name is never a file's.
    if (path.find_first_of("*?") != std::string::npos) {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::wstring wide;
    if (!SystemPath(path, wide)) return false;
    WIN32_FIND_DATAW data;
    FindHandle search(::FindFirstFileW(wide.c_str(), &data));
    return search.IsValid() && Utf8FromWide(data.cFileName, name);
}

}  // namespace platform
