// The journal's own folder on the disk, as a run writes it and the next run
// finds it: which of the journal folder names it is, its record, the steps'
// files and sub-folders, the record retired once a run is over, and the
// folder removed. What a run and the recovery of an earlier one share of a
// journal's files, so that neither calls into the other. Pure logic, over
// JournalFiles.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "install/held_file_waits.h"
#include "install/journal_files.h"
#include "install/journal_flushes.h"
#include "install/rollback_listener.h"

class JournalFolder {
public:
    // `installationFolder` with its trailing backslash. Names journal folder
    // number 0 until Use says otherwise. `listener`, when given, hears of
    // what a removal leaves until the next start.
    JournalFolder(JournalFiles& files, JournalFlushes& flushes, HeldFileWaits& waits,
                  RollbackListener* listener, const std::string& installationFolder);
    JournalFolder(const JournalFolder&) = delete;
    JournalFolder& operator=(const JournalFolder&) = delete;

    // The path of journal folder number `number`, without a trailing backslash.
    std::string PathOf(unsigned number) const;
    // From now on the journal is folder number `number`.
    void Use(unsigned number);
    unsigned Number() const { return number_; }
    // With its trailing backslash.
    const std::string& Path() const { return path_; }
    // Without it: the folder as a file system call names it.
    std::string Named() const { return path_.substr(0, path_.size() - 1); }
    std::string RecordPath() const;
    // Step `index`'s file of kind `suffix` (journal_names::kNewSuffix ...).
    std::string StepFile(unsigned index, const char* suffix) const;
    // Makes the sub-folder step `index`'s files go in, once per run.
    bool MakeStepFolder(unsigned index);
    // The steps' sub-folders are not known to be there any more (a new run,
    // or another journal looked at).
    void ForgetStepFolders() { stepFolders_.clear(); }

    // Creates the record, kept open for the run's appends.
    bool CreateRecord();
    // Closes the record, when this run has it open.
    void CloseRecord();
    // Takes the record's name away for good once the run is over: renamed
    // to a name no recovery reads, then deleted. A delete alone would only
    // be pending while another program holds the record sharing delete (a
    // scanner, the indexer), and the name would stay on the disk until it
    // let go: a power loss then would bring the record back.
    bool RetireRecord();
    // Removes what is left of a journal whose record is gone. Best effort: a
    // file that stays behind holds no step, and the next run removes it;
    // what another program holds is asked to go at the next start. Only
    // folders that `isOwn` answers true for are emptied (never a link put
    // in the journal's place, or in it). `left`, when given, names the
    // first thing that stayed (the reason in LastError).
    bool Remove(const std::function<bool(const std::string&)>& isOwn, std::string* left = nullptr);

private:
    JournalFiles& files_;
    JournalFlushes& flushes_;
    HeldFileWaits& waits_;
    RollbackListener* listener_;
    std::string installationFolder_;
    unsigned number_ = 0;
    std::string path_;
    std::vector<bool> stepFolders_;  // sub-folders made by this run
    bool recordOpen_ = false;
};
