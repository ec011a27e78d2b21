// Names and paths on the disk: a path (UTF-8, as the program holds every
// path on the disk) as the wide calls take it, the same path or file told
// apart, and where an object really is once every link is followed.
#pragma once

#include <windows.h>

#include <string>

#include "platform/handles_win.h"

namespace platform {

// `path` as the wide calls take it, for the platform layer's other calls on
// paths: an extended path from 248 characters on. False
// (ERROR_NO_UNICODE_TRANSLATION or the system's code) when it can't be
// converted.
bool SystemPath(const std::string& path, std::wstring& wide);

// True for the codes that say nothing is at a path: no such file, or no
// such folder on its way there.
bool IsNotFoundCode(unsigned long code);

// Where the existing file or folder at `path` really is: its full path once
// every link on the way (symbolic links, junctions, mount points) is
// followed, as the system spells it (with its drive letter where the
// volume has one), in UTF-8. One object always gives the same text.
bool FinalPathAt(const std::string& path, std::string& finalPath);

// FinalPathAt of an open handle.
bool FinalPathOf(const KernelHandle& handle, std::string& finalPath);

// Opens the existing folder at `path` so that, while the handle is open,
// nobody can rename or delete it (and so put a link in its place); others
// may still read it and create files in it.
KernelHandle OpenFolderHeld(const std::string& path);

// True when `a` and `b` spell the same path once made full (case aside).
bool SamePathText(const std::string& a, const std::string& b);

// True when `a` and `b` are names of one existing file (another spelling, a
// short name, a second link).
bool SameExistingFile(const std::string& a, const std::string& b);

// Whether `a` and `b` are names of one file (`same`); false when either
// can't be looked at.
bool AreSameFile(const std::string& a, const std::string& b, bool& same);

}  // namespace platform
