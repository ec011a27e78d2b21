/*
 * Changes the names and attributes of files and folders, most calls converting their UTF-8 path
 * with SystemPath and answering bool with the system's code left as the last error. The calls by
 * name go straight to the Win32 file functions. LinkOpenFile and RenameOpenFile act on a handle
 * already open, through GiveNameTo, which turns the new name into its NT form and hands it to
 * NtSetInformationFile. OpenToReplace and OpenFileToReplace make the handle such a rename needs:
 * DELETE access with every kind of sharing.
 */
#include "platform/file_moves_win.h"

#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/file_names_win.h"

namespace platform {

namespace {

// A new name for an open file, `path` taken as the calls by name take it
// (its NT form from the system's own conversion). The link and the rename
// classes share one structure: whether to replace, a folder, the name.
bool GiveNameTo(HANDLE file, const std::string& path, FILE_INFORMATION_CLASS kind, bool replace) {
    std::wstring wide;
    if (!SystemPath(path, wide)) return false;
    // Frees the buffer that RtlDosPathNameToNtPathName_U allocates, on every return after it;
    // copying is deleted so that the buffer is freed only once.
    struct NtName {
        UNICODE_STRING text = {};
        NtName() = default;
        NtName(const NtName&) = delete;
        NtName& operator=(const NtName&) = delete;
        ~NtName() {
            if (text.Buffer != nullptr) ::RtlFreeUnicodeString(&text);
        }
    } converted;
    // The conversion answers only yes or no, so its failure is given ERROR_PATH_NOT_FOUND and the
    // caller still has a code.
    if (!::RtlDosPathNameToNtPathName_U(wide.c_str(), &converted.text, nullptr, nullptr)) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const UNICODE_STRING& name = converted.text;
    // The fixed part up to FileName, plus the name with no terminator; UNICODE_STRING lengths
    // count bytes, so a 20-character name adds 40 bytes.
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + name.Length);
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    // No root folder: the converted name is a full NT path, not one relative to an open folder.
    info->RootDirectory = nullptr;
    info->FileNameLength = name.Length;
    std::memcpy(info->FileName, name.Buffer, name.Length);
    IO_STATUS_BLOCK io = {};
    NTSTATUS status =
        ::NtSetInformationFile(file, &io, info, static_cast<ULONG>(buffer.size()), kind);
    // A negative NTSTATUS is an error; success and warnings are zero or above. An error is turned
    // into its Win32 code for the caller.
    if (status < 0) {
        ::SetLastError(::RtlNtStatusToDosError(status));
        return false;
    }
    return true;
}

}  // namespace

bool GetFileAttributesAt(const std::string& path, unsigned long& attributes) {
    std::wstring wide;
    if (!SystemPath(path, wide)) return false;
    // INVALID_FILE_ATTRIBUTES is the only failure answer, so nothing is written to `attributes`
    // then.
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
    // The times are left zero, and a zero time in FILE_BASIC_INFO leaves that time of the file
    // unchanged; only the attributes change.
    return ::SetFileInformationByHandle(file.Get(), FileBasicInfo, &basic, sizeof basic) != FALSE;
}

KernelHandle OpenForAttributes(const std::string& path) {
    std::wstring wide;
    if (!SystemPath(path, wide)) return KernelHandle();
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it leads to.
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
    // With no flags a move neither replaces an existing target nor copies across volumes, so both
    // cases fail.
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

// The handle is closed at once, so the answer holds only for that moment; a later open can still
// be refused.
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

KernelHandle OpenFileToReplace(const std::string& path, bool linkItself) {
    std::wstring wide;
    if (!SystemPath(path, wide)) return KernelHandle();
    return KernelHandle(::CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING,
                                      linkItself ? FILE_FLAG_OPEN_REPARSE_POINT : 0, nullptr));
}

bool LinkOpenFile(const KernelHandle& file, const std::string& link) {
    // A second name never replaces a file already there.
    return GiveNameTo(file.Get(), link, FileLinkInformation, false);
}

bool RenameOpenFile(const KernelHandle& file, const std::string& target, bool replace) {
    return GiveNameTo(file.Get(), target, FileRenameInformation, replace);
}

}  // namespace platform
