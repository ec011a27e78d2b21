// The few file operations the journal needs, answered by the real file
// system (install/journal_files_win.h) or, in the tests, by a fake one that
// fails or crashes at any of them. Pure: the seam between the journal's
// logic and the system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error_codes.h"

// The few file operations the journal needs. Each answers success as a bool
// and leaves the reason for LastError(), with the system's codes.
class JournalFiles {
public:
    enum class Kind { Missing, File, Folder, Unknown };
    // What the journal answers for a write that a link would carry out of
    // the installation folder.
    static constexpr unsigned long kLeadsOutside = error_code::kCantAccessFile;

    virtual ~JournalFiles() = default;
    // What is at `path`; Unknown (with LastError) when that can't be told.
    virtual Kind Probe(const std::string& path) = 0;
    // Creates the journal's folder (or a sub-folder of it): hidden, and
    // open to the administrators and the system only, while the files made
    // in it get what files made in the installation folder get.
    virtual bool CreateJournalFolder(const std::string& path) = 0;
    // Removes a folder that must be empty by now.
    virtual bool RemoveFolder(const std::string& path) = 0;
    // Creates `path` (failing when it exists) and keeps it open for appending.
    virtual bool CreateRecord(const std::string& path) = 0;
    // Appends to the open record and flushes it to the disk.
    virtual bool AppendRecord(const std::string& text) = 0;
    virtual void CloseRecord() = 0;
    // Creates the empty file `path` (failing when it exists): a mark.
    virtual bool CreateMark(const std::string& path) = 0;
    virtual bool ReadAll(const std::string& path, std::string& text) = 0;
    // Renames a file or a folder on one volume; fails when `to` exists.
    // Keeps attributes, times and security.
    virtual bool Move(const std::string& from, const std::string& to) = 0;
    // Gives the file at `existing` a second name, `link` (a hard link);
    // fails on a volume without them.
    virtual bool Link(const std::string& existing, const std::string& link) = 0;
    // Renames the file `from` over the existing file `to`, in one step;
    // fails when `to` is read-only, held open or loaded by another program.
    // The file then has the name as `to` spells it, whatever case the name
    // it replaced had (so the caller spells it as it wants it).
    virtual bool Replace(const std::string& from, const std::string& to) = 0;
    // Gives the new file at `path`, just renamed in from the journal, the
    // access its folder passes on to files (a renamed file keeps the list it
    // was made with, which the journal gives as the installation folder
    // would). Best effort: false leaves that list.
    virtual bool TakeFolderAccess(const std::string& path) = 0;
    // True when nothing holds `path` against being renamed or deleted now.
    virtual bool CanReplace(const std::string& path) = 0;
    // Probe and CanReplace in one look, and FinalPath too where `finalPath`
    // is given: true with `kind` (a file or a folder) when nothing holds
    // what is at `path` against being renamed or deleted now; false as
    // CanReplace is (LastError tells: nothing there, held, or refused).
    virtual bool LookToReplace(const std::string& path, Kind& kind, std::string* finalPath) = 0;
    // True when `a` and `b` are names of one existing file.
    virtual bool SameFile(const std::string& a, const std::string& b, bool& same) = 0;
    // Copies a file to the new name `to` (failing when it exists); the
    // copy's data is on the disk when this answers. The copy has the
    // source's attributes less read-only, hidden and system, and its
    // last-write time. A failed copy leaves nothing at `to`.
    virtual bool Copy(const std::string& from, const std::string& to) = 0;
    // Copies made ahead of their turn, so that their writing and flushing
    // overlap each other and the steps before them (on other threads where
    // the system has them; flushes in flight together cost the disk far less
    // than one after another). StartCopy begins what Copy(from, to) does;
    // FinishCopy(to) waits for it to end: true when the copy is whole at
    // `to`, its data on the disk. False with `makeAgain` when it was not made
    // ahead (not begun, or failed: what it left at `to` may still be there,
    // held for a moment by a scanner that looked at it), for the caller to
    // clear and make at its turn; false without it for a copy never started
    // (LastError tells). A copy started is finished or abandoned before its
    // name is used.
    virtual void StartCopy(const std::string& from, const std::string& to) = 0;
    virtual bool FinishCopy(const std::string& to, bool& makeAgain) = 0;
    // Waits for the copy to `to`, if one is under way, to end, leaving its
    // outcome to FinishCopy; one not begun is left as it is. Only a matter
    // of when the waiting is done: by default none.
    virtual void AwaitCopy(const std::string& to) { (void)to; }
    // Waits for every started copy that was not finished to end; what they
    // made stays where it is (in the journal, which goes with its folder).
    virtual void AbandonCopies() = 0;
    // Deletes the name, clearing read-only first where it must; the file's
    // other names, if any, keep its attributes as they were (and so does
    // this one when the delete fails all the same). True when nothing is
    // there.
    virtual bool Remove(const std::string& path) = 0;
    // Forces the names created, renamed or deleted in `folder` out to the
    // disk: until then a power loss may undo them (a file's own data is
    // forced out by the call that writes it).
    virtual bool FlushFolder(const std::string& folder) = 0;
    // True when the file system that holds `folder` writes name changes to
    // the disk in the order they were made, so that a power loss keeps the
    // older ones of any it keeps (NTFS and ReFS, whose metadata goes through
    // one log); false where nothing orders them (FAT, exFAT), or where that
    // can't be told.
    virtual bool KeepsNameOrder(const std::string& folder) = 0;
    // The name of the existing file at `path` as its folder spells it (its
    // case; its long name for a short one), without the folder.
    virtual bool SpelledName(const std::string& path, std::string& name) = 0;
    // Names of the entries directly in `folder` (no "." or "..").
    virtual bool List(const std::string& folder, std::vector<std::string>& names) = 0;
    // Names of the files (not folders) directly in `folder` whose names end
    // in `suffix` (without regard to case), in the order the system lists
    // them. An empty list when there are none.
    virtual bool ListFilesEndingIn(const std::string& folder, const std::string& suffix,
                                   std::vector<std::string>& names) = 0;
    // Where the existing file or folder at `path` really is: its full path
    // once every link on the way (symbolic links, junctions, mount points)
    // is followed, spelled so that one object always gives the same text.
    virtual bool FinalPath(const std::string& path, std::string& finalPath) = 0;
    // Opens the folder at `path` and keeps it open until ReleaseFolders, so
    // that nobody can rename or delete it (nor put a link in its place)
    // meanwhile; `finalPath` gets FinalPath of the very folder held.
    virtual bool HoldFolder(const std::string& path, std::string& finalPath) = 0;
    virtual void ReleaseFolders() = 0;

