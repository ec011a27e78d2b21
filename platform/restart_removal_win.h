// Removal at the next start of Windows, for what another program still
// holds when the update is done with it: the system records the request
// (PendingFileRenameOperations) and carries it out before programs start.
#pragma once

#include <string>

namespace platform {

// Asks the system to remove the file, or the folder once it is empty, at
// `path` when the computer next starts. The request is only recorded now.
bool RemoveAtNextStart(const std::string& path);

// Whether a removal (or rename) at the next start is recorded for `folder`
// or anything in it, compared as the system records paths (full, with
// single separators, case aside). True also where the list can't be read:
// a name is then never taken for free.
bool RemovalAskedUnder(const std::string& folder);

}  // namespace platform
