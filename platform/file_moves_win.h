// Attributes, and the changes of names: folders made and removed, files
// removed, renamed and given second names, and whether a file could be
// renamed or deleted now. Paths are UTF-8 (platform/file_names_win.h).
#pragma once

#include <windows.h>

#include <string>

#include "platform/handles_win.h"

namespace platform {

// The file's attributes; false (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND
// among others) when nothing can be found there.
bool GetFileAttributesAt(const std::string& path, unsigned long& attributes);

bool SetFileAttributesAt(const std::string& path, unsigned long attributes);

// The same for an open file (opened with write access to its attributes).
bool SetAttributesOf(const KernelHandle& file, unsigned long attributes);

// Opens the existing file (or link itself) at `path` to read and change its
// attributes only; others may do anything with it meanwhile.
KernelHandle OpenForAttributes(const std::string& path);

bool GetAttributesOf(const KernelHandle& file, unsigned long& attributes);

bool CreateFolderAt(const std::string& path);

bool RemoveFolderAt(const std::string& path);

bool RemoveFileAt(const std::string& path);

// Renames a file or folder on one volume; fails when `target` exists.
bool MoveTo(const std::string& source, const std::string& target);

// Renames `source` over an existing `target` in one step.
bool MoveReplacing(const std::string& source, const std::string& target);

// True when the file could be deleted or renamed now: no other handle
// denies it (otherwise false with ERROR_SHARING_VIOLATION or the like).
bool CanReplaceFileAt(const std::string& path);

// Opens the existing file or folder at `path` (its links followed) as
// CanReplaceFileAt does, with access to its attributes too: one open that
// tells what is there, where it really is (FinalPathOf) and that nothing
// holds it against being renamed or deleted now.
KernelHandle OpenToReplace(const std::string& path);

// Gives the file at `existing` a second name, `link` (same volume).
bool CreateHardLinkAt(const std::string& link, const std::string& existing);

// Opens the existing file at `path` (never a folder: that fails with
// ERROR_ACCESS_DENIED) as a step that replaces it needs it: to delete or
// rename it and read its attributes, every kind of sharing; a link itself
// where `linkItself`, else what it leads to. It fails as CanReplaceFileAt
// does when another handle denies that; while it is open, no one else can
// open the file without sharing its deletion.
KernelHandle OpenFileToReplace(const std::string& path, bool linkItself);

// What CreateHardLinkAt and MoveTo or MoveReplacing do once they have
// opened the file by its name, done through a handle already open on it:
// the second name `link` for the file open as `file`, and the new name
// `target` for one opened with DELETE access (replacing a file there when
// `replace`). The names are taken as the calls by name take them.
bool LinkOpenFile(const KernelHandle& file, const std::string& link);
bool RenameOpenFile(const KernelHandle& file, const std::string& target, bool replace);

}  // namespace platform
