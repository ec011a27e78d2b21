#include "install/install_journal.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "install/journal_names.h"
#include "platform/error_codes.h"
#include "platform/text_rules.h"

InstallJournal::InstallJournal(JournalFiles& files, const JournalOwner& owner,
                               RollbackListener* listener, const HoldWaits& waits)
    : files_(files),
      owner_(owner),
      listener_(listener),
      waits_(files, listener, waits),
      flushes_(files),
      folder_(files, flushes_, waits_, listener, owner.folder) {}

InstallJournal::~InstallJournal() {
    files_.AbandonCopies();
    folder_.CloseRecord();
    files_.ReleaseFolders();
}

void InstallJournal::CopyAhead(size_t from) {
    ahead_.StartFrom(from, [this](size_t step, const std::string& source) {
        const unsigned index = lines_[declared_[step]].index;
        // A step folder that can't be made now is tried again at the step's
        // turn, which reports it.
        LastErrorKept kept(files_);
        if (!folder_.MakeStepFolder(index)) return false;
        files_.StartCopy(source, folder_.StepFile(index, journal_names::kNewSuffix));
        return true;
    });
}

bool InstallJournal::MoveToBackup(const std::string& path, unsigned index) {
    if (!folder_.MakeStepFolder(index)) return false;
    const std::string backup = folder_.StepFile(index, journal_names::kOldSuffix);
    // Where nothing orders the writes, the renames of the step before go to
    // the disk before an old file leaves the installation: a cut could
    // otherwise keep this move's half that takes the old name away and lose
    // its kept name, while the step before is left half done too.
    flushes_.Settle();
    if (!Waiting(path, [&]() { return files_.Move(path, backup); })) return false;
    flushes_.Changed(path);
    flushes_.Changed(folder_.StepFile(index, journal_names::kOldSuffix));
    return true;
}

// `path` relative to the installation folder; false (ERROR_INVALID_DATA)
// when it does not lie inside it, or lies in the journal's own folders.
bool InstallJournal::RelativeToBase(const std::string& path, std::string& relative) {
    const std::string& base = owner_.folder;
    if (path.compare(0, base.size(), base) != 0 ||
        !IsContainedRelativePath(path.substr(base.size()), kJournalText) ||
        IsJournalFolderName(path.substr(base.size()), kJournalText)) {
        files_.SetLastError(error_code::kInvalidData);
        return false;
    }
    relative = path.substr(base.size());
    return true;
}

// The folder and its record are created before the first change of a run,
// under the first journal name that is free: a folder that is already there
// belongs to another run and is never reused.
bool InstallJournal::Start() {
    if (started_) return true;
    for (unsigned number = 0; number < journal_names::kFolderNames; ++number) {
        std::string folder = FolderPath(number);
        switch (files_.Probe(folder)) {
            case JournalFiles::Kind::Missing:
                // A name whose removal at the next start is asked for would
                // lose what this run keeps there then.
                if (files_.RemovalAsked(folder)) break;
                flushes_.LookAt(owner_.folder);
                if (!files_.CreateJournalFolder(folder)) return false;
                folder_.Use(number);
                started_ = true;
                flushes_.Changed(folder);
                return folder_.CreateRecord();
            case JournalFiles::Kind::Unknown:
                return false;
            default:
                break;
        }
    }
    files_.SetLastError(error_code::kAlreadyExists);
    return false;
}

// The record is written before the step is taken: a step whose line did
// not reach the disk is not taken.
bool InstallJournal::Record(const JournalLine& line) {
    if (!AppendSteps(JournalLineText(line))) return false;
    lines_.push_back(line);
    return true;
}

// Writes step lines, after the header when they are the run's first.
bool InstallJournal::AppendSteps(const std::string& text) {
    if (!Start() ||
        !files_.AppendRecord((headerWritten_ ? std::string() : JournalHeaderText(owner_)) + text))
        return false;
    headerWritten_ = true;
    return true;
}

