#include "platform/file_names_win.h"

#include "platform/code_page.h"
#include "platform/error_codes.h"

namespace platform {

namespace {

// Folder calls refuse paths of MAX_PATH - 12 characters or more.
constexpr size_t kLongPathLength = MAX_PATH - 12;

// `path` made full: "." and ".." and the separators resolved, as the
// system does for a path it is given.
bool FullPath(std::wstring& path) {
    DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    std::wstring full(needed, L'\0');
    DWORD written = ::GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
    if (written == 0 || written >= needed) return false;
    full.resize(written);
    path.swap(full);
    return true;
}

}  // namespace

bool SystemPath(const std::string& path, std::wstring& wide) {
    wide.clear();
    std::wstring converted;
    if (!WideFromUtf8(path, converted)) return false;
    if (converted.size() < kLongPathLength) {
        wide.swap(converted);
        return true;
    }
    // An extended path is taken literally: resolve "." and ".." and the
    // separators first, as the system would for a short one.
    std::wstring full = converted;
    if (!FullPath(full)) return false;
    if (full.compare(0, 4, L"\\\\?\\") == 0) {
        wide.swap(full);
    } else if (full.compare(0, 2, L"\\\\") == 0) {
        wide = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        wide = L"\\\\?\\" + full;
    }
    return true;
}

bool IsNotFoundCode(unsigned long code) { return error_code::IsNotFound(code); }

bool SamePathText(const std::string& a, const std::string& b) {
    std::wstring first, second;
    if (!SystemPath(a, first) || !SystemPath(b, second)) return false;
    return FullPath(first) && FullPath(second) &&
           ::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, first.c_str(), -1, second.c_str(),
                            -1) == CSTR_EQUAL;
}

bool AreSameFile(const std::string& a, const std::string& b, bool& same) {
    auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        std::wstring wide;
        if (!SystemPath(path, wide)) return false;
        KernelHandle file(
            ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return file.IsValid() && ::GetFileInformationByHandle(file.Get(), &info);
    };
    BY_HANDLE_FILE_INFORMATION first, second;
    if (!identify(a, first) || !identify(b, second)) return false;
    same = first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
    return true;
}

bool SameExistingFile(const std::string& a, const std::string& b) {
    bool same = false;
    return AreSameFile(a, b, same) && same;
}

bool FinalPathOf(const KernelHandle& handle, std::string& finalPath) {
    // The drive-letter form where there is one (Wine knows no device name
    // for a drive mapped after its server started); the device form for a
    // volume without a letter. The two never share a beginning, so a path
    // on a volume without a letter never passes for one inside a folder on
    // a lettered one.
    std::wstring wide;
    for (DWORD form : {static_cast<DWORD>(VOLUME_NAME_DOS), static_cast<DWORD>(VOLUME_NAME_NT)}) {
        wide.assign(MAX_PATH, L'\0');
        DWORD length = ::GetFinalPathNameByHandleW(handle.Get(), &wide[0],
                                                   static_cast<DWORD>(wide.size()), form);
        if (length >= wide.size()) {
            wide.assign(length + 1, L'\0');
            length = ::GetFinalPathNameByHandleW(handle.Get(), &wide[0],
                                                 static_cast<DWORD>(wide.size()), form);
        }
        if (length != 0 && length < wide.size()) {
            wide.resize(length);
            break;
        }
        wide.clear();
    }
    return !wide.empty() && Utf8FromWide(wide, finalPath);
}

bool FinalPathAt(const std::string& path, std::string& finalPath) {
    std::wstring wide;
    if (!SystemPath(path, wide)) return false;
    // No access to the data: only a look at where it is, in no one's way.
    KernelHandle file(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.IsValid() && FinalPathOf(file, finalPath);
}

KernelHandle OpenFolderHeld(const std::string& path) {
    std::wstring wide;
    if (!SystemPath(path, wide)) return KernelHandle();
    // Without FILE_SHARE_DELETE no one else can open it to rename or delete
    // it. The handle must read the folder to count: one with access to its
    // attributes only takes no part in the sharing check.
    return KernelHandle(::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace platform
