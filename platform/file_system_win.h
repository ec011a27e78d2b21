// File operations on paths of any length. Paths are UTF-8 text, so that a
// name the ANSI code page can't show exactly is still the file system's own
// (ANSI text is converted once where it enters: platform/code_page.h); each
// call converts them to the system's wide form, and one
// of 248 characters or more (past what folder calls accept) goes to the
// system as an extended "\\?\" path, so that the journal's own files work
// inside an installation folder at the longest length the program accepts.
// Each answers success as a bool and leaves the system's last-error code.
//
// By concern, as each caller needs it:
//   platform/file_names_win.h      names and paths, identity, where an object really is
//   platform/file_moves_win.h      attributes, renames, links, removals
//   platform/file_data_win.h       copies, reads, writes and flushes
//   platform/folder_listing_win.h  folder listings
#pragma once

#include "platform/file_data_win.h"
#include "platform/file_moves_win.h"
#include "platform/file_names_win.h"
#include "platform/folder_listing_win.h"