bool InstallJournal::Declare(const std::vector<JournalTarget>& targets) {
    if (!targets.empty() && (started_ || !lines_.empty())) {
        // Declarations come before every other step of a run.
        files_.SetLastError(error_code::kInvalidData);
        return false;
    }
    std::vector<JournalLine> steps;
    std::vector<bool> spelled;
    std::vector<std::string> sources;
    // Existing files, whose names are taken as their folders spell them.
    std::vector<size_t> existing;
    std::vector<std::string> existingPaths;
    // A guess that only saves a line later: Install goes by what it finds.
    std::set<std::string> seen;
    for (const JournalTarget& each : targets) {
        JournalLine step;
        if (!RelativeToBase(each.path, step.target)) return false;
        if (!seen.insert(FoldedName(step.target)).second) {
            step.moved = true;
        } else {
            // (What the check before any change found, where it looked.)
            switch (each.found != JournalFiles::Kind::Unknown ? each.found
                                                              : files_.Probe(each.path)) {
                case JournalFiles::Kind::Missing:
                    break;
                case JournalFiles::Kind::File:
                    step.moved = true;
                    existing.push_back(steps.size());
                    existingPaths.push_back(each.path);
                    break;
                case JournalFiles::Kind::Folder:
                    continue;  // never replaced: its copy fails by itself
                case JournalFiles::Kind::Unknown:
                    return false;
            }
        }
        step.index = nextIndex_++;
        steps.push_back(step);
        spelled.push_back(false);
        sources.push_back(each.source);
    }
    // Their spelling is looked up once a run, here.
    std::vector<std::string> asSpelled;
    if (!AllAsSpelled(existingPaths, asSpelled)) return false;
    for (size_t i = 0; i < existing.size(); ++i) {
        if (!RelativeToBase(asSpelled[i], steps[existing[i]].target)) return false;
        spelled[existing[i]] = true;
    }
    std::string text;
    for (const JournalLine& step : steps) text += JournalLineText(step);
    if (steps.empty()) return true;
    if (!AppendSteps(text)) return false;
    for (size_t i = 0; i < steps.size(); ++i) {
        declared_.push_back(lines_.size());
        spelledAtDeclaration_.push_back(spelled[i]);
        ahead_.Declared(sources[i]);
        lines_.push_back(steps[i]);
    }
    return true;
}

JournalLine InstallJournal::UnforeseenStep(bool replacesDeclared, bool moved,
                                           const std::string& target) {
    JournalLine line;
    line.place = replacesDeclared ? JournalLine::Place::kInstead : JournalLine::Place::kAfter;
    line.position = static_cast<unsigned>(replacesDeclared ? resolved_ + 1 : resolved_);
    line.moved = moved;
    line.index = nextIndex_++;
    line.target = target;
    return line;
}

