#include "platform/file_moves_win.h"

#include "platform/file_names_win.h"

namespace platform {

bool GetFileAttributesAt(const std::string& path, unsigned long& attributes) {
    std::wstring wide;
    if (!SystemPath(path, wide)) return false;
    DWORD found = ::GetFileAttributesW(wide.c_str());
    if (found == INVALID_FILE_ATTRIBUTES) return false;
    attributes = found;
    return true;
}

bool SetFileAttributesAt(const std::string& path, unsigned long attributes) {
    std::wstring wide;
    return SystemPath(path, wide) && ::SetFileAttributesW(wide.c_str(), attributes) != FALSE;
}

bool SetAttributesOf(const KernelHandle& file, unsigned long attributes) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes;
    return ::SetFileInformationByHandle(file.Get(), FileBasicInfo, &basic, sizeof basic) != FALSE;
}

KernelHandle OpenForAttributes(const std::string& path) {
    std::wstring wide;
    if (!SystemPath(path, wide)) return KernelHandle();
    return KernelHandle(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
}

bool GetAttributesOf(const KernelHandle& file, unsigned long& attributes) {
    FILE_BASIC_INFO basic = {};
    if (!::GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &basic, sizeof basic))
        return false;
    attributes = basic.FileAttributes;
    return true;
}

bool CreateFolderAt(const std::string& path) {
    std::wstring wide;
    return SystemPath(path, wide) && ::CreateDirectoryW(wide.c_str(), nullptr) != FALSE;
}

bool RemoveFolderAt(const std::string& path) {
    std::wstring wide;
    return SystemPath(path, wide) && ::RemoveDirectoryW(wide.c_str()) != FALSE;
}

bool RemoveFileAt(const std::string& path) {
    std::wstring wide;
    return SystemPath(path, wide) && ::DeleteFileW(wide.c_str()) != FALSE;
}

bool MoveTo(const std::string& source, const std::string& target) {
    std::wstring from, to;
    return SystemPath(source, from) && SystemPath(target, to) &&
           ::MoveFileExW(from.c_str(), to.c_str(), 0) != FALSE;
}

bool MoveReplacing(const std::string& source, const std::string& target) {
    std::wstring from, to;
    return SystemPath(source, from) && SystemPath(target, to) &&
           ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool CreateHardLinkAt(const std::string& link, const std::string& existing) {
    std::wstring linkPath, existingPath;
    return SystemPath(link, linkPath) && SystemPath(existing, existingPath) &&
           ::CreateHardLinkW(linkPath.c_str(), existingPath.c_str(), nullptr) != FALSE;
}

bool CanReplaceFileAt(const std::string& path) { return OpenToReplace(path).IsValid(); }

KernelHandle OpenToReplace(const std::string& path) {
    std::wstring wide;
    if (!SystemPath(path, wide)) return KernelHandle();
    // Every kind of sharing: only a handle that denies deleting fails it.
    // (A folder opens too, rather than fail as if something held it.)
    return KernelHandle(::CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace platform
