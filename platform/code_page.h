// The two forms of text the program handles: ANSI, in which the
// configuration, the log, the dialogs and the command line are kept, and
// UTF-8, in which every path on the disk is held once it enters the program
// (a name as the file system holds it, whatever the code page can show).
#pragma once

#include <string>

namespace platform {

// Follows a name in the log when its ANSI form is not exact (a character the
// code page lacks, shown as the conversion gives it): the reader knows that
// the name on the disk is another text.
constexpr char kInexactNameMark[] = " [name not exact in this code page]";

// Tells whether `c` starts a double-byte character of the ANSI code page.
bool IsAnsiLeadByte(unsigned char c);

// True when the running executable's path survives the ANSI code page in
// which the program handles every path; false, with
// ERROR_NO_UNICODE_TRANSLATION, when a character of it has no place there
// (a folder named in another script): nothing beside the program could be
// found by its ANSI name.
bool ModulePathFitsAnsiCodePage();

// ANSI text (the configuration's names, a folder Windows Installer gave) as
// the UTF-8 the paths are held in. False (ERROR_NO_UNICODE_TRANSLATION) for
// bytes that are no text of the code page.
bool Utf8FromAnsi(const std::string& ansi, std::string& utf8);
// UTF-8 as wide text, and back. False (ERROR_NO_UNICODE_TRANSLATION) for
// bytes that are not UTF-8.
bool WideFromUtf8(const std::string& utf8, std::wstring& wide);
bool Utf8FromWide(const std::wstring& wide, std::string& utf8);
// A path held in UTF-8 as the log and the dialogs show it: its exact ANSI
// form, or what the code page makes of it (never a best fit, which would
// name another file) followed by kInexactNameMark.
std::string AnsiForDisplay(const std::string& utf8);

}  // namespace platform