bool InstallJournal::Install(const JournalTarget& to) {
    std::string relative;
    if (!RelativeToBase(to.path, relative)) return false;
    // A folder that was missing at the check and is there now is held and
    // checked before anything is written in it.
    if (!HoldBase() || !HoldInside(to.folder)) return false;
    // Copies are taken in the order they were declared; a copy that is not
    // the next one declared is recorded as it comes.
    const JournalLine* declared = nullptr;
    bool declaredAsSpelled = false;
    const size_t declaredAt = resolved_;
    if (resolved_ < declared_.size() &&
        SameIgnoringCase(lines_[declared_[resolved_]].target, relative)) {
        declared = &lines_[declared_[resolved_]];
        declaredAsSpelled = spelledAtDeclaration_[resolved_];
    }
    std::string target = to.path;
    // The copies of the next steps go on meanwhile. The one made ahead for
    // the step declared here ends first, so that the look below is as fresh
    // when the old file gets its second name as when it was taken: no wait
    // comes between them in which the name could come to be another file's.
    CopyAhead(declaredAt);
    if (declared != nullptr && ahead_.Started(declaredAt))
        files_.AwaitCopy(folder_.StepFile(declared->index, journal_names::kNewSuffix));
    // What is there, and whether another program holds it, in one look; a
    // file that can't be looked at so is probed, and its hold waited out
    // below.
    JournalFiles::Kind found = JournalFiles::Kind::Unknown;
    bool free = files_.LookToReplace(target, found, nullptr);
    if (!free) {
        found = error_code::IsNotFound(files_.LastError()) ? JournalFiles::Kind::Missing
                                                           : files_.Probe(target);
    }
    if (found == JournalFiles::Kind::Unknown) return false;
    if (found == JournalFiles::Kind::File) {
        // An existing file keeps the name as it is spelled: a rename over it
        // would give it the configuration's spelling, and its undo gives
        // back the spelling it took away. The declaration looked it up
        // already, unless the file came since.
        if (declaredAsSpelled) {
            target = owner_.folder + declared->target;
        } else if (!AsSpelled(to.path, target)) {
            return false;
        }
        if (!RelativeToBase(target, relative)) return false;
    }
    if (found == JournalFiles::Kind::Folder) {
        // A folder is never replaced; the copy onto it fails by itself, with
        // the system's own code, and makes nothing.
        if (declared != nullptr) ++resolved_;
        return files_.Copy(to.source, target);
    }
    bool exists = found == JournalFiles::Kind::File;
    JournalLine step;
    const bool asDeclared =
        declared != nullptr && declared->moved == exists && declared->target == relative;
    if (asDeclared) {
        // As declared: already on the disk.
        step = *declared;
    } else {
        // What the declaration foresaw is no longer so (a purge took the
        // file, or an earlier copy made it): record what is there now.
        step = UnforeseenStep(declared != nullptr, exists, relative);
        if (!Record(step)) return false;
    }
    if (declared != nullptr) ++resolved_;
    tookSteps_ = true;
    // The new file is made whole in the journal first, then takes the
    // target's name: the target never holds a part of a file, and a write
    // never goes into a file that another name (or a link from elsewhere)
    // shares. An old file held open against renaming is found before
    // anything of it changed: a second name of it could not be taken back
    // while it is held.
    if (exists && !free && !Waiting(target, [&]() { return files_.CanReplace(target); }))
        return false;
    std::string fresh = folder_.StepFile(step.index, journal_names::kNewSuffix);
    if (!folder_.MakeStepFolder(step.index)) return false;
    // This step's copy was started ahead unless what the declaration
    // foresaw is no longer so.
    const bool startedAhead = asDeclared && ahead_.Started(declaredAt);
    if (startedAhead && ahead_.Source(declaredAt) != to.source) {
        // Not the copy declared, whose file is the one made ahead.
        files_.SetLastError(error_code::kInvalidData);
        return false;
    }
    bool made = false;
    if (startedAhead) {
        bool makeAgain = false;
        made = files_.FinishCopy(fresh, makeAgain);
        if (!made && !makeAgain) return false;
        // What a copy that failed ahead left goes first (a scanner may look
        // at it a moment longer), so that the copy made now meets no name
        // and reports its own failure, if any.
        if (!made && !Waiting(fresh, [&]() { return files_.Remove(fresh); })) return false;
    }
    if (!made && !files_.Copy(to.source, fresh)) return false;
    flushes_.Changed(fresh);
    if (!exists) {
        if (!files_.CreateMark(folder_.StepFile(step.index, journal_names::kAddingSuffix)))
            return false;
        flushes_.Changed(folder_.StepFile(step.index, journal_names::kAddingSuffix));
        // Everything so far goes to the disk before the new file takes its
        // name. (A flush that fails leaves the step to go on: the system
        // wrote what it could, and the run's own result is what the user
        // sees.)
        flushes_.Settle();
        return PutInPlace(fresh, target) && TakeFolderAccess(to.folder, target);
    }
    // The old file keeps a second name in the journal and the new one is
    // renamed over it: the target's name is never missing, and the rename
    // finds a name that exists (Wine looks through the whole folder for
    // one that doesn't).
    if (files_.Link(target, folder_.StepFile(step.index, journal_names::kLinkedSuffix))) {
        flushes_.Changed(folder_.StepFile(step.index, journal_names::kLinkedSuffix));
        flushes_.Settle();
        if (files_.Replace(fresh, target)) {
            flushes_.Changed(fresh);
            flushes_.Changed(target);
            TakeFolderAccess(to.folder, target);
            return true;
        }
    }
    // No hard links on this volume, or a target that can't be renamed over
    // (read-only, or a DLL another program has loaded): the old file is
    // renamed into the journal, which Windows allows even then, and the new
    // one into its place.
    if (!MoveToBackup(target, step.index)) return false;
    flushes_.Settle();
    return PutInPlace(fresh, target) && TakeFolderAccess(to.folder, target);
}

bool InstallJournal::TakeFolderAccess(const std::string& folder, const std::string& target) {
    // The journal's copies get what files made in the installation folder
    // get: only a file in another folder needs its folder's own. A list
    // that can't be set leaves the installation folder's, as before.
    if (SameIgnoringCase(FolderItself(folder, kJournalText),
                         FolderItself(owner_.folder, kJournalText)))
        return true;
    LastErrorKept kept(files_);
    files_.TakeFolderAccess(target);
    return true;
}

bool InstallJournal::AsSpelled(const std::string& path, std::string& spelled) {
    std::string name;
    spelled = path;
    if (!files_.SpelledName(path, name)) {
        unsigned long code = files_.LastError();
        return error_code::IsNotFound(code);
    }
    // (Only the case is taken: a short name's long one is another text.)
    if (!name.empty() && SameIgnoringCase(name, LastPathComponent(path, kJournalText)))
        spelled = JoinName(FolderOfPath(path, kJournalText), name, kJournalText);
    return true;
}