    // Other programs' holds. Milliseconds on a clock that only goes forward.
    virtual uint64_t NowMs() = 0;
    // Waits `ms` before a step is tried again; whoever shows the progress
    // is served meanwhile.
    virtual void Pause(unsigned long ms) = 0;
    // Whether the existing file at `path` is read-only.
    virtual bool IsReadOnly(const std::string& path, bool& readOnly) = 0;
    // The programs that the system knows to hold `path` open: none where it
    // can't tell (and often none where it can), so never proof of no hold.
    virtual void ProgramsHolding(const std::string& path, std::vector<std::string>& programs) = 0;
    // Asks the system to remove `path` (a file, or a folder once it is
    // empty) when the computer next starts, in the order asked.
    virtual bool RemoveAtRestart(const std::string& path) = 0;
    // Whether a removal at the next start is asked for `folder` or anything
    // in it: a name that must not be used again until then. True also where
    // that can't be told.
    virtual bool RemovalAsked(const std::string& folder) = 0;
    // ANSI text (an earlier release's record) in UTF-8, as paths are held.
    virtual bool Utf8FromAnsi(const std::string& ansi, std::string& utf8) = 0;
    virtual unsigned long LastError() = 0;
    virtual void SetLastError(unsigned long code) = 0;
};

// Keeps the files' last error across a clean-up step, so that it still
// names the step that failed.
class LastErrorKept {
public:
    explicit LastErrorKept(JournalFiles& files) : files_(files), code_(files.LastError()) {}
    ~LastErrorKept() { files_.SetLastError(code_); }
    LastErrorKept(const LastErrorKept&) = delete;
    LastErrorKept& operator=(const LastErrorKept&) = delete;

private:
    JournalFiles& files_;
    unsigned long code_;
};
