// A file's data: copies forced to the disk, reads, the journal's and the
// log's writes, and the flushes of files, folders and volumes. Paths are
// UTF-8 (platform/file_names_win.h) but for a log's, which is ANSI.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/handles_win.h"

namespace platform {

// Copies `source` to the new file `target` (failing when one exists) and
// forces the copy's data to the disk before answering. The copy gets the
// source's attributes less read-only, hidden and system, and its last-write
// time. A copy that fails is deleted. `chunk`, when given, sees every chunk
// of data after it is written, and once more with no data (null, 0) when the
// whole file is written, before the copy is made final; answering false
// abandons the copy (the callback sets the last error). A caller on the
// user-interface thread serves its windows there, so chunks are small and
// the data is flushed as it goes (no single flush waits on a whole large
// file); a caller that checks what it copies hashes the very bytes written.
using ChunkFunction = std::function<bool(const char* data, unsigned long size)>;

// With `kept`, the copy is made with access to rename it too and handed
// over open in `kept` (RenameOpenFile): no one else can open it before it
// takes its place, and that rename needs no open of its own.
bool CopyFileDurably(const std::string& source, const std::string& target,
                     const ChunkFunction& chunk = nullptr, KernelHandle* kept = nullptr);

// Reads the whole file at `path` once, front to back, handing each chunk to
// `chunk` (never with size 0); false when the file can't be read or `chunk`
// answers false (which sets the last error then).
bool ReadFileInChunks(const std::string& path, const ChunkFunction& chunk);

// The size of the file at `path`.
bool GetFileSizeAt(const std::string& path, unsigned long long& size);

// Creates a new file for writing (failing when it exists); others may read it.
KernelHandle CreateNewFileAt(const std::string& path);

// Reads a whole file of at most `limit` bytes (ERROR_FILE_TOO_LARGE, nothing
// read, when it holds more), however many reads the system takes to give
// it all.
bool ReadWholeFileAt(const std::string& path, std::string& bytes, unsigned long limit);

// Writes all of `size` bytes; false on a short write (ERROR_DISK_FULL when
// the system reported none).
bool WriteAll(const KernelHandle& file, const void* data, unsigned long size);

// Forces what was written out to the disk.
bool FlushToDisk(const KernelHandle& file);

// Forces the folder at `path` out to the disk: names created, renamed or
// deleted in it since then survive a power loss. The folder is opened with
// write access (which FlushFileBuffers requires, and a folder handle only
// gets with backup semantics); a file system that refuses to flush a folder
// answers false with its code (ERROR_ACCESS_DENIED, ERROR_INVALID_FUNCTION).
bool FlushFolderToDisk(const std::string& path);

// The name of the file system of the volume that holds `path` ("NTFS",
// "ReFS", "FAT32", "exFAT" ...).
bool FileSystemNameOf(const std::string& path, std::string& name);

// Forces the whole volume that holds `path` out to the disk: every file
// system flushes a volume, but only for an administrator.
bool FlushVolumeOf(const std::string& path);

// Opens or creates `path` (ANSI: a log's path, as the command line and the
// installation give it) for writing without truncating it; others may read
// it but not write it while it is open.
KernelHandle OpenForAppending(const char* path);

// As OpenForAppending, for a file that must lie inside the folder whose
// final path is `folderFinalPath`: a file there is opened only when it
// really lies inside and has no other name (no link takes the write
// elsewhere; else ERROR_CANT_ACCESS_FILE), made a plain file first when it
// was read-only, and a new one is only created where no name is (a link
// that leads nowhere is never followed to make a file).
KernelHandle OpenForAppendingInside(const char* path, const std::string& folderFinalPath);

}  // namespace platform
