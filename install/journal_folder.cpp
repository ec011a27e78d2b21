#include "install/journal_folder.h"

#include <utility>

#include "install/journal_names.h"

JournalFolder::JournalFolder(JournalFiles& files, JournalFlushes& flushes, HeldFileWaits& waits,
                             RollbackListener* listener, const std::string& installationFolder)
    : files_(files),
      flushes_(flushes),
      waits_(waits),
      listener_(listener),
      installationFolder_(installationFolder),
      path_(PathOf(0) + "\\") {}

std::string JournalFolder::PathOf(unsigned number) const {
    return JournalFolderPath(installationFolder_, number);
}

void JournalFolder::Use(unsigned number) {
    number_ = number;
    path_ = PathOf(number) + "\\";
}

std::string JournalFolder::RecordPath() const { return path_ + journal_names::kRecordName; }

std::string JournalFolder::StepFile(unsigned index, const char* suffix) const {
    return StepFilePath(path_, index, suffix);
}

bool JournalFolder::MakeStepFolder(unsigned index) {
    unsigned bucket = (index - 1) / journal_names::kStepsPerFolder;
    if (bucket < stepFolders_.size() && stepFolders_[bucket]) return true;
    std::string folder = StepFolderPath(path_, index);
    if (files_.Probe(folder) == JournalFiles::Kind::Missing) {
        if (!files_.CreateJournalFolder(folder)) return false;
        flushes_.Changed(folder);
    }
    if (bucket >= stepFolders_.size()) stepFolders_.resize(bucket + 1, false);
    stepFolders_[bucket] = true;
    return true;
}

bool JournalFolder::CreateRecord() {
    if (!files_.CreateRecord(RecordPath())) return false;
    flushes_.Changed(RecordPath());
    recordOpen_ = true;
    return true;
}

void JournalFolder::CloseRecord() {
    if (!recordOpen_) return;
    files_.CloseRecord();
    recordOpen_ = false;
}

bool JournalFolder::RetireRecord() {
    const std::string record = RecordPath();
    const std::string retired = path_ + journal_names::kRetiredRecordName;
    switch (files_.Probe(record)) {
        case JournalFiles::Kind::Missing:
            return true;
        case JournalFiles::Kind::Unknown:
            return false;
        default:
            break;
    }
    // (One left by an earlier retirement whose removal another program held.)
    if (!files_.Remove(retired)) return false;
    if (!waits_.Waiting(record, [&]() { return files_.Move(record, retired); })) return false;
    flushes_.Changed(record);
    flushes_.Changed(retired);
    // Best effort: a retired record holds no step; what stays goes with the
    // journal's folder.
    LastErrorKept kept(files_);
    files_.Remove(retired);
    return true;
}

bool JournalFolder::Remove(const std::function<bool(const std::string&)>& isOwn,
                           std::string* left) {
    std::string folder = Named();
    std::vector<std::string> names;
    std::string firstLeft;
    unsigned long firstCode = 0;
    std::vector<std::pair<std::string, unsigned long>> leftBehind;
    // (A link in the journal's place, or in it, is never asked to go at
    // the next start: what it leads to is not the journal's.)
    auto stays = [&](const std::string& path, bool removeAtRestart = true) {
        if (removeAtRestart) leftBehind.emplace_back(path, files_.LastError());
        if (firstLeft.empty()) {
            firstLeft = path;
            firstCode = files_.LastError();
        }
    };
    // Only the journal's own folders are emptied: not one that was put in
    // its place, nor a link inside it.
    const bool own = isOwn(folder);
    if (!own) {
        stays(folder, false);
        names.clear();
    } else if (!files_.List(folder, names)) {
        stays(folder);
    }
    for (const std::string& name : names) {
        std::string path = path_ + name;
        if (files_.Probe(path) != JournalFiles::Kind::Folder) {
            if (!files_.Remove(path)) stays(path);
            continue;
        }
        if (!isOwn(path)) {
            stays(path, false);
            continue;
        }
        std::vector<std::string> kept;
        if (!files_.List(path, kept)) stays(path);
        for (const std::string& file : kept) {
            if (!files_.Remove(path + "\\" + file)) stays(path + "\\" + file);
        }
        if (!files_.RemoveFolder(path)) stays(path);
    }
    if (!files_.RemoveFolder(folder)) stays(folder, own);
    if (firstLeft.empty()) return true;
    // What another program still holds (an old copy it has loaded or keeps
    // open, or one deleted while it holds it, which keeps its name and so
    // its folders) goes when the computer next starts, files before their
    // folders; the next run removes what is still there before that.
    bool asked = files_.RemovalAsked(folder);
    for (const auto& each : leftBehind) {
        bool atRestart = asked || files_.RemoveAtRestart(each.first);
        LastErrorKept kept(files_);
        files_.SetLastError(each.second);
        if (listener_ != nullptr) listener_->LeftUntilRestart(each.first, each.second, atRestart);
    }
    if (left != nullptr) *left = firstLeft;
    files_.SetLastError(firstCode);
    return false;
}