bool InstallJournal::AllAsSpelled(const std::vector<std::string>& paths,
                                  std::vector<std::string>& spelled) {
    // (A lookup by name searches the folder each time, under Wine as costly
    // as the copy of a small file; one listing a folder is not.)
    spelled.assign(paths.size(), std::string());
    std::map<std::string, std::vector<size_t>> byFolder;
    for (size_t i = 0; i < paths.size(); ++i)
        byFolder[FoldedName(FolderOfPath(paths[i], kJournalText))].push_back(i);
    for (const auto& folder : byFolder) {
        std::map<std::string, size_t> wanted;
        for (size_t i : folder.second)
            wanted[FoldedName(LastPathComponent(paths[i], kJournalText))] = i;
        std::vector<std::string> names;
        std::map<size_t, std::string> found;
        std::set<size_t> twice;
        if (files_.List(FolderOfPath(paths[folder.second.front()], kJournalText), names)) {
            for (const std::string& name : names) {
                auto match = wanted.find(FoldedName(name));
                if (match == wanted.end()) continue;
                if (!found.emplace(match->second, name).second) twice.insert(match->second);
            }
        }
        for (size_t i : folder.second) {
            auto name = found.find(i);
            if (name == found.end() || twice.count(i) != 0) {
                if (!AsSpelled(paths[i], spelled[i])) return false;
            } else {
                spelled[i] =
                    JoinName(FolderOfPath(paths[i], kJournalText), name->second, kJournalText);
            }
        }
    }
    return true;
}

bool InstallJournal::PutInPlace(const std::string& fresh, const std::string& target) {
    // (A scanner may be reading the new copy the moment it is closed.)
    if (!Waiting(target, [&]() { return files_.Move(fresh, target); })) return false;
    flushes_.Changed(fresh);
    flushes_.Changed(target);
    return true;
}

size_t InstallJournal::MoveAside(const std::vector<std::string>& paths) {
    std::vector<JournalLine> steps;
    std::string text;
    for (const std::string& path : paths) {
        std::string relative;
        if (!RelativeToBase(path, relative)) break;
        steps.push_back(UnforeseenStep(false, true, relative));
        text += JournalLineText(steps.back());
    }
    if (steps.empty()) return 0;
    unsigned long refusal = steps.size() < paths.size() ? files_.LastError() : 0;
    if (!AppendSteps(text)) return 0;
    lines_.insert(lines_.end(), steps.begin(), steps.end());
    tookSteps_ = true;
    for (size_t moved = 0; moved < steps.size(); ++moved) {
        // An image that something else removed since it was listed is gone
        // already: its step finds no old file to undo.
        if (!MoveToBackup(paths[moved], steps[moved].index) &&
            files_.LastError() != error_code::kFileNotFound)
            return moved;
        // One image at a time: a power loss could otherwise take back the
        // halves of several renames at once.
        flushes_.Settle();
    }
    if (refusal != 0) files_.SetLastError(refusal);
    return steps.size();
}

bool InstallJournal::Commit(CleanUp cleanUp) {
    // (Copies started ahead for steps that went otherwise are not the update's.)
    files_.AbandonCopies();
    if (!started_) {
        EndRun();
        return true;
    }
    folder_.CloseRecord();
    flushes_.Settle();
    if (!folder_.RetireRecord()) return false;
    // The update is final now; what is left in the folder is only clean-up,
    // which the next run finishes when it can't be done now. But a file
    // system writes a folder's changes lazily: until the record's folder is
    // flushed a power loss can bring the record back, and the next run would
    // roll back an update its user was told had succeeded. A flush the
    // system refuses can't be helped by undoing the update (the record is
    // gone, and a rollback cut short then would leave a mix): the update
    // stands and the caller says so.
    commitNotFlushed_ = 0;
    if (!files_.FlushFolder(folder_.Named()))
        commitNotFlushed_ = files_.LastError() != 0 ? files_.LastError() : error_code::kInvalidData;
    EndRun();
    leftovers_ = true;
    if (cleanUp == CleanUp::kNow) RemoveLeftovers();
    Reset();
    return true;
}

void InstallJournal::RemoveLeftovers() {
    if (!leftovers_) return;
    RemoveJournalFolder();
    leftovers_ = false;
}
