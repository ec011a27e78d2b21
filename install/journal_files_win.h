// The journal's file operations on the real file system: I/O only. What
// follows a copy's bytes (the seal's check, the progress bar) is told of
// them through a CopyObserver.
#pragma once

#include <string>

#include "install/copies_ahead_win.h"
#include "install/copy_observer.h"
#include "install/journal_files.h"
#include "platform/file_system_win.h"
#include "platform/handles_win.h"

class WindowsJournalFiles : public JournalFiles {
public:
    // `observer`, when given, is told of every copy and each of its chunks.
    explicit WindowsJournalFiles(CopyObserver* observer = nullptr) : observer_(observer) {}
    Kind Probe(const std::string& path) override;
    bool CreateJournalFolder(const std::string& path) override;
    bool RemoveFolder(const std::string& path) override;
    bool CreateRecord(const std::string& path) override;
    bool AppendRecord(const std::string& text) override;
    void CloseRecord() override;
    bool CreateMark(const std::string& path) override;
    bool ReadAll(const std::string& path, std::string& text) override;
    bool Move(const std::string& from, const std::string& to) override;
    bool Link(const std::string& existing, const std::string& link) override;
    bool Replace(const std::string& from, const std::string& to) override;
    bool TakeFolderAccess(const std::string& path) override;
    bool CanReplace(const std::string& path) override;
    bool LookToReplace(const std::string& path, Kind& kind, std::string* finalPath) override;
    bool SameFile(const std::string& a, const std::string& b, bool& same) override;
    bool Copy(const std::string& from, const std::string& to) override;
    void StartCopy(const std::string& from, const std::string& to) override;
    bool FinishCopy(const std::string& to, bool& makeAgain) override;
    void AwaitCopy(const std::string& to) override;
    void AbandonCopies() override;
    bool Remove(const std::string& path) override;
    bool FlushFolder(const std::string& folder) override;
    bool KeepsNameOrder(const std::string& folder) override;
    bool SpelledName(const std::string& path, std::string& name) override;
    bool List(const std::string& folder, std::vector<std::string>& names) override;
    bool ListFilesEndingIn(const std::string& folder, const std::string& suffix,
                           std::vector<std::string>& names) override;
    bool FinalPath(const std::string& path, std::string& finalPath) override;
    bool HoldFolder(const std::string& path, std::string& finalPath) override;
    void ReleaseFolders() override;
    uint64_t NowMs() override;
    void Pause(unsigned long ms) override;
    bool IsReadOnly(const std::string& path, bool& readOnly) override;
    void ProgramsHolding(const std::string& path, std::vector<std::string>& programs) override;
    bool RemoveAtRestart(const std::string& path) override;
    bool RemovalAsked(const std::string& folder) override;
    bool Utf8FromAnsi(const std::string& ansi, std::string& utf8) override;
    unsigned long LastError() override;
    void SetLastError(unsigned long code) override;

private:
    // A handle kept from one call for the next, which then needs no open of
    // its own (under Wine each open is a round trip to its server): the
    // file a step looked at (LookToReplace without a final path) for its
    // second name (Link), and the copy just made (FinishCopy) for its rename
    // into place (Replace or Move). Any other call lets both go first (a
    // copy made at its turn too: the look would be as old as the copy), so
    // that the program never finds a name held against itself. Meanwhile no
    // other program can open either without sharing its deletion.
    struct KeptOpen {
        std::string path;
        platform::KernelHandle handle;
    };
    void LetGo();
    static void LetGo(KeptOpen& kept);
    // The handle kept for `path` in `kept`, taken from it; an invalid one
    // when it was kept for another (which is let go all the same).
    static platform::KernelHandle Take(KeptOpen& kept, const std::string& path);
    // The copy made at `from`, for its rename; the look lets go first (the
    // file the rename replaces is not held open by the program itself).
    platform::KernelHandle TakeCopyMade(const std::string& from);

    // Tells the observer what the copies ahead wrote since it was last told,
    // which also serves whoever shows the progress. Keeps the last error.
    void Serve();

    KeptOpen lookedAt_, made_;
    platform::KernelHandle record_;
    // The folders the run writes in, held until it ends.
    std::vector<platform::KernelHandle> heldFolders_;
    CopyObserver* observer_;
    // Last: its threads end before anything they use goes.
    CopiesAhead ahead_;
};
