// Folder listings: the names in a folder, and one name as its folder spells
// it, each exactly as the file system holds it (UTF-8).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// The names of the entries directly in `folder` that match `pattern` (a
// wildcard such as "*" or "*.bin"), without "." and "..". `foldersToo`
// false leaves folders out. Nothing matching is an empty list.
bool ListFolder(const std::string& folder, const char* pattern, bool foldersToo,
                std::vector<std::string>& names);

// The name of the existing file or folder at `path` as its folder spells it
// (its case, its long name for a short one), without the folder.
bool NameAsSpelled(const std::string& path, std::string& name);

}  // namespace platform
