// Who holds a file, as far as Windows can tell: the Restart Manager, which
// Windows Installer asks for its files-in-use dialog. Its answer is a hint
// for the log, never proof that nobody holds the file (Wine's names no one).
#pragma once

#include <string>
#include <vector>

namespace platform {

// The programs that hold `path` open ("name (process id)"), as the Restart
// Manager reports them; false, with nothing added, where it can't tell.
bool ProgramsHoldingFile(const std::string& path, std::vector<std::string>& programs);

}  // namespace platform
