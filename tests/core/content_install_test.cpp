// The copy that ships (ContentInstaller and RecoverInterruptedUpdates, the
// calls the program makes) against a file system that answers as Windows
// does. Named cases for the faults users meet, then a model-based test:
// many random packages and installations, each run clean, killed at every
// change, failed at every operation, recovered and run again, and compared
// with a plain model of what the copy must do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fake_journal_files.h"
#include "install/content_install.h"
#include "install/journal_recovery.h"
#include "install/install_plan.h"

namespace {

using State = std::map<std::string, fake::File>;

constexpr const char* kBase = "C:\\Orvexa\\";
constexpr const char* kInstall = "C:\\Orvexa";
constexpr const char* kPackage = "C:\\Pkg";
constexpr unsigned long kInvalidData = 13;

class Lines : public ContentInstallLog, public RecoveryLog {
public:
    std::vector<std::string> lines;
    void Add(const std::string& line) { lines.push_back(line); }
    void UpdatingFile(const std::string& fileName) override { Add("updating " + fileName); }
    void CopyFailed(const PlanStep& step) override { Add("copy failed " + step.fileName); }
    void PurgeFailed(const std::string& path) override { Add("purge failed " + path); }
    void WaitedFor(const std::string& path, uint64_t ms, bool freed) override {
        Add("waited " + path + " " + std::to_string(ms) + (freed ? " freed" : " still held"));
    }
    void HeldBy(const std::string& path, const std::vector<std::string>& programs) override {
        std::string names;
        for (const std::string& program : programs) names += " " + program;
        Add("held " + path + names);
    }
    void CantBeReplaced(const std::string& path, unsigned long code) override {
        Add("cant replace " + path + " " + std::to_string(code));
    }
    void AskedToClose(const std::vector<HeldFile>& held) override {
        for (const HeldFile& file : held) {
            std::string names;
            for (const std::string& program : file.programs) names += " " + program;
            Add("asked " + file.path + names);
        }
    }
    void Answered(HeldFilesPrompt::Answer answer, const std::vector<HeldFile>& held) override {
        std::string line = answer == HeldFilesPrompt::Answer::kFreed   ? "answered freed"
                           : answer == HeldFilesPrompt::Answer::kRetry ? "answered retry"
                                                                       : "answered cancel";
        for (const HeldFile& file : held) line += " " + file.path;
        Add(line);
    }
    void LeftUntilRestart(const std::string& path, unsigned long code, bool atRestart) override {
        Add("left " + path + " " + std::to_string(code) + (atRestart ? " until restart" : ""));
    }
    void FolderNotFound(const std::string& folder) override { Add("no folder " + folder); }
    void ConfigurationFault(const PlanStep& step) override {
        Add(std::string("fault ") + DescribePlanFault(step.fault));
    }
    void JournalNotStarted(const std::string& folder) override { Add("not written " + folder); }
    void RollbackComplete() override { Add("rollback complete"); }
    void InterruptedRolledBack() override { Add("interrupted run rolled back"); }
    void EmptyJournalRemoved(const std::string& folder) override { Add("empty removed " + folder); }
    void ForeignJournalSetAside(const std::string& folder, const JournalOwner& owner,
                                const std::string& setAsideAs) override {
        Add("foreign " + folder + " of " + owner.productCode + " as " + setAsideAs);
    }
    void LeftoverKept(const std::string& folder) override { Add("leftover kept " + folder); }
    void JournalUnreadable(const std::string& folder) override { Add("unreadable " + folder); }
    void RollbackIncomplete(const std::string& folder) override { Add("incomplete " + folder); }
    void NamesNotKeptInOrder(const std::string& folder) override { Add("unordered " + folder); }
    void CommitNotFlushed(const std::string& folder, unsigned long code) override {
        Add("not flushed " + folder + " " + std::to_string(code));
    }
    void Restored(const std::string& path) override { Add("restored " + path); }
    void Removed(const std::string& path) override { Add("removed " + path); }
    void FolderGone(const std::string& path) override { Add("folder gone " + path); }
    void KeptAside(const std::string& folder) override { Add("kept aside " + folder); }
    void Failed(const std::string& path, unsigned long code) override {
        Add("failed " + path + " " + std::to_string(code));
    }
    void LeftInJournal(const std::string& path, unsigned long code) override {
        Add("left " + path + " " + std::to_string(code));
    }
    void WriteRefused(const std::string& path, bool leadsOutside) override {
        Add("refused " + path + (leadsOutside ? " outside" : " unchecked"));
    }
    bool Has(const std::string& start) const {
        for (const std::string& line : lines)
            if (line.compare(0, start.size(), start) == 0) return true;
        return false;
    }
};

JournalOwner Owner(const std::string& productCode = "{ORVEXA}") { return {productCode, kBase}; }

// Plan steps as install_plan.h makes them.
PlanStep Purge() {
    PlanStep step;
    step.kind = PlanStep::Kind::kPurgeFirmware;
    step.folder = kBase;
    return step;
}
PlanStep Group(const std::string& dir) {
    PlanStep step;
    step.kind = PlanStep::Kind::kGroupFolder;
    step.folder = dir.empty() ? std::string(kBase) : kBase + dir;
    return step;
}
PlanStep Copy(const std::string& source, const std::string& dir, const std::string& name) {
    PlanStep step;
    step.kind = PlanStep::Kind::kCopyFile;
    step.source = std::string(kPackage) + "\\" + source;
    step.fileName = name;
    step.target = kBase + (dir.empty() ? name : dir + "\\" + name);
    step.folder = FolderOfPath(step.target, nullptr);
    return step;
}
PlanStep Fault() {
    PlanStep step;
    step.kind = PlanStep::Kind::kFault;
    step.fault = PlanFault::kDirOutside;
    step.value = "..\\x";
    return step;
}

using Plans = std::vector<std::vector<PlanStep>>;

// What the program does: recovery, then the copy.
bool RunUpdate(fake::Files& fs, const Plans& plans, Lines& log,
               const JournalOwner& owner = Owner()) {
    if (!RecoverInterruptedUpdates(fs, owner, log)) return false;
    ContentInstaller installer(fs, owner, log);
    return installer.InstallPlans(plans);
}

bool Recover(fake::Files& fs, Lines& log, const JournalOwner& owner = Owner()) {
    return RecoverInterruptedUpdates(fs, owner, log);
}

// Runs `step` with the fake set to crash at its change number `crash`: true
// when the crash came, false when `step` ended before it. Either way the fake
// goes on without crashing afterwards, as the next start of the program would.
bool KilledAt(fake::Files& fs, size_t crash, const std::function<void()>& step) {
    fs.crashAt = crash;
    bool killed = false;
    try {
        step();
    } catch (const fake::Crash&) {
        killed = true;
    }
    fs.crashAt = 0;
    return killed;
}

// As the program runs an update: the result is shown (`shown` set) once the
// update is final, before the journal's clean-up.
bool RunShowingResult(fake::Files& fs, const Plans& plans, Lines& log, bool& shown) {
    if (!Recover(fs, log)) return false;
    ContentInstaller installer(fs, Owner(), log);
    return installer.InstallPlans(plans, [&shown] { shown = true; });
}

// The installation's content, less what the journal keeps in its folders.
State Content(const fake::Files& fs) {
    State state = fs.Snapshot(kInstall);
    for (auto it = state.begin(); it != state.end();)
        it = fake::Key(it->first).compare(0, 10, ".rizezuvu-") == 0 ? state.erase(it)
                                                                    : std::next(it);
    return state;
}

// The plain model of the copy: purge, then copy in order, stopping at the
// first failure; a failed update leaves the installation as it was. A purge
// that can't take an image away fails the update. A file that another
// program holds for a while is waited for: only a hold that lasts counts.
struct ModelResult {
    bool success;
    State state;
};
ModelResult Model(const fake::Files& start, const Plans& plans) {
    fake::Files fs = start;
    fs.failAt = fs.crashAt = 0;
    fs.beforeOperation = nullptr;
    auto fail = [&]() { return ModelResult{false, Content(start)}; };
    // Nothing is written where a link leads out of the installation: a
    // folder written in, or a target, up to the first fault.
    auto outside = [&](const std::string& path) {
        std::string resolved = fake::Key(fs.Resolve(path));
        return resolved != "c:\\orvexa" && resolved.compare(0, 10, "c:\\orvexa\\") != 0;
    };
    for (const auto& plan : plans) {
        for (const PlanStep& step : plan) {
            if (step.kind == PlanStep::Kind::kFault) goto checked;
            if (step.kind != PlanStep::Kind::kCopyFile) {
                if (outside(step.folder)) return fail();
            } else if (outside(step.target)) {
                return fail();
            }
        }
    }
checked:
    for (const auto& plan : plans) {
        for (const PlanStep& step : plan) {
            switch (step.kind) {
                case PlanStep::Kind::kPurgeFirmware: {
                    std::vector<std::string> images;
                    fs.ListFilesEndingIn(kInstall, ".bin", images);
                    for (size_t i = 0; i < images.size(); ++i) {
                        std::string path = kBase + images[i];
                        if (fs.held.count(fake::Key(path))) return fail();
                        fs.files.erase(fake::Key(path));
                    }
                    break;
                }
                case PlanStep::Kind::kGroupFolder:
                    if (!fs.HasFolder(step.folder)) return fail();
                    break;
                case PlanStep::Kind::kFault:
                    return fail();
                case PlanStep::Kind::kCopyFile:
                    if (!fs.HasFile(step.source) || fs.held.count(fake::Key(step.source)) ||
                        fs.HasFolder(step.target) || fs.held.count(fake::Key(step.target)))
                        return fail();
                    if (fs.HasFile(step.target)) {
                        // A file that is there keeps its name as spelled.
                        auto& replaced = fs.files[fake::Key(step.target)];
                        replaced.second =
                            fake::File{fs.FileAt(step.source).bytes, false, fs.nextId++};
                    } else {
                        fs.AddFile(step.target, fs.FileAt(step.source).bytes, false);
                    }
                    break;
            }
        }
    }
    return {true, Content(fs)};
}

int PurgeCount(const Plans& plans) {
    int purges = 0;
    for (const auto& plan : plans)
        for (const PlanStep& step : plan) purges += step.kind == PlanStep::Kind::kPurgeFirmware;
    return purges;
}

bool NoJournalLeft(const fake::Files& fs) {
    for (const auto& folder : fs.folders)
        if (folder.first.find(".rizezuvu-") != std::string::npos) return false;
    return true;
}

bool RecordLeft(const fake::Files& fs) {
    for (const auto& file : fs.files)
        if (file.first.find("journal.txt") != std::string::npos) return true;
    return false;
}

// A journal that a held or loaded file kept from going: the computer
// restarts (every hold ends, the removals asked are done) and the next
// run's recovery finishes what is left, and nothing of it is left then.
::testing::AssertionResult NoJournalLeftOnceRestarted(fake::Files fs) {
    fs.Restart();
    Lines log;
    if (!Recover(fs, log))
        return ::testing::AssertionFailure()
               << "recovery after the restart failed " << fs.lastError;
    if (!NoJournalLeft(fs))
        return ::testing::AssertionFailure() << "a journal left after the restart";
    return ::testing::AssertionSuccess();
}

// `state` with its names folded: for comparing where spelling can't count.
State CaseBlind(const State& state) {
    State folded;
    for (const auto& entry : state) folded[fake::Key(entry.first)] = entry.second;
    return folded;
}

std::string Describe(const State& state) {
    std::string text;
    for (const auto& entry : state)
        text +=
            entry.first + "=" + entry.second.bytes + (entry.second.readOnly ? "(ro)" : "") + " ";
    return text;
}

class ContentInstallTest : public ::testing::Test {
protected:
    ContentInstallTest() {
        fs.AddFolder("C:");
        fs.AddFolder(kInstall);
        fs.AddFolder(kPackage);
        fs.AddFolder("C:\\Orvexa\\Skins");
        fs.AddFile("C:\\Orvexa\\player.dll", "old player", true);
        fs.AddFile("C:\\Orvexa\\update.bin", "old image");
        fs.AddFile("C:\\Orvexa\\other.bin", "other image");
        fs.AddFile("C:\\Pkg\\player.dll", "new player");
        fs.AddFile("C:\\Pkg\\update.bin", "new image");
        fs.AddFile("C:\\Pkg\\update2.bin", "newer image");
        fs.AddFile("C:\\Pkg\\a.skin", "skin");
    }

    // The demonstration's shape: a default entry and a product entry with a
    // Firmware group that installs an image of an installed image's name.
    Plans DemoPlans() const {
        return {{Group(""), Copy("player.dll", "", "player.dll"), Group("Skins"),
                 Copy("a.skin", "Skins", "a.skin")},
                {Purge(), Group(""), Copy("update.bin", "", "update.bin")}};
    }

    fake::Files fs;
    Lines log;
};

TEST_F(ContentInstallTest, TheSameUpdateTwiceSucceedsBothTimes) {
    Plans plans = DemoPlans();
    ModelResult expected = Model(fs, plans);
    ASSERT_TRUE(expected.success);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(RunUpdate(fs, plans, log)) << fs.lastError;
        EXPECT_EQ(Content(fs), expected.state) << Describe(Content(fs));
        EXPECT_TRUE(NoJournalLeft(fs));
    }
    EXPECT_EQ(fs.FileAt("C:\\Orvexa\\update.bin").bytes, "new image");
    EXPECT_FALSE(fs.HasFile("C:\\Orvexa\\other.bin"));
}

// What is shown once the update is final comes before the journal's old
// files are deleted: at that point the record is gone (nothing will be
// rolled back) and the installation is the updated one; after it nothing of
// the journal is left. A run killed there leaves clean-up that the next run
// finishes without a rollback.
TEST_F(ContentInstallTest, TheResultComesOnceTheUpdateIsFinalBeforeTheCleanUp) {
    Plans plans = DemoPlans();
    ModelResult expected = Model(fs, plans);
    ASSERT_TRUE(expected.success);
    for (bool killedThere : {false, true}) {
        SCOPED_TRACE(killedThere);
        fake::Files run = fs;
        Lines lines;
        bool called = false;
        auto committed = [&]() {
            called = true;
            EXPECT_FALSE(RecordLeft(run));
            EXPECT_FALSE(NoJournalLeft(run));
            EXPECT_EQ(Content(run), expected.state) << Describe(Content(run));
            if (killedThere) throw fake::Crash();
        };
        ContentInstaller installer(run, Owner(), lines);
        if (killedThere) {
            EXPECT_THROW(installer.InstallPlans(plans, committed), fake::Crash);
            Lines recovery;
            ASSERT_TRUE(Recover(run, recovery));
            EXPECT_EQ(Content(run), expected.state) << Describe(Content(run));
            EXPECT_FALSE(recovery.Has("interrupted")) << recovery.lines.front();
            EXPECT_FALSE(recovery.Has("restored"));
        } else {
            EXPECT_TRUE(installer.InstallPlans(plans, committed));
        }
        EXPECT_TRUE(called);
        EXPECT_TRUE(NoJournalLeft(run));
    }
}

// The result is shown only once the record's removal is on the disk: a
// power cut right then, with every name change not flushed lost, keeps the
// update. A flush the system refuses leaves the update standing, and says so.
TEST_F(ContentInstallTest, APowerCutOnceTheResultIsShownKeepsTheUpdate) {
    Plans plans = DemoPlans();
    ModelResult expected = Model(fs, plans);
    ASSERT_TRUE(expected.success);
    for (auto order : {fake::Files::NameOrder::kKept, fake::Files::NameOrder::kAny}) {
        SCOPED_TRACE(order == fake::Files::NameOrder::kKept ? "in order" : "any order");
        fake::Files run = fs;
        run.StartPowerCuts(order);
        ContentInstaller installer(run, Owner(), log);
        std::mt19937 loseAll(1);
        fake::Files atResult;
        ASSERT_TRUE(installer.InstallPlans(plans, [&] {
            atResult = run;
            // The cut loses every name change not yet flushed.
            atResult.pending.clear();
            atResult.PowerCut(loseAll);
        }));
        Lines recovery;
        ASSERT_TRUE(Recover(atResult, recovery));
        EXPECT_EQ(Content(atResult), expected.state) << Describe(Content(atResult));
        EXPECT_FALSE(recovery.Has("interrupted"));
        EXPECT_EQ(order == fake::Files::NameOrder::kAny, log.Has("unordered C:\\Orvexa\\"));
    }
    fake::Files refusing = fs;
    refusing.failOn = "flush-folder";
    refusing.failCode = fake::kAccessDenied;
    Lines lines;
    EXPECT_TRUE(RunUpdate(refusing, plans, lines));
    EXPECT_TRUE(lines.Has("not flushed C:\\Orvexa\\.RIZezuvu-journal\\ 5"));
    EXPECT_EQ(Content(refusing), expected.state);
}

// A read-only image installed by the default entry's Firmware group and
// again by the product entry: killed before the commit, the next run must
// restore the very bytes the in-run rollback would.
TEST_F(ContentInstallTest, RecoveryUndoesInTheOrderStepsWereTaken) {
    fs.AddFile("C:\\Orvexa\\update.bin", "old image", true);
    State before = fs.Snapshot(kInstall);
    Plans plans = {{Purge(), Group(""), Copy("update.bin", "", "update.bin")},
                   {Group(""), Copy("update2.bin", "", "update.bin")}};
    fake::Files counted = fs;
    ASSERT_TRUE(RunUpdate(counted, plans, log));
    for (size_t crash = 1; crash <= counted.changes; ++crash) {
        SCOPED_TRACE(crash);
        fake::Files run = fs;
        KilledAt(run, crash, [&] { RunUpdate(run, plans, log); });
        bool interrupted = RecordLeft(run);
        ASSERT_TRUE(Recover(run, log));
        if (interrupted) {
            EXPECT_EQ(run.Snapshot(kInstall), before) << Describe(run.Snapshot(kInstall));
        }
    }
    // In-run: the second copy fails (its source is held); all is put back.
    fake::Files failing = fs;
    failing.held.insert(fake::Key("C:\\Pkg\\update2.bin"));
    EXPECT_FALSE(RunUpdate(failing, plans, log));
    EXPECT_EQ(failing.lastError, fake::kSharingViolation);
    EXPECT_EQ(failing.Snapshot(kInstall), before);
    EXPECT_TRUE(log.Has("rollback complete"));
}

// Recovery after a kill undoes what the killed run did, found from the
// journal's files, and nothing else: a target it never reached keeps what
// an administrator wrote into it since, a file that something else put
// where a copy was still waiting in the journal stays, and a replaced
// target that something deleted meanwhile (a virus scanner's quarantine)
// comes back.
TEST_F(ContentInstallTest, RecoveryUndoesOnlyWhatTheKilledRunDid) {
    const std::string journal = "C:\\Orvexa\\.RIZezuvu-journal";
    fs.AddFolder(journal);
    fs.AddFolder(journal + "\\0");
    fs.AddFile(journal + "\\journal.txt",
               "RIZezuvu journal 3\nproduct {ORVEXA}\nfolder C:\\Orvexa\\\nmoved 1 player.dll\n"
               "moved 2 update.bin\nadded 3 added.dat\nmoved 4 other.bin\n"
               "moved 5 Skins\\a.skin\nmoved 6 Skins\\b.skin\n");
    // Step 1 was taken: the old file is in the journal, the new in place.
    fs.AddFile(journal + "\\0\\1.old", "old player", true);
    fs.AddFile("C:\\Orvexa\\player.dll", "new player");
    // Step 2 was never reached; the administrator edited the file since.
    fs.AddFile("C:\\Orvexa\\update.bin", "edited by hand");
    // Step 3's copy was made but never put in place; someone added the
    // file since.
    fs.AddFile(journal + "\\0\\3.new", "added");
    fs.AddFile("C:\\Orvexa\\added.dat", "someone else's");
    // Step 4 was taken, and its new file deleted since.
    fs.AddFile(journal + "\\0\\4.old", "other image");
    fs.files.erase(fake::Key("C:\\Orvexa\\other.bin"));
    // Step 5 kept the old file by a second name and put the new one over
    // it; step 6 was killed before its new file took the name.
    fs.AddFile("C:\\Orvexa\\Skins\\a.skin", "new skin");
    fs.AddFile(journal + "\\0\\5.linked", "old skin");
    fs.AddFile("C:\\Orvexa\\Skins\\b.skin", "old b");
    fs.AddHardLink("C:\\Orvexa\\Skins\\b.skin", journal + "\\0\\6.linked");
    fs.AddFile(journal + "\\0\\6.new", "new b");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Lines lines;
        ASSERT_TRUE(Recover(fs, lines)) << fs.lastError;
        EXPECT_EQ(fs.FileAt("C:\\Orvexa\\player.dll"), (fake::File{"old player", true}));
        EXPECT_EQ(fs.FileAt("C:\\Orvexa\\update.bin").bytes, "edited by hand");
        EXPECT_EQ(fs.FileAt("C:\\Orvexa\\added.dat").bytes, "someone else's");
        EXPECT_EQ(fs.FileAt("C:\\Orvexa\\other.bin").bytes, "other image");
        EXPECT_EQ(fs.FileAt("C:\\Orvexa\\Skins\\a.skin").bytes, "old skin");
        EXPECT_EQ(fs.FileAt("C:\\Orvexa\\Skins\\b.skin").bytes, "old b");
        EXPECT_EQ(lines.Has("interrupted run rolled back"), run == 0);
        EXPECT_FALSE(lines.Has("removed"));
        EXPECT_TRUE(NoJournalLeft(fs));
    }
}

// A write goes where the object is, not where the path's text points: a
// target or a folder on the way that is a link leading out of the
// installation is refused before anything changes, inside and out.
TEST_F(ContentInstallTest, LinksLeadingOutsideAreRefusedBeforeAnythingChanges) {
    struct Case {
        const char* name;
        void (*arrange)(fake::Files&);
        const char* refused;
    } cases[] = {
        {"a target linked to a file outside",
         [](fake::Files& f) {
             f.files.erase(fake::Key("C:\\Orvexa\\update.bin"));
             f.AddLink("C:\\Orvexa\\update.bin", "D:\\Elsewhere\\update.bin");
             f.AddFile("C:\\Orvexa\\update.bin", "outside image");  // what the link shows
         },
         "C:\\Orvexa\\update.bin"},
        {"a group folder linked to a folder outside",
         [](fake::Files& f) {
             f.folders.erase(fake::Key("C:\\Orvexa\\Skins"));
             f.AddLink("C:\\Orvexa\\Skins", "D:\\Elsewhere");
             f.AddFolder("C:\\Orvexa\\Skins");  // what the link shows
         },
         "C:\\Orvexa\\Skins"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Files run = fs;
        run.AddFolder("D:");
        run.AddFolder("D:\\Elsewhere");
        run.AddFile("D:\\Elsewhere\\update.bin", "outside image");
        c.arrange(run);
        State before = run.Snapshot(kInstall);
        State outsideBefore = run.Snapshot("D:");
        Lines lines;
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(RunUpdate(run, DemoPlans(), lines));
            EXPECT_EQ(run.lastError, fake::kCantAccessFile);
            EXPECT_TRUE(lines.Has(std::string("refused ") + c.refused + " outside"));
            EXPECT_EQ(run.Snapshot(kInstall), before);
            EXPECT_EQ(run.Snapshot("D:"), outsideBefore);
            EXPECT_TRUE(run.heldFolders.empty());
        }
    }
}

// An update replaces names: two names of one file given different bytes
// end with their own, and a name of it outside the installation keeps the
// old bytes.
TEST_F(ContentInstallTest, EachNameOfAFileWithSeveralGetsItsOwnBytes) {
    fs.AddFolder("D:");
    fs.AddFile("C:\\Orvexa\\Skins\\a.skin", "old skin");
    fs.AddHardLink("C:\\Orvexa\\Skins\\a.skin", "C:\\Orvexa\\a.skin");
    fs.AddHardLink("C:\\Orvexa\\Skins\\a.skin", "D:\\a.skin");
    fs.AddFile("C:\\Pkg\\b.skin", "other skin");
    Plans plans = {{Group(""), Copy("b.skin", "", "a.skin"), Group("Skins"),
                    Copy("a.skin", "Skins", "a.skin")}};
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(RunUpdate(fs, plans, log)) << fs.lastError;
        EXPECT_EQ(fs.FileAt("C:\\Orvexa\\a.skin").bytes, "other skin");
        EXPECT_EQ(fs.FileAt("C:\\Orvexa\\Skins\\a.skin").bytes, "skin");
        EXPECT_EQ(fs.FileAt("D:\\a.skin").bytes, "old skin");
    }
}

// A file that another program has loaded (a DLL) can be renamed but not
// deleted nor renamed over: it is renamed aside and the new one put in its
// place, and only its old copy waits in the journal until it is free; a
// failed run puts it back. The same on a volume without hard links.
TEST_F(ContentInstallTest, AFileAnotherProgramHasLoadedIsReplacedOrPutBackWhole) {
    for (bool hardLinks : {true, false}) {
        SCOPED_TRACE(hardLinks);
        fake::Files run = fs;
        run.hardLinks = hardLinks;
        run.loaded.insert(run.FileAt("C:\\Orvexa\\update.bin").id);
        State before = Content(run);
        // A failed run (the last source is missing) puts everything back.
        fake::Files failing = run;
        failing.files.erase(fake::Key("C:\\Pkg\\a.skin"));
        Plans failingPlans = {{Purge(), Group(""), Copy("update.bin", "", "update.bin")},
                              {Group("Skins"), Copy("a.skin", "Skins", "a.skin")}};
        EXPECT_FALSE(RunUpdate(failing, failingPlans, log));
        EXPECT_EQ(failing.lastError, fake::kFileNotFound);
        EXPECT_EQ(Content(failing), before) << Describe(Content(failing));
        // A run that ends well replaces it, twice in a row.
        for (int again = 0; again < 2; ++again) {
            ASSERT_TRUE(RunUpdate(run, DemoPlans(), log)) << run.lastError;
            EXPECT_EQ(run.FileAt("C:\\Orvexa\\update.bin").bytes, "new image");
        }
        EXPECT_FALSE(NoJournalLeft(run));
        run.loaded.clear();
        ASSERT_TRUE(RunUpdate(run, DemoPlans(), log));
        EXPECT_TRUE(NoJournalLeft(run));
    }
}

// Whoever can write the installation folder can leave something there in
// the journal's name: a link to a folder elsewhere, a record whose folder
// is a link, a sub-folder that is one. Nothing is read, moved or deleted
// through any of them.
TEST_F(ContentInstallTest, APlantedJournalNeverLeadsOutside) {
    const std::string journal = "C:\\Orvexa\\.RIZezuvu-journal";
    struct Case {
        const char* name;
        void (*arrange)(fake::Files&, const std::string&);
        bool updates;  // else refused: 1920, nothing changed
    } cases[] = {
        {"the journal's name a link to a folder elsewhere",
         [](fake::Files& f, const std::string& j) {
             f.AddLink(j, "D:\\Victim");
             f.AddFolder(j);  // what the link shows
             f.AddFile(j + "\\victim.txt", "someone's");
         },
         true},
        {"a sub-folder of a left journal a link to a folder elsewhere",
         [](fake::Files& f, const std::string& j) {
             f.AddFolder(j);
             f.AddLink(j + "\\0", "D:\\Victim");
             f.AddFolder(j + "\\0");
             f.AddFile(j + "\\0\\victim.txt", "someone's");
         },
         true},
        {"a record whose folder is a link to a folder elsewhere",
         [](fake::Files& f, const std::string& j) {
             f.AddFolder(j);
             f.AddFolder(j + "\\0");
             f.AddFile(j + "\\journal.txt",
                       "RIZezuvu journal 3\nproduct {ORVEXA}\nfolder C:\\Orvexa\\\nmoved 1 "
                       "Skins\\victim.txt\n");
             f.AddFile(j + "\\0\\1.old", "planted");
             f.folders.erase(fake::Key("C:\\Orvexa\\Skins"));
             f.AddLink("C:\\Orvexa\\Skins", "D:\\Victim");
             f.AddFolder("C:\\Orvexa\\Skins");
             f.AddFile("C:\\Orvexa\\Skins\\victim.txt", "someone's");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Files run = fs;
        run.AddFolder("D:");
        run.AddFolder("D:\\Victim");
        c.arrange(run, journal);
        State before = run.Snapshot(kInstall);
        Lines lines;
        // What the links show: their files stay whatever the run does.
        std::vector<std::string> shown;
        for (const auto& file : run.files)
            if (file.first.find("victim.txt") != std::string::npos) shown.push_back(file.first);
        EXPECT_EQ(RunUpdate(run, {{Group(""), Copy("player.dll", "", "player.dll")}}, lines),
                  c.updates)
            << run.lastError;
        for (const std::string& key : shown) {
            ASSERT_TRUE(run.files.count(key)) << key;
            EXPECT_EQ(run.files.at(key).second.bytes, "someone's") << key;
        }
        if (!c.updates) {
            EXPECT_EQ(run.lastError, fake::kCantAccessFile);
            EXPECT_TRUE(lines.Has("refused C:\\Orvexa\\Skins outside"));
            EXPECT_EQ(run.Snapshot(kInstall), before);
        }
    }
}

// A rollback that leaves something in the journal's folder (a file another
// program holds) says so, by name, after every file is back.
TEST_F(ContentInstallTest, ARollbackNamesWhatItLeftInTheJournal) {
    State before = fs.Snapshot(kInstall);
    // Another program creates the target just before the new a.skin would
    // take its name, and holds the journal's copy open.
    fs.beforeOperation = [](fake::Files& f, const std::string& operation, const std::string& path) {
        if (operation == "move" && path.find("\\2.new") != std::string::npos &&
            !f.HasFile("C:\\Orvexa\\Skins\\a.skin")) {
            f.AddFile("C:\\Orvexa\\Skins\\a.skin", "someone else's");
            f.held.insert(fake::Key(path));
        }
    };
    EXPECT_FALSE(RunUpdate(fs, DemoPlans(), log));
    EXPECT_EQ(fs.lastError, fake::kAlreadyExists);
    EXPECT_TRUE(log.Has("rollback complete"));
    EXPECT_TRUE(log.Has("left C:\\Orvexa\\.RIZezuvu-journal\\0\\2.new 32"));
    State after = Content(fs);
    EXPECT_EQ(after.at("Skins\\a.skin").bytes, "someone else's");
    after.erase("Skins\\a.skin");
    State expected = before;
    for (auto it = expected.begin(); it != expected.end();)
        it = fake::Key(it->first).compare(0, 10, ".rizezuvu-") == 0 ? expected.erase(it)
                                                                    : std::next(it);
    EXPECT_EQ(after, expected);
    fs.held.clear();
    fs.beforeOperation = nullptr;
    fs.files.erase(fake::Key("C:\\Orvexa\\Skins\\a.skin"));
    EXPECT_TRUE(RunUpdate(fs, DemoPlans(), log));
    EXPECT_TRUE(NoJournalLeft(fs));
}

TEST_F(ContentInstallTest, ARecordWithoutAWholeStepIsRemovedAndTheUpdateGoesOn) {
    for (const std::string& text :
         {std::string(), std::string("RIZezuvu journal 3\npro"), std::string(16, '\0')}) {
        SCOPED_TRACE(text.size());
        fake::Files run = fs;
        run.AddFolder("C:\\Orvexa\\.RIZezuvu-journal");
        run.AddFile("C:\\Orvexa\\.RIZezuvu-journal\\journal.txt", text);
        Lines lines;
        ASSERT_TRUE(RunUpdate(run, DemoPlans(), lines)) << run.lastError;
        EXPECT_TRUE(lines.Has("empty removed C:\\Orvexa\\.RIZezuvu-journal"));
        EXPECT_FALSE(lines.Has("interrupted"));
        EXPECT_EQ(Content(run), Model(fs, DemoPlans()).state);
    }
}

// The commit could not delete a kept old file (a scanner held it): the
// leftover never blocks a later run, and goes once it is free.
TEST_F(ContentInstallTest, LeftoversOfAFinishedRunNeverBlockTheNext) {
    fs.AddFolder("C:\\Orvexa\\.RIZezuvu-journal");
    fs.AddFolder("C:\\Orvexa\\.RIZezuvu-journal\\0");
    fs.AddFile("C:\\Orvexa\\.RIZezuvu-journal\\0\\1.old", "kept");
    fs.held.insert(fake::Key("C:\\Orvexa\\.RIZezuvu-journal\\0\\1.old"));
    Plans plans = DemoPlans();
    State expected = Model(fs, plans).state;
    ASSERT_TRUE(RunUpdate(fs, plans, log)) << fs.lastError;
    EXPECT_TRUE(log.Has("leftover kept C:\\Orvexa\\.RIZezuvu-journal"));
    EXPECT_EQ(Content(fs), expected);
    EXPECT_TRUE(fs.HasFile("C:\\Orvexa\\.RIZezuvu-journal\\0\\1.old"));
    // A run killed now leaves its journal under the next free name; the
    // next run rolls that back and still steps around the leftover.
    State before = Content(fs);
    fake::Files killed;
    for (size_t crash = 1;; ++crash) {
        killed = fs;
        killed.operations = killed.changes = 0;
        killed.crashAt = crash;
        EXPECT_THROW(RunUpdate(killed, plans, log), fake::Crash);
        if (RecordLeft(killed)) break;
        ASSERT_LT(crash, 50u);
    }
    EXPECT_TRUE(killed.HasFile("C:\\Orvexa\\.RIZezuvu-journal-2\\journal.txt"));
    killed.crashAt = 0;
    ASSERT_TRUE(Recover(killed, log));
    EXPECT_EQ(Content(killed), before);
    // Released: the next run finishes the clean-up.
    fs.held.clear();
    ASSERT_TRUE(RunUpdate(fs, plans, log));
    EXPECT_TRUE(NoJournalLeft(fs));
}

TEST_F(ContentInstallTest, AnotherInstallationsJournalIsSetAsideNeverRestored) {
    Plans plans = DemoPlans();
    fake::Files killed = fs;
    killed.crashAt = 10;
    EXPECT_THROW(RunUpdate(killed, plans, log, Owner("{OLD}")), fake::Crash);
    killed.crashAt = 0;
    ASSERT_TRUE(RecordLeft(killed));
    State atCrash = killed.Snapshot(kInstall);
    // The product was installed again since: its journal is not this one's.
    Lines lines;
    ASSERT_TRUE(Recover(killed, lines, Owner("{NEW}")));
    EXPECT_TRUE(
        lines.Has("foreign C:\\Orvexa\\.RIZezuvu-journal of {OLD} as "
                  "C:\\Orvexa\\.RIZezuvu-set-aside-1"));
    EXPECT_FALSE(lines.Has("restored"));
    EXPECT_FALSE(lines.Has("removed"));
    EXPECT_TRUE(killed.HasFolder("C:\\Orvexa\\.RIZezuvu-set-aside-1"));
    // Nothing but the journal's folder changed, and the update runs.
    State after = killed.Snapshot(kInstall);
    for (auto* state : {&atCrash, &after}) {
        for (auto it = state->begin(); it != state->end();)
            it = fake::Key(it->first).find(".rizezuvu-") == 0 ? state->erase(it) : std::next(it);
    }
    EXPECT_EQ(after, atCrash);
    EXPECT_TRUE(RunUpdate(killed, plans, lines, Owner("{NEW}")));
}

TEST_F(ContentInstallTest, AJournalThatCantBeReadStopsTheRunAndChangesNothing) {
    fs.AddFolder("C:\\Orvexa\\.RIZezuvu-journal");
    fs.AddFile("C:\\Orvexa\\.RIZezuvu-journal\\journal.txt",
               "RIZezuvu journal 3\nproduct {ORVEXA}\nfolder C:\\Orvexa\\\nadded 1 ..\\x\n");
    State before = fs.Snapshot(kInstall);
    EXPECT_FALSE(RunUpdate(fs, DemoPlans(), log));
    EXPECT_EQ(fs.lastError, kInvalidData);
    EXPECT_TRUE(log.Has("unreadable C:\\Orvexa\\.RIZezuvu-journal"));
    EXPECT_EQ(fs.Snapshot(kInstall), before);
}

TEST_F(ContentInstallTest, TheJournalsFolderIsNeverATarget) {
    PlanStep intoJournal = Copy("a.skin", ".RIZezuvu-journal\\0", "1.old");
    ContentInstaller installer(fs, Owner(), log);
    State before = fs.Snapshot(kInstall);
    EXPECT_FALSE(installer.InstallPlans({{Group(""), Copy("a.skin", "", "a.skin"), intoJournal}}));
    EXPECT_EQ(fs.lastError, kInvalidData);
    EXPECT_EQ(fs.Snapshot(kInstall), before);
}

// Faults the user meets, each in a fresh installation: the run ends with
// the system's code, and nothing is lost.
TEST_F(ContentInstallTest, FailuresRollBackWithTheFailingStepsCode) {
    struct Case {
        const char* name;
        void (*arrange)(fake::Files&);
        unsigned long code;
    } cases[] = {
        {"target held open",
         [](fake::Files& f) { f.held.insert(fake::Key("C:\\Orvexa\\update.bin")); },
         fake::kSharingViolation},
        {"source missing", [](fake::Files& f) { f.files.erase(fake::Key("C:\\Pkg\\update.bin")); },
         fake::kFileNotFound},
        {"group folder missing",
         [](fake::Files& f) { f.folders.erase(fake::Key("C:\\Orvexa\\Skins")); },
         fake::kFileNotFound},
        {"disk full in a copy",
         [](fake::Files& f) {
             f.failOn = "copy";
             f.failCode = fake::kDiskFull;
         },
         fake::kDiskFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Files run = fs;
        c.arrange(run);
        State before = run.Snapshot(kInstall);
        bool held = !run.held.empty();
        EXPECT_FALSE(RunUpdate(run, DemoPlans(), log));
        EXPECT_EQ(run.lastError, c.code) << run.failedOperation;
        EXPECT_EQ(run.Snapshot(kInstall), before);
        if (!held) {
            EXPECT_TRUE(NoJournalLeft(run));
        }
    }
}

// ---- Files other programs hold ----

// How many of the log's lines start with `start`.
size_t CountLines(const Lines& log, const std::string& start) {
    size_t count = 0;
    for (const std::string& line : log.lines) count += line.compare(0, start.size(), start) == 0;
    return count;
}

// True when a line starts with `start` and ends with `end`.
bool HasLine(const Lines& log, const std::string& start, const std::string& end) {
    for (const std::string& line : log.lines)
        if (line.size() >= start.size() + end.size() && line.compare(0, start.size(), start) == 0 &&
            line.compare(line.size() - end.size(), end.size(), end) == 0)
            return true;
    return false;
}

// Another program holds a file for a while from the moment the run checks
// whether it is free (a scanner, an indexer, a preview handler), sharing
// nothing, reading, or everything. The run waits it out (or, where the hold
// shares what the step needs, does not have to) and ends as a run without
// it; a journal the hold kept from going goes at the next start.
TEST_F(ContentInstallTest, ABriefHoldIsWaitedOutAndTheUpdateEndsAsWithoutIt) {
    using Share = fake::Files::Share;
    // A writable target the run renames its new file over (player.dll is
    // read-only and update.bin purged: both are renamed aside instead).
    fs.AddFile("C:\\Orvexa\\Skins\\a.skin", "old skin");
    const Plans plans = DemoPlans();
    const ModelResult expected = Model(fs, plans);
    ASSERT_TRUE(expected.success);
    struct Length {
        const char* name;
        uint64_t ms;        // of the fake clock, or
        size_t operations;  // of the run's operations once its wait began
    } lengths[] = {{"2 s", 2000, 0}, {"8 s", 8000, 0}, {"3 operations", 0, 3}};
    for (const char* target :
         {"C:\\Orvexa\\player.dll", "C:\\Orvexa\\Skins\\a.skin", "C:\\Orvexa\\update.bin"}) {
        for (Share share : {Share::kNothing, Share::kRead, Share::kAll}) {
            for (const Length& length : lengths) {
                SCOPED_TRACE(testing::Message() << target << " share " << static_cast<int>(share)
                                                << " for " << length.name);
                fake::Files run = fs;
                bool started = false;
                // (A hold counted in operations is counted from the first
                // pause: the run's other looks before its wait would
                // otherwise end it before anything waits.)
                bool counting = false;
                run.beforeOperation = [&](fake::Files& f, const std::string& operation,
                                          const std::string& path) {
                    if (started && !counting && length.operations != 0 && f.pausedMs != 0) {
                        counting = true;
                        auto held = f.holds.find(fake::Key(target));
                        if (held != f.holds.end())
                            held->second.untilOperation = f.operations + 1 + length.operations;
                    }
                    if (started || operation != "hold-check" ||
                        fake::Key(path) != fake::Key(target))
                        return;
                    started = true;
                    fake::Files::Hold hold;
                    hold.share = share;
                    if (length.ms != 0) hold.untilMs = f.nowMs + length.ms;
                    f.holds[fake::Key(target)] = hold;
                };
                Lines lines;
                ASSERT_TRUE(RunUpdate(run, plans, lines)) << run.lastError;
                ASSERT_TRUE(started);
                EXPECT_EQ(Content(run), expected.state) << Describe(Content(run));
                EXPECT_FALSE(HasLine(lines, "waited ", " still held"));
                EXPECT_FALSE(lines.Has("held "));
                // A hold that keeps others from renaming or deleting the file
                // is waited for before anything changes. One that shares
                // everything needs no wait: what can't be renamed over is
                // renamed aside.
                if (share != Share::kAll) {
                    EXPECT_TRUE(HasLine(lines, std::string("waited ") + target + " ", " freed"));
                    if (length.ms != 0) {
                        EXPECT_GE(run.pausedMs, length.ms);
                        EXPECT_LE(run.pausedMs, length.ms + 1250);
                    }
                } else {
                    EXPECT_EQ(run.pausedMs, 0u);
                }
                // What the hold kept from going is asked to go at the next
                // start, and is gone then.
                for (const auto& folder : run.folders) {
                    if (folder.first.find(".rizezuvu-") != std::string::npos) {
                        EXPECT_TRUE(run.RemovalAsked(folder.second)) << folder.second;
                    }
                }
                run.Restart();
                EXPECT_TRUE(NoJournalLeft(run));
                EXPECT_EQ(Content(run), expected.state);
            }
        }
    }
}

// A program that opens the replaced file where it now is (in the journal)
// keeps the end of the run from removing it: the update still ends well,
// and the kept copy, or the folders a delete left pending keeps, go at the
// next start.
TEST_F(ContentInstallTest, AKeptCopyHeldAtTheEndGoesAtTheNextStart) {
    using Share = fake::Files::Share;
    const Plans plans = DemoPlans();
    const ModelResult expected = Model(fs, plans);
    const std::string journal = "C:\\Orvexa\\.RIZezuvu-journal";
    // player.dll is read-only: its old file is renamed into the journal.
    const std::string kept = journal + "\\0\\1.old";
    for (Share share : {Share::kNothing, Share::kRead, Share::kAll}) {
        SCOPED_TRACE(static_cast<int>(share));
        fake::Files run = fs;
        fake::Files::Hold hold;
        hold.share = share;
        hold.untilMs = 2000;
        run.holds[fake::Key(kept)] = hold;
        Lines lines;
        ASSERT_TRUE(RunUpdate(run, plans, lines)) << run.lastError;
        EXPECT_EQ(Content(run), expected.state) << Describe(Content(run));
        ASSERT_TRUE(run.HasFile(kept));
        EXPECT_TRUE(run.RemovalAsked(journal));
        EXPECT_TRUE(HasLine(lines, "left " + journal, " until restart"));
        // A delete left pending needs no asking; the file stays named
        // until the holder lets go.
        EXPECT_EQ(run.deletePending.count(fake::Key(kept)) != 0, share == Share::kAll);
        EXPECT_EQ(run.RemovalAsked(kept), share != Share::kAll);
        run.Restart();
        EXPECT_TRUE(NoJournalLeft(run));
        EXPECT_FALSE(run.HasFile(kept));
        EXPECT_EQ(Content(run), expected.state);
    }
}

// A failed run's rollback meets a brief hold too (a scanner looking at the
// file the update just put in place): each undo step waits it out, and
// the installation is as it was, with nothing of the journal left.
// A copy made ahead of its turn that failed (its source held for a moment)
// leaves what it wrote, and a scanner looks at that as it is closed: the
// copy made again at its turn waits the scanner out first, then reports as
// any copy, here a success.
TEST_F(ContentInstallTest, ACopyThatFailedAheadIsClearedBeforeItIsMadeAgain) {
    fs.copiesAtStart = true;
    fs.failedCopyHeldMs = 500;
    fake::Files::Hold reading;
    reading.untilMs = 200;
    fs.holds[fake::Key("C:\\Pkg\\a.skin")] = reading;
    EXPECT_TRUE(RunUpdate(fs, DemoPlans(), log)) << fs.lastError;
    EXPECT_EQ(fs.FileAt("C:\\Orvexa\\Skins\\a.skin").bytes, "skin");
    EXPECT_TRUE(HasLine(log, "waited C:\\Orvexa\\.RIZezuvu-journal\\", " freed"));
    EXPECT_TRUE(NoJournalLeft(fs));
}

TEST_F(ContentInstallTest, ARollbackWaitsOutABriefHold) {
    using Share = fake::Files::Share;
    // The last copy's source is missing: everything before it is undone.
    fs.files.erase(fake::Key("C:\\Pkg\\update.bin"));
    const State before = fs.Snapshot(kInstall);
    struct Case {
        const char* operation;  // the undo's step the hold meets
        const char* path;       // as the operation names it
        const char* waited;     // as the wait names it
    } cases[] = {
        // The added skin's removal.
        {"remove", "C:\\Orvexa\\Skins\\a.skin", "C:\\Orvexa\\Skins\\a.skin"},
        // The kept player's check that it can move, and its rename back.
        {"hold-check", "C:\\Orvexa\\.RIZezuvu-journal\\0\\1.old",
         "C:\\Orvexa\\.RIZezuvu-journal\\0\\1.old"},
        {"replace", "C:\\Orvexa\\player.dll", "C:\\Orvexa\\player.dll"},
        // A purged image's way back (steps 4 and 5 took the images aside).
        {"move", "C:\\Orvexa\\.RIZezuvu-journal\\0\\5.old", "C:\\Orvexa\\update.bin"},
    };
    for (const Case& c : cases) {
        for (Share share : {Share::kNothing, Share::kRead}) {
            SCOPED_TRACE(testing::Message()
                         << c.operation << " " << c.path << " share " << static_cast<int>(share));
            fake::Files run = fs;
            bool failed = false, started = false;
            run.beforeOperation = [&](fake::Files& f, const std::string& operation,
                                      const std::string& path) {
                // The one copy after the purge is the one that fails.
                if (operation == "copy" && !f.HasFile("C:\\Orvexa\\update.bin")) failed = true;
                if (!failed || started || operation != c.operation ||
                    fake::Key(path) != fake::Key(c.path))
                    return;
                started = true;
                fake::Files::Hold hold;
                hold.share = share;
                hold.untilMs = f.nowMs + 3000;
                f.holds[fake::Key(c.path)] = hold;
            };
            Lines lines;
            EXPECT_FALSE(RunUpdate(run, DemoPlans(), lines));
            EXPECT_TRUE(started);
            EXPECT_EQ(run.lastError, fake::kFileNotFound);
            EXPECT_TRUE(lines.Has("rollback complete"));
            EXPECT_FALSE(lines.Has("incomplete"));
            EXPECT_TRUE(HasLine(lines, std::string("waited ") + c.waited + " ", " freed"));
            EXPECT_EQ(run.Snapshot(kInstall), before) << Describe(run.Snapshot(kInstall));
            EXPECT_TRUE(NoJournalLeft(run));
        }
    }
}

// A file held for good is found before anything changes: the run fails with
// the sharing violation, after waiting the file's budget (and no longer),
// naming the file and, where the system can tell, who holds it. The user
// runs the update again: the same.
TEST_F(ContentInstallTest, AHoldThatLastsStopsTheRunBeforeAnythingChanges) {
    const std::string target = "C:\\Orvexa\\player.dll";
    fs.held.insert(fake::Key(target));
    fs.holders[fake::Key(target)] = {"scanner.exe", "indexer.exe"};
    const State before = fs.Snapshot(kInstall);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Lines lines;
        const uint64_t pausedBefore = fs.pausedMs;
        EXPECT_FALSE(RunUpdate(fs, DemoPlans(), lines));
        EXPECT_EQ(fs.lastError, fake::kSharingViolation);
        EXPECT_EQ(fs.Snapshot(kInstall), before) << Describe(fs.Snapshot(kInstall));
        EXPECT_TRUE(NoJournalLeft(fs));
        EXPECT_TRUE(lines.Has("held " + target + " scanner.exe indexer.exe"));
        EXPECT_TRUE(HasLine(lines, "waited " + target + " ", " still held"));
        EXPECT_FALSE(lines.Has("updating "));
        EXPECT_GE(fs.pausedMs - pausedBefore, hold_waits::kPerFileMs);
        EXPECT_LE(fs.pausedMs - pausedBefore, hold_waits::kPerFileMs + 1000);
    }
}

// Two files held for good: the run stops at the first, and the second
// costs no wait.
TEST_F(ContentInstallTest, TwoHeldFilesStopTheRunAtTheFirst) {
    fs.held.insert(fake::Key("C:\\Orvexa\\player.dll"));
    fs.held.insert(fake::Key("C:\\Orvexa\\update.bin"));
    const State before = fs.Snapshot(kInstall);
    EXPECT_FALSE(RunUpdate(fs, DemoPlans(), log));
    EXPECT_EQ(fs.lastError, fake::kSharingViolation);
    EXPECT_EQ(fs.Snapshot(kInstall), before);
    EXPECT_EQ(CountLines(log, "held "), 1u);
    EXPECT_EQ(CountLines(log, "waited "), 1u);
    EXPECT_LE(fs.pausedMs, hold_waits::kPerFileMs);
    EXPECT_LE(fs.pausedMs, hold_waits::kPerRunMs);
}

// The user at the question about held files, on the fake's clock: the box
// looks again every kLookAgainMs while it shows, and the user gives the next
// of `answers` once `answerAfterMs` have passed, unless the files came free
// first (a question with no answer left waits for that).
class ScriptedPrompt : public HeldFilesPrompt {
public:
    ScriptedPrompt(fake::Files& fs, std::vector<Answer> answers, uint64_t answerAfterMs)
        : fs_(fs), answers_(std::move(answers)), answerAfterMs_(answerAfterMs) {}

    // For each question: when it came, and the files it showed.
    std::vector<uint64_t> askedAtMs;
    std::vector<std::vector<std::string>> shown;
    // How many files each look found still held, across the questions.
    std::vector<size_t> looks;

    Answer Ask(HeldFilesCheck& check) override {
        askedAtMs.push_back(fs_.nowMs);
        shown.emplace_back();
        for (const HeldFile& file : check.Held()) shown.back().push_back(file.path);
        const uint64_t answerAt = fs_.nowMs + answerAfterMs_;
        for (int look = 0; look < 100000; ++look) {
            if (next_ < answers_.size() && fs_.nowMs >= answerAt) return answers_[next_++];
            fs_.Pause(hold_waits::kLookAgainMs);
            looks.push_back(check.LookAgain());
            if (looks.back() == 0) return Answer::kFreed;
        }
        ADD_FAILURE() << "the question was never answered";
        return Answer::kCancel;
    }

private:
    fake::Files& fs_;
    std::vector<Answer> answers_;
    size_t next_ = 0;
    uint64_t answerAfterMs_;
};

// A run that can ask its user, as the program makes it: recovery, then the
// copy with the question about held files.
bool RunAsking(fake::Files& fs, const Plans& plans, Lines& log, HeldFilesPrompt& prompt,
               bool* cancelled = nullptr) {
    if (!Recover(fs, log)) return false;
    ContentInstaller installer(fs, Owner(), log, HoldWaits(), &prompt);
    bool installed = installer.InstallPlans(plans);
    if (cancelled != nullptr) *cancelled = installer.Cancelled();
    return installed;
}

// Where the user can be asked, a file still held once a short grace is over
// is put to the user before anything changes (a scanner's moment is not:
// it is waited out as before). The question goes by itself once the file
// is free, and the update goes on; Retry looks again with the grace once
// more; Cancel ends the run with nothing changed and the code of a user's
// exit. Hold lengths are on the fake's clock, from the run's first look at
// the file.
TEST_F(ContentInstallTest, AFileHeldPastTheGraceIsPutToTheUser) {
    using Answer = HeldFilesPrompt::Answer;
    constexpr uint64_t kForGood = UINT64_MAX;
    constexpr uint64_t kGrace = hold_waits::kGraceBeforeAskingMs;
    const std::string target = "C:\\Orvexa\\player.dll";
    const State before = fs.Snapshot(kInstall);
    const ModelResult expected = Model(fs, DemoPlans());
    ASSERT_TRUE(expected.success);
    struct Case {
        const char* name;
        uint64_t holdMs;
        std::vector<Answer> answers;  // each given a second after its question
        bool updated;
        // When each question comes, from the first look (the user's second
        // included).
        std::vector<uint64_t> askedAtMs;
        const char* answered;  // the last answer's line; none when never asked
    } cases[] = {
        {"a 2 s hold", 2000, {}, true, {}, nullptr},
        {"a hold just within the grace", kGrace - 100, {}, true, {}, nullptr},
        {"released while asking", 10000, {}, true, {kGrace}, "answered freed"},
        {"cancelled", kForGood, {Answer::kCancel}, false, {kGrace}, "answered cancel"},
        {"retry, released within the grace",
         kGrace + 2000,
         {Answer::kRetry},
         true,
         {kGrace},
         "answered retry"},
        {"retry still held, then cancelled",
         kForGood,
         {Answer::kRetry, Answer::kCancel},
         false,
         {kGrace, kGrace + 1000 + kGrace},
         "answered cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Files run = fs;
        run.holders[fake::Key(target)] = {"scanner.exe"};
        uint64_t firstLook = kForGood;
        run.beforeOperation = [&](fake::Files& f, const std::string& operation,
                                  const std::string& path) {
            if (firstLook != kForGood || operation != "hold-check" ||
                fake::Key(path) != fake::Key(target))
                return;
            firstLook = f.nowMs;
            fake::Files::Hold hold;
            hold.untilMs = c.holdMs == kForGood ? kForGood : f.nowMs + c.holdMs;
            f.holds[fake::Key(target)] = hold;
        };
        ScriptedPrompt prompt(run, c.answers, 1000);
        Lines lines;
        bool cancelled = false;
        EXPECT_EQ(RunAsking(run, DemoPlans(), lines, prompt, &cancelled), c.updated)
            << run.lastError;
        ASSERT_NE(firstLook, kForGood);
        EXPECT_EQ(Content(run), c.updated ? expected.state : before) << Describe(Content(run));
        EXPECT_TRUE(NoJournalLeft(run));
        EXPECT_EQ(cancelled, !c.updated);
        if (!c.updated) {
            EXPECT_EQ(run.lastError, error_code::kInstallUserExit);
            EXPECT_FALSE(lines.Has("updating "));
        }
        // Each question comes once its grace is over, within a pause.
        ASSERT_EQ(prompt.askedAtMs.size(), c.askedAtMs.size());
        for (size_t i = 0; i < c.askedAtMs.size(); ++i) {
            EXPECT_GE(prompt.askedAtMs[i] - firstLook, c.askedAtMs[i]) << i;
            EXPECT_LE(prompt.askedAtMs[i] - firstLook, c.askedAtMs[i] + hold_waits::kLongestPauseMs)
                << i;
            EXPECT_EQ(prompt.shown[i], std::vector<std::string>{target});
        }
        EXPECT_EQ(CountLines(lines, "asked " + target + " scanner.exe"), c.askedAtMs.size());
        if (c.answered != nullptr) {
            EXPECT_TRUE(lines.Has(c.answered)) << lines.lines.back();
        } else {
            EXPECT_FALSE(lines.Has("answered"));
        }
        if (!c.updated) {
            EXPECT_TRUE(lines.Has("answered cancel " + target));
        }
        // The wait that ends the run unattended never comes.
        EXPECT_FALSE(lines.Has("held "));
        // A file that comes free is taken on at once (a look, or a pause,
        // after its release).
        if (c.updated) {
            EXPECT_LE(run.pausedMs - firstLook, c.holdMs + 1250);
        }
    }
}

// Many files held: one grace for them all, one question naming every one,
// which follows them as they come free and goes once the last one does.
TEST_F(ContentInstallTest, ManyHeldFilesMakeOneQuestion) {
    const std::vector<std::string> held = {"C:\\Orvexa\\update.bin", "C:\\Orvexa\\other.bin",
                                           "C:\\Orvexa\\player.dll"};
    const ModelResult expected = Model(fs, DemoPlans());
    for (size_t i = 0; i < held.size(); ++i) {
        fake::Files::Hold hold;
        hold.untilMs = 6000 + 2000 * i;
        fs.holds[fake::Key(held[i])] = hold;
    }
    ScriptedPrompt prompt(fs, {}, 0);
    Lines lines;
    ASSERT_TRUE(RunAsking(fs, DemoPlans(), lines, prompt)) << fs.lastError;
    EXPECT_EQ(Content(fs), expected.state) << Describe(Content(fs));
    ASSERT_EQ(prompt.askedAtMs.size(), 1u);
    EXPECT_EQ(prompt.askedAtMs[0], hold_waits::kGraceBeforeAskingMs);
    std::vector<std::string> shown = prompt.shown[0];
    std::vector<std::string> expectedShown = held;
    std::sort(shown.begin(), shown.end());
    std::sort(expectedShown.begin(), expectedShown.end());
    // (update.bin, both purged and replaced, is named once.)
    EXPECT_EQ(shown, expectedShown);
    EXPECT_EQ(CountLines(lines, "asked "), held.size());
    // The looks found one file fewer each time one came free.
    std::vector<size_t> counts = prompt.looks;
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    EXPECT_EQ(counts, (std::vector<size_t>{3, 2, 1, 0}));
    EXPECT_TRUE(lines.Has("answered freed"));
}

// What no hold explains (an access list that denies the open) is never put
// to the user: it ends the run at once, as it always did.
TEST_F(ContentInstallTest, AFileNoHoldExplainsIsNeverPutToTheUser) {
    const std::string target = "C:\\Orvexa\\player.dll";
    const State before = fs.Snapshot(kInstall);
    fs.beforeOperation = [&](fake::Files& f, const std::string& operation,
                             const std::string& path) {
        if (operation == "hold-check" && fake::Key(path) == fake::Key(target)) {
            f.failOn = "hold-check";
            f.failCode = fake::kAccessDenied;
        }
    };
    ScriptedPrompt prompt(fs, {HeldFilesPrompt::Answer::kRetry}, 0);
    Lines lines;
    bool cancelled = true;
    EXPECT_FALSE(RunAsking(fs, DemoPlans(), lines, prompt, &cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(fs.lastError, fake::kAccessDenied);
    EXPECT_TRUE(prompt.askedAtMs.empty());
    EXPECT_TRUE(lines.Has("cant replace " + target + " 5"));
    EXPECT_EQ(fs.Snapshot(kInstall), before);
    EXPECT_EQ(fs.pausedMs, 0u);
}

// A firmware image that can't be taken away must not stay beside the new
// one: held before the run, the run stops before anything changes; held
// only once the purge reaches it (after the check), the purge waits, then
// fails the run, which is rolled back, naming the image.
TEST_F(ContentInstallTest, AnImageThatCantBePurgedFailsTheUpdate) {
    const std::string image = "C:\\Orvexa\\update.bin";
    const State before = fs.Snapshot(kInstall);
    {
        SCOPED_TRACE("held before the run");
        fake::Files run = fs;
        run.held.insert(fake::Key(image));
        Lines lines;
        EXPECT_FALSE(RunUpdate(run, DemoPlans(), lines));
        EXPECT_EQ(run.lastError, fake::kSharingViolation);
        EXPECT_EQ(run.Snapshot(kInstall), before);
        EXPECT_TRUE(lines.Has("held " + image));
        EXPECT_FALSE(lines.Has("updating "));
    }
    {
        SCOPED_TRACE("held once the purge reaches it");
        fake::Files run = fs;
        run.beforeOperation = [&](fake::Files& f, const std::string& operation,
                                  const std::string& path) {
            if (operation == "move" && fake::Key(path) == fake::Key(image))
                f.held.insert(fake::Key(image));
        };
        Lines lines;
        EXPECT_FALSE(RunUpdate(run, DemoPlans(), lines));
        EXPECT_EQ(run.lastError, fake::kSharingViolation);
        EXPECT_TRUE(run.held.count(fake::Key(image)));
        EXPECT_TRUE(lines.Has("purge failed " + image));
        EXPECT_TRUE(HasLine(lines, "waited " + image + " ", " still held"));
        EXPECT_TRUE(lines.Has("rollback complete"));
        // other.bin, taken aside before it, is back.
        EXPECT_EQ(run.Snapshot(kInstall), before) << Describe(run.Snapshot(kInstall));
        EXPECT_TRUE(NoJournalLeft(run));
    }
}

// An undo renames the kept old file over the update's, once it is free to
// move: a kept copy that another program holds leaves the update's file in
// place and the journal for the next run, never neither file. Released, the
// next recovery puts the old file back.
TEST_F(ContentInstallTest, AnUndoLeavesTheNewFileWhileTheKeptCopyIsHeld) {
    const std::string target = "C:\\Orvexa\\player.dll";
    const Plans plans = {{Group(""), Copy("player.dll", "", "player.dll")},
                         {Group("Skins"), Copy("a.skin", "Skins", "a.skin")}};
    for (bool hardLinks : {true, false}) {
        SCOPED_TRACE(hardLinks);
        fs.hardLinks = hardLinks;
        // Killed once the new file has the target's name.
        fake::Files run;
        std::string kept;
        for (size_t crash = 1; kept.empty(); ++crash) {
            ASSERT_LT(crash, 50u);
            run = fs;
            run.crashAt = crash;
            EXPECT_THROW(RunUpdate(run, plans, log), fake::Crash);
            if (!run.HasFile(target) || run.FileAt(target).bytes != "new player") continue;
            for (const char* suffix : {".old", ".linked"}) {
                std::string path = "C:\\Orvexa\\.RIZezuvu-journal\\0\\1" + std::string(suffix);
                if (kept.empty() && run.HasFile(path)) kept = path;
            }
        }
        run.crashAt = 0;
        ASSERT_TRUE(RecordLeft(run));
        run.held.insert(fake::Key(kept));
        for (int attempt = 0; attempt < 2; ++attempt) {
            Lines lines;
            EXPECT_FALSE(Recover(run, lines));
            EXPECT_EQ(run.lastError, fake::kSharingViolation);
            ASSERT_TRUE(run.HasFile(target));
            EXPECT_EQ(run.FileAt(target).bytes, "new player");
            EXPECT_TRUE(run.HasFile(kept));
            EXPECT_TRUE(RecordLeft(run));
            EXPECT_TRUE(lines.Has("failed " + target + " 32"));
        }
        run.held.clear();
        Lines lines;
        ASSERT_TRUE(Recover(run, lines)) << run.lastError;
        EXPECT_EQ(run.FileAt(target), (fake::File{"old player", true}));
        EXPECT_TRUE(lines.Has("restored " + target));
        EXPECT_EQ(run.Snapshot(kInstall), fs.Snapshot(kInstall));
        EXPECT_TRUE(NoJournalLeft(run));
    }
}

// What a finished run can't remove (the old copy of a DLL another program
// has loaded) is asked to go at the next start, files before their
// folders. Until then no run puts its journal where a removal is asked, so
// the start can't take away what a later killed run keeps there, whether
// the program still has the DLL loaded or has let it go (and the next run's
// recovery removed the leftovers already).
TEST_F(ContentInstallTest, LeftoversAskedToGoAtTheNextStartNeverTakeALaterRunsJournal) {
    const Plans plans = DemoPlans();
    const int oldPlayer = fs.FileAt("C:\\Orvexa\\player.dll").id;
    fs.loaded.insert(oldPlayer);
    ASSERT_TRUE(RunUpdate(fs, plans, log)) << fs.lastError;
    EXPECT_EQ(Content(fs), Model(fs, plans).state);
    EXPECT_TRUE(HasLine(log, "left C:\\Orvexa\\.RIZezuvu-journal\\0\\1.", " until restart"));
    // Files first, then the sub-folder, then the journal's folder.
    auto asked = [&](const std::string& path) {
        for (size_t i = 0; i < fs.atRestart.size(); ++i)
            if (fake::Key(fs.atRestart[i]) == fake::Key(path)) return static_cast<int>(i);
        return -1;
    };
    const std::string journal = "C:\\Orvexa\\.RIZezuvu-journal";
    ASSERT_GE(asked(journal + "\\0\\1.old"), 0);
    EXPECT_LT(asked(journal + "\\0\\1.old"), asked(journal + "\\0"));
    EXPECT_LT(asked(journal + "\\0"), asked(journal));
    const State updated = Content(fs);

    for (bool stillLoaded : {true, false}) {
        SCOPED_TRACE(stillLoaded ? "still loaded" : "let go");
        fake::Files second = fs;
        if (!stillLoaded) second.loaded.clear();
        // Killed at each change of the second run, then the computer restarts.
        size_t killedWithRecord = 0;
        for (size_t crash = 1; crash < 60; ++crash) {
            fake::Files run = second;
            run.operations = run.changes = 0;
            if (!KilledAt(run, crash, [&] { RunUpdate(run, plans, log); })) break;
            for (const auto& file : run.files) {
                if (file.first.find("journal.txt") == std::string::npos) continue;
                ++killedWithRecord;
                const std::string folder = file.first.substr(0, file.first.size() - 12);
                EXPECT_FALSE(run.RemovalAsked(folder)) << folder << " at change " << crash;
            }
            run.Restart();
            Lines recovery;
            ASSERT_TRUE(Recover(run, recovery)) << "at change " << crash;
            EXPECT_EQ(Content(run), updated) << "at change " << crash;
            EXPECT_TRUE(NoJournalLeft(run));
        }
        EXPECT_GT(killedWithRecord, 0u);
        // Not killed: it ends well before the start too, and after it the
        // next run leaves nothing.
        ASSERT_TRUE(RunUpdate(second, plans, log)) << second.lastError;
        EXPECT_EQ(Content(second), updated);
        second.Restart();
        ASSERT_TRUE(RunUpdate(second, plans, log)) << second.lastError;
        EXPECT_EQ(Content(second), updated);
        EXPECT_TRUE(NoJournalLeft(second));
    }
}

// An installation folder in each form Windows Installer may record it (a
// doubled backslash, an extended path, a share, a drive's root), put in its
// one form as the program does: updated, failed and killed at every change
// and recovered by the next run, each time over, leaving only its files.
TEST(ContentInstallRootTest, EveryFormOfTheInstallationFolderLeavesNothingBehind) {
    const struct {
        const char* recorded;  // as Windows Installer gives it
        const char* volume;    // the folder that holds it, made by the test
    } forms[] = {
        {"R:\\", "R:"},
        {"C:\\X\\\\", "C:"},
        {"C:\\X\\\\\\", "C:"},
        {"\\\\?\\C:\\X\\", "C:"},
        {"\\\\server\\share\\X\\\\", "\\\\server\\share"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.recorded);
        std::string base;
        ASSERT_TRUE(MakePlanBase(FolderInOneForm(form.recorded, nullptr), base));
        const std::string folder = FolderItself(base, nullptr);
        fake::Files fs;
        fs.AddFolder("C:");
        fs.AddFolder(kPackage);
        fs.AddFolder(form.volume);
        if (fake::Key(folder) != fake::Key(form.volume)) fs.AddFolder(folder);
        fs.AddFolder(base + "Skins");
        fs.AddFile(base + "player.dll", "old player", true);
        fs.AddFile(base + "Skins\\a.skin", "old skin");
        fs.AddFile(base + "old.bin", "old image");
        fs.AddFile("C:\\Pkg\\player.dll", "new player");
        fs.AddFile("C:\\Pkg\\a.skin", "new skin");
        fs.AddFile("C:\\Pkg\\update.bin", "new image");
        const JournalOwner owner{"{ORVEXA}", base};
        auto group = [](const std::string& path) {
            PlanStep step;
            step.kind = PlanStep::Kind::kGroupFolder;
            step.folder = path;
            return step;
        };
        auto copy = [](const std::string& name, const std::string& target) {
            PlanStep step;
            step.kind = PlanStep::Kind::kCopyFile;
            step.source = std::string(kPackage) + "\\" + name;
            step.fileName = name;
            step.target = target;
            step.folder = FolderOfPath(target, nullptr);
            return step;
        };
        PlanStep purge;
        purge.kind = PlanStep::Kind::kPurgeFirmware;
        purge.folder = base;
        const Plans good = {{group(base), copy("player.dll", base + "player.dll"),
                             group(base + "Skins"), copy("a.skin", base + "Skins\\a.skin")},
                            {purge, group(base), copy("update.bin", base + "update.bin")}};
        Plans failing = good;
        failing.back().push_back(copy("absent.dat", base + "absent.dat"));
        for (int attempt = 1; attempt <= 3; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt));
            Lines log;
            const State before = fs.Snapshot(folder);
            EXPECT_FALSE(RunUpdate(fs, failing, log, owner));
            EXPECT_EQ(fs.lastError, fake::kFileNotFound);
            EXPECT_EQ(fs.Snapshot(folder), before) << Describe(fs.Snapshot(folder));
            EXPECT_TRUE(NoJournalLeft(fs));
            // Killed at every change, then recovered by the next run.
            for (size_t crash = 1;; ++crash) {
                fake::Files killed = fs;
                if (!KilledAt(killed, crash, [&] { RunUpdate(killed, good, log, owner); })) break;
                const bool interrupted = RecordLeft(killed);
                ASSERT_TRUE(Recover(killed, log, owner)) << crash;
                if (interrupted) {
                    EXPECT_EQ(killed.Snapshot(folder), before) << crash;
                }
                EXPECT_TRUE(NoJournalLeft(killed)) << crash;
            }
            EXPECT_TRUE(RunUpdate(fs, good, log, owner));
            EXPECT_EQ(fs.FileAt(base + "player.dll").bytes, "new player");
            EXPECT_EQ(fs.FileAt(base + "Skins\\a.skin").bytes, "new skin");
            EXPECT_EQ(fs.FileAt(base + "update.bin").bytes, "new image");
            EXPECT_FALSE(fs.HasFile(base + "old.bin"));
            EXPECT_TRUE(NoJournalLeft(fs));
            // The next attempt starts from the old files again.
            fs.AddFile(base + "player.dll", "old player", true);
            fs.AddFile(base + "Skins\\a.skin", "old skin");
            fs.AddFile(base + "old.bin", "old image");
            fs.files.erase(fake::Key(base + "update.bin"));
        }
    }
}

// A killed run's journal is this installation's by where its folder really
// is, however the record spells it: its run is undone, never set aside.
TEST_F(ContentInstallTest, AJournalIsKnownByWhereItsFolderIsNotByItsSpelling) {
    fs.AddFolder("C:\\Other");
    const struct {
        const char* name;
        const char* spelled;
        bool ours;
    } cases[] = {
        {"a doubled backslash", "C:\\Orvexa\\\\", true},
        {"an extended path", "\\\\?\\C:\\Orvexa\\", true},
        {"an extended path with a doubled backslash", "\\\\?\\C:\\Orvexa\\\\", true},
        {"another case", "c:\\ORVEXA\\", true},
        {"a share of that name", "\\\\C\\Orvexa\\", false},
        {"another name of the folder (a short name, a link)", "C:\\ORVEXA~1\\", true},
        {"another folder", "C:\\Other\\", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Files killed = fs;
        killed.AddLink("C:\\ORVEXA~1", "C:\\Orvexa");
        const State before = Content(killed);
        // Killed once the first file is replaced.
        for (killed.crashAt = 1;; ++killed.crashAt) {
            fake::Files run = killed;
            try {
                RunUpdate(run, DemoPlans(), log);
            } catch (const fake::Crash&) {
                if (Content(run) == before) continue;
                killed = run;
                break;
            }
            FAIL() << "no change before the end";
        }
        killed.crashAt = 0;
        std::string& record =
            killed.files[fake::Key(kInstall) + "\\.rizezuvu-journal\\journal.txt"].second.bytes;
        const std::string folderLine = std::string("folder ") + kBase + "\n";
        ASSERT_NE(record.find(folderLine), std::string::npos) << record;
        record.replace(record.find(folderLine), folderLine.size(),
                       std::string("folder ") + c.spelled + "\n");
        Lines lines;
        ASSERT_TRUE(Recover(killed, lines));
        EXPECT_EQ(lines.Has("interrupted run rolled back"), c.ours);
        EXPECT_EQ(lines.Has("foreign"), !c.ours);
        if (c.ours) {
            EXPECT_EQ(Content(killed), before) << Describe(Content(killed));
        }
    }
}

// Names keep their spelling: an update keeps the installed one, and a
// failed update, or the recovery of a killed one, gives back the old files
// under the names they had, whatever case the package's configuration uses.
TEST_F(ContentInstallTest, NamesKeepTheirSpellingWhateverTheConfigurationSays) {
    fs.AddFile("C:\\Orvexa\\codecs.dat", "old codecs");
    fs.AddFile("C:\\Orvexa\\Skins\\default.skin", "old skin", true);
    fs.AddFile("C:\\Pkg\\codecs.dat", "new codecs");
    fs.AddFile("C:\\Pkg\\default.skin", "new skin");
    const State before = Content(fs);
    Plans plans = {{Group(""), Copy("codecs.dat", "", "CODECS.DAT"), Group("SKINS"),
                    Copy("default.skin", "SKINS", "DEFAULT.SKIN")}};
    Plans failing = plans;
    failing.back().push_back(Copy("absent.dat", "", "absent.dat"));
    fake::Files failed = fs;
    EXPECT_FALSE(RunUpdate(failed, failing, log));
    EXPECT_EQ(Content(failed), before) << Describe(Content(failed));
    for (bool hardLinks : {true, false}) {
        SCOPED_TRACE(hardLinks ? "hard links" : "no hard links");
        for (size_t crash = 1;; ++crash) {
            fake::Files killed = fs;
            killed.hardLinks = hardLinks;
            if (!KilledAt(killed, crash, [&] { RunUpdate(killed, plans, log); })) break;
            const bool interrupted = RecordLeft(killed);
            ASSERT_TRUE(Recover(killed, log)) << crash;
            if (interrupted) {
                EXPECT_EQ(Content(killed), before) << crash << Describe(Content(killed));
            }
        }
    }
    EXPECT_TRUE(RunUpdate(fs, plans, log));
    State after = Content(fs);
    EXPECT_EQ(after.at("codecs.dat").bytes, "new codecs");
    EXPECT_EQ(after.at("Skins\\default.skin").bytes, "new skin");
    EXPECT_EQ(after.count("CODECS.DAT"), 0u);
    EXPECT_EQ(after.count("Skins\\DEFAULT.SKIN"), 0u);
}

// A new file renamed from the journal into a sub-folder takes the access
// that folder passes on (it was made with the installation folder's); one
// in the installation folder has it already. Replaced, added, or put in
// place by the rename aside of a read-only file alike.
TEST_F(ContentInstallTest, AFileInASubFolderTakesThatFoldersAccess) {
    fs.AddFile("C:\\Orvexa\\Skins\\old.skin", "old", true);
    fs.AddFile("C:\\Pkg\\old.skin", "new");
    Plans plans = DemoPlans();
    plans.front().push_back(Copy("old.skin", "Skins", "old.skin"));
    ASSERT_TRUE(RunUpdate(fs, plans, log));
    EXPECT_EQ(fs.tookFolderAccess, (std::vector<std::string>{"C:\\Orvexa\\Skins\\a.skin",
                                                             "C:\\Orvexa\\Skins\\old.skin"}));
}

// A recovery that finds the old copy free, then held before it can take the
// target's name back (a backup agent opening it just then), keeps the
// update's file in place and its journal for the next run: never neither.
TEST_F(ContentInstallTest, AnOldCopyHeldAfterItsCheckNeverLeavesTheTargetMissing) {
    const std::string target = "C:\\Orvexa\\player.dll";
    const std::string kept = "C:\\Orvexa\\.RIZezuvu-journal\\0\\1.old";
    const Plans plans = {{Group(""), Copy("player.dll", "", "player.dll")},
                         {Group("Skins"), Copy("a.skin", "Skins", "a.skin")}};
    fake::Files run;
    // Killed once player.dll is replaced (read-only: its old copy is kept
    // as 1.old).
    for (size_t crash = 1;; ++crash) {
        ASSERT_LT(crash, 50u);
        run = fs;
        run.crashAt = crash;
        EXPECT_THROW(RunUpdate(run, plans, log), fake::Crash);
        if (run.HasFile(kept) && run.HasFile(target) && run.FileAt(target).bytes == "new player")
            break;
    }
    run.crashAt = 0;
    run.beforeOperation = [&](fake::Files& f, const std::string& operation, const std::string&) {
        if (operation == "replace") f.held.insert(fake::Key(kept));
    };
    for (int attempt = 1; attempt <= 2; ++attempt) {
        Lines lines;
        EXPECT_FALSE(Recover(run, lines)) << attempt;
        ASSERT_TRUE(run.HasFile(target)) << attempt;
        EXPECT_EQ(run.FileAt(target).bytes, "new player");
        EXPECT_TRUE(run.HasFile(kept));
        EXPECT_TRUE(RecordLeft(run));
    }
    run.beforeOperation = nullptr;
    run.held.clear();
    Lines lines;
    ASSERT_TRUE(Recover(run, lines));
    EXPECT_EQ(run.FileAt(target).bytes, "old player");
    EXPECT_TRUE(run.FileAt(target).readOnly);
    EXPECT_TRUE(NoJournalLeft(run));
}

// A record that another program holds sharing delete when the run ends (a
// scanner, the indexer) loses its name at once all the same: a power loss
// while that program still holds it never brings the record back, so a
// committed update is never rolled back, wholly or in part.
TEST_F(ContentInstallTest, ARecordHeldSharingDeleteIsGoneForGoodAtTheCommit) {
    const Plans plans = DemoPlans();
    const State newState = Model(fs, plans).state;
    const State oldState = Content(fs);
    size_t shownCrashes = 0;
    for (size_t crash = 1;; ++crash) {
        ASSERT_LT(crash, 200u);
        fake::Files run = fs;
        run.crashAt = crash;
        // Whatever the journal's record is called, another program holds it
        // sharing everything from the moment the run first touches it.
        run.beforeOperation = [](fake::Files& f, const std::string&, const std::string& path) {
            const std::string key = fake::Key(path);
            if (key.find(".rizezuvu-journal\\journal") != std::string::npos &&
                !f.holds.count(key)) {
                fake::Files::Hold hold;
                hold.share = fake::Files::Share::kAll;
                f.holds[key] = hold;
            }
        };
        bool shown = false;
        bool finished = false;
        try {
            finished = RunShowingResult(run, plans, log, shown);
        } catch (const fake::Crash&) {
        }
        run.crashAt = 0;
        run.beforeOperation = nullptr;
        // The power goes: what another program held is let go, and a delete
        // it kept pending never happened.
        run.holds.clear();
        run.deletePending.clear();
        Lines lines;
        ASSERT_TRUE(Recover(run, lines)) << crash;
        const State now = Content(run);
        if (shown) {
            EXPECT_EQ(now, newState) << crash << Describe(now);
            ++shownCrashes;
        } else {
            EXPECT_TRUE(now == oldState || now == newState) << crash << Describe(now);
        }
        if (finished) break;
    }
    // Cuts fell after the result was shown, during the clean-up.
    EXPECT_GT(shownCrashes, 1u);
}

// ---- The model-based test ----

struct Scenario {
    fake::Files fs;
    Plans plans;
};

Scenario RandomScenario(std::mt19937& random) {
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    Scenario s;
    fake::Files& fs = s.fs;
    fs.AddFolder("C:");
    fs.AddFolder(kInstall);
    fs.AddFolder(kPackage);
    fs.hardLinks = chance(80);
    bool skins = chance(70);
    if (skins) fs.AddFolder("C:\\Orvexa\\Skins");
    // Names that repeat across entries and groups, and differ only in case;
    // and images whose names the ANSI code page can't hold exactly ("fw-ā",
    // "fw-中", in UTF-8 as the disk's names are held), which a device tool
    // may have left.
    const std::vector<std::string> names = {"a.dll",      "B.dll",           "b.DLL",
                                            "update.bin", "UPDATE.BIN",      "fw.bin",
                                            "notes.txt",  "fw-\xC4\x81.bin", "fw-\xE4\xB8\xAD.bin"};
    for (const std::string& name : names) {
        if (chance(40))
            fs.AddFile(kBase + name, "old " + name + std::to_string(random() % 9), chance(25));
        if (skins && chance(20))
            fs.AddFile(std::string(kBase) + "Skins\\" + name, "old skin " + name);
    }
    for (int i = 0; i < 5; ++i) {
        if (chance(90))
            fs.AddFile(std::string(kPackage) + "\\s" + std::to_string(i),
                       "new " + std::to_string(i) + "-" + std::to_string(random() % 9), chance(20));
    }
    // A second name of a file, and now and then a link out of the
    // installation where a group folder or a file would be.
    if (chance(20) && !fs.files.empty()) {
        auto it = fs.files.begin();
        std::advance(it, static_cast<long>(pick(fs.files.size())));
        std::string second =
            std::string(kBase) + (skins ? "Skins\\" : "") + names[pick(names.size())];
        if (!fs.HasFile(second) && it->first.find("\\pkg\\") == std::string::npos)
            fs.AddHardLink(it->second.first, second);
    }
    if (chance(8)) {
        fs.AddFolder("D:");
        if (skins && chance(50)) {
            fs.AddLink("C:\\Orvexa\\Skins", "D:");
        } else {
            std::string name = std::string(kBase) + names[pick(names.size())];
            fs.AddFile("D:\\linked", "outside bytes");
            fs.AddFile(name, "outside bytes");
            fs.AddLink(name, "D:\\linked");
        }
    }
    if (chance(10) && !fs.files.empty()) {
        auto it = fs.files.begin();
        std::advance(it, static_cast<long>(pick(fs.files.size())));
        fs.held.insert(it->first);
    }
    // A file another program has loaded: renamed aside and replaced all
    // the same; only its old copy stays in the journal until it is free.
    if (chance(10) && !fs.files.empty()) {
        auto it = fs.files.begin();
        std::advance(it, static_cast<long>(pick(fs.files.size())));
        fs.loaded.insert(it->second.second.id);
    }
    size_t entries = 1 + pick(3);
    for (size_t e = 0; e < entries; ++e) {
        std::vector<PlanStep> plan;
        size_t groups = pick(4);
        for (size_t g = 0; g < groups; ++g) {
            if (chance(35)) plan.push_back(Purge());
            std::string dir = chance(60) ? "" : chance(85) ? "Skins" : "Missing";
            plan.push_back(Group(dir));
            size_t copies = pick(5);
            for (size_t c = 0; c < copies; ++c) {
                if (chance(3)) plan.push_back(Fault());
                plan.push_back(Copy("s" + std::to_string(pick(5)), dir, names[pick(names.size())]));
            }
        }
        s.plans.push_back(plan);
    }
    // Mostly, the copies made ahead of their turn are made in an order
    // drawn, as copying threads would make them; else each at its turn.
    fs.copiesInParallel = chance(75);
    fs.copyRandom.seed(static_cast<uint32_t>(random()));
    return s;
}

// True when the run whose journal is in `fs` has taken a step for
// `target` (its old file, or the mark of its new one, is in the journal):
// from then on the name is the run's, and its rollback puts back there
// what was before, whatever another program put there meanwhile.
bool RunReached(const fake::Files& fs, const std::string& target) {
    const std::string relative = fake::Key(target).substr(10);
    for (const auto& file : fs.files) {
        const std::string& key = file.first;
        if (key.find(".rizezuvu-journal") == std::string::npos ||
            key.compare(key.size() - 11, 11, "journal.txt") != 0)
            continue;
        const std::string folder = key.substr(0, key.size() - 11);
        const std::string& record = file.second.second.bytes;
        for (size_t start = 0; start < record.size();) {
            size_t end = record.find('\n', start);
            if (end == std::string::npos) break;
            std::string line = record.substr(start, end - start);
            start = end + 1;
            for (const char* kind : {"moved ", "added "}) {
                size_t at = line.find(kind);
                if (at == std::string::npos) continue;
                size_t space = line.find(' ', at + 6);
                if (space == std::string::npos || fake::Key(line.substr(space + 1)) != relative)
                    continue;
                unsigned index = static_cast<unsigned>(std::stoul(line.substr(at + 6)));
                std::string bucket =
                    folder + std::to_string((index - 1) / 64) + "\\" + std::to_string(index);
                if (fs.files.count(bucket + ".old") || fs.files.count(bucket + ".adding"))
                    return true;
            }
        }
    }
    return false;
}

// Another program holds a file of the installation, or one of the
// journal's own, from any operation of the run on: sharing nothing,
// reading, or everything. A brief hold (up to six seconds, or a few
// operations) is waited out or stepped around, and the run ends as the
// clean run did; once the computer restarts, nothing of the journal is
// left. Every third operation, a hold that lasts (sharing nothing or
// reading) may instead fail the run, which then leaves the installation as
// it was, once the next start has ended the hold where the undo needed the
// file; after that start the update runs as the model says.
void CheckHolds(const fake::Files& start, const Plans& plans, unsigned seed, size_t operations) {
    using Share = fake::Files::Share;
    const State before = Content(start);
    const ModelResult expected = Model(start, plans);
    const bool nothingHeld = start.held.empty() && start.loaded.empty();
    std::mt19937 random(seed ^ 0x401du);
    Lines log;
    for (size_t at = 0; at < operations; ++at) {
        for (bool lasting : {false, true}) {
            if (lasting && at % 3 != 2) continue;
            // Drawn whether or not used, so that each `at` draws the same.
            const Share share = static_cast<Share>(random() % (lasting ? 2 : 3));
            const bool timed = random() % 2 == 0;
            const uint64_t ms = 1 + random() % 6000;
            const size_t ops = 1 + random() % 6;
            const uint32_t pick = static_cast<uint32_t>(random());
            std::string victim;
            fake::Files run = start;
            run.beforeOperation = [&](fake::Files& f, const std::string&, const std::string&) {
                if (f.operations != at) return;
                std::vector<std::string> names;
                for (const auto& file : f.files)
                    if (file.first.compare(0, 10, "c:\\orvexa\\") == 0) names.push_back(file.first);
                if (names.empty()) return;
                victim = names[pick % names.size()];
                fake::Files::Hold hold;
                hold.share = share;
                if (!lasting && timed) hold.untilMs = f.nowMs + ms;
                if (!lasting && !timed) hold.untilOperation = f.operations + 1 + ops;
                f.holds[victim] = hold;
            };
            const bool ok = RunUpdate(run, plans, log);
            run.beforeOperation = nullptr;
            SCOPED_TRACE(testing::Message()
                         << (lasting ? "lasting" : "brief") << " hold sharing "
                         << static_cast<int>(share) << " on " << victim << " from operation " << at
                         << (lasting ? ""
                             : timed ? " for ms "
                                     : " for operations ")
                         << (lasting ? 0
                             : timed ? ms
                                     : ops));
            if (!lasting) {
                ASSERT_EQ(ok, expected.success) << run.lastError;
                // The holder lets go: a delete it left pending is done.
                run.nowMs += 6000;
                run.operations += 6;
                run.EndHolds();
                ASSERT_TRUE(run.holds.empty());
                ASSERT_EQ(Content(run), expected.state)
                    << Describe(Content(run)) << " expected " << Describe(expected.state);
                run.Restart();
                if (nothingHeld) {
                    ASSERT_TRUE(NoJournalLeft(run));
                }
                continue;
            }
            if (ok) {
                ASSERT_TRUE(expected.success);
                ASSERT_EQ(Content(run), expected.state) << Describe(Content(run));
            } else {
                ASSERT_NE(run.lastError, 0u);
                if (RecordLeft(run) && !Recover(run, log)) {
                    // The undo needs the held file: the next start ends the hold.
                    run.Restart();
                    ASSERT_TRUE(Recover(run, log)) << run.lastError;
                }
                ASSERT_EQ(Content(run), before) << Describe(Content(run));
            }
            run.Restart();
            ASSERT_TRUE(Recover(run, log)) << run.lastError;
            if (nothingHeld) {
                ASSERT_TRUE(NoJournalLeft(run));
            }
            const ModelResult next = Model(run, plans);
            ASSERT_EQ(RunUpdate(run, plans, log), next.success);
            ASSERT_EQ(Content(run), next.state);
        }
    }
}

// Checks one scenario; false at the first mismatch (gtest says which).
// `madeAhead` gets how many copies the clean run made ahead of their turn.
void CheckScenario(const Scenario& scenario, unsigned seed, size_t& madeAhead) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const fake::Files& start = scenario.fs;
    const Plans& plans = scenario.plans;
    const State before = Content(start);
    const ModelResult expected = Model(start, plans);

    // A clean run, and the same update again.
    fake::Files clean = start;
    Lines log;
    ASSERT_EQ(RunUpdate(clean, plans, log), expected.success) << clean.lastError;
    ASSERT_EQ(Content(clean), expected.state) << Describe(Content(clean));
    if (!expected.success) {
        ASSERT_NE(clean.lastError, 0u);
    }
    if (start.held.empty() && start.loaded.empty()) {
        ASSERT_TRUE(NoJournalLeft(clean));
    } else {
        ASSERT_TRUE(NoJournalLeftOnceRestarted(clean));
    }
    const size_t operations = clean.operations;
    const size_t changes = clean.changes;
    madeAhead = clean.copiesMadeAhead;
    {
        fake::Files again = clean;
        ModelResult second = Model(clean, plans);
        ASSERT_EQ(RunUpdate(again, plans, log), second.success);
        ASSERT_EQ(Content(again), second.state);
    }

    // Killed at every change: the next run puts everything back (or, past
    // the commit, keeps the update), also when it is itself killed once.
    for (size_t crash = 1; crash <= changes; ++crash) {
        SCOPED_TRACE("crash at change " + std::to_string(crash));
        fake::Files run = start;
        Lines runLog;
        // A run that ended before that change has nothing to recover.
        if (!KilledAt(run, crash, [&] { RunUpdate(run, plans, runLog); })) continue;
        if (std::getenv("RIZEZUVU_MODEL_VERBOSE") != nullptr)
            for (const std::string& line : runLog.lines)
                std::fprintf(stderr, "  run: %s\n", line.c_str());
        bool interrupted = RecordLeft(run);
        if (crash % 4 == 0) {
            fake::Files recovering = run;
            recovering.changes = 0;
            KilledAt(recovering, 1 + crash % 7, [&] { Recover(recovering, log); });
            run = recovering;
        }
        // RIZEZUVU_MODEL_VERBOSE=1: each crash's files, record and recovery
        // on standard error, to follow a failing seed.
        const bool verbose = std::getenv("RIZEZUVU_MODEL_VERBOSE") != nullptr;
        std::string atCrash;
        for (const auto& file : run.files) {
            atCrash += "  file " + file.first + "\n";
            if (file.first.find("journal.txt") != std::string::npos) {
                atCrash += "  record:\n" + file.second.second.bytes + "\n";
            }
        }
        Lines recoveryLog;
        ASSERT_TRUE(Recover(run, recoveryLog))
            << run.lastError << " " << (recoveryLog.lines.empty() ? "" : recoveryLog.lines.back());
        State recovered = Content(run);
        if (verbose) {
            std::fprintf(stderr, "crash at change %lu:\n%s", static_cast<unsigned long>(crash),
                         atCrash.c_str());
            for (const std::string& line : recoveryLog.lines)
                std::fprintf(stderr, "  recovery: %s\n", line.c_str());
        }
        if (interrupted) {
            ASSERT_EQ(recovered, before) << Describe(recovered);
        } else {
            ASSERT_TRUE(recovered == before || recovered == expected.state) << Describe(recovered);
        }
        if (start.held.empty() && start.loaded.empty()) {
            ASSERT_TRUE(NoJournalLeft(run));
        } else {
            ASSERT_TRUE(NoJournalLeftOnceRestarted(run));
        }
        ModelResult next = Model(run, plans);
        ASSERT_EQ(RunUpdate(run, plans, log), next.success);
        ASSERT_EQ(Content(run), next.state);
    }

    // Failed at every operation, with a code such an operation gets.
    for (size_t fault = 1; fault <= operations; ++fault) {
        SCOPED_TRACE("fault at operation " + std::to_string(fault));
        fake::Files run = start;
        run.failAt = fault;
        const unsigned long codes[] = {fake::kSharingViolation, fake::kAccessDenied,
                                       fake::kDiskFull};
        run.failCode = codes[fault % 3];
        bool ok = RunUpdate(run, plans, log);
        run.failAt = 0;
        State after = Content(run);
        if (ok) {
            // A tolerated fault (a clean-up left for later, a step that was
            // tried again) gives what the copy gives.
            ASSERT_EQ(after, expected.state) << run.failedOperation << ": " << Describe(after);
        } else {
            ASSERT_NE(run.lastError, 0u);
            if (RecordLeft(run)) {
                // The rollback itself failed: the next run finishes it.
                ASSERT_TRUE(Recover(run, log)) << run.failedOperation;
            }
            ASSERT_EQ(Content(run), before)
                << run.failedOperation << ": " << Describe(Content(run));
        }
        ASSERT_TRUE(Recover(run, log));
        if (start.held.empty() && start.loaded.empty()) {
            ASSERT_TRUE(NoJournalLeft(run)) << run.failedOperation;
        } else {
            ASSERT_TRUE(NoJournalLeftOnceRestarted(run)) << run.failedOperation;
        }
        ModelResult next = Model(run, plans);
        ASSERT_EQ(RunUpdate(run, plans, log), next.success);
        ASSERT_EQ(Content(run), next.state);
    }

    CheckHolds(start, plans, seed, operations);
    if (::testing::Test::HasFatalFailure()) return;

    // Someone removes a whole folder of the installation (Skins) between a
    // kill and the recovery: what the killed run did in it is gone with it,
    // the rest is undone (or kept, past the commit), and the recovery never
    // keeps a later update from running.
    if (start.HasFolder("C:\\Orvexa\\Skins") && start.links.empty()) {
        const std::string skins = "c:\\orvexa\\skins";
        auto under = [&](const std::string& key) {
            return key == skins || key.compare(0, skins.size() + 1, skins + "\\") == 0;
        };
        auto withoutSkins = [](State state) {
            for (auto it = state.begin(); it != state.end();) {
                const std::string key = fake::Key(it->first);
                // (Key drops a folder's trailing backslash.)
                it = key == "skins" || key.compare(0, 6, "skins\\") == 0 ? state.erase(it)
                                                                         : std::next(it);
            }
            return state;
        };
        for (size_t crash = 1; crash <= changes; ++crash) {
            SCOPED_TRACE("Skins removed after a kill at change " + std::to_string(crash));
            fake::Files run = start;
            if (!KilledAt(run, crash, [&] { RunUpdate(run, plans, log); })) continue;
            // (A file another program holds or has loaded keeps its folder.)
            bool removable = true;
            for (const auto& file : run.files)
                if (under(file.first) &&
                    (run.held.count(file.first) || run.loaded.count(file.second.second.id)))
                    removable = false;
            if (!removable) continue;
            const bool interrupted = RecordLeft(run);
            const State atCrash = Content(run);
            for (auto it = run.files.begin(); it != run.files.end();)
                it = under(it->first) ? run.files.erase(it) : std::next(it);
            for (auto it = run.folders.begin(); it != run.folders.end();)
                it = under(it->first) ? run.folders.erase(it) : std::next(it);
            Lines recoveryLog;
            ASSERT_TRUE(Recover(run, recoveryLog))
                << run.lastError << " "
                << (recoveryLog.lines.empty() ? "" : recoveryLog.lines.back());
            const State recovered = Content(run);
            ASSERT_EQ(recovered, withoutSkins(interrupted ? before : atCrash))
                << Describe(recovered) << "\n expected "
                << Describe(withoutSkins(interrupted ? before : atCrash));
            // No journal is left (once a restart ended every hold); an old
            // file whose folder is gone is kept, set aside, never deleted.
            fake::Files restarted = run;
            restarted.Restart();
            ASSERT_TRUE(Recover(restarted, recoveryLog));
            for (const auto& folder : restarted.folders)
                ASSERT_EQ(folder.first.find(".rizezuvu-journal"), std::string::npos)
                    << folder.second;
            ASSERT_EQ(recoveryLog.Has("folder gone "), recoveryLog.Has("kept aside C:\\Orvexa\\"));
            ModelResult next = Model(run, plans);
            ASSERT_EQ(RunUpdate(run, plans, log), next.success);
            ASSERT_EQ(Content(run), next.state);
        }
    }

    // Another program edits or deletes a file of the installation, or makes
    // one where the update will add one, between any two operations of the
    // run, or between a kill and the recovery. The update and its undo act
    // on what the run did, by name: a file the run had not yet reached
    // keeps the other program's change unless the update then replaces it;
    // a file the run replaced is put back as it was by a rollback, whatever
    // happened to the new one; a file the run did not make is never removed.
    std::vector<std::string> installed, added;
    for (const auto& file : start.files) {
        const std::string& key = file.first;
        if (key.compare(0, 10, "c:\\orvexa\\") == 0 && key.find(".rizezuvu-") == std::string::npos)
            installed.push_back(file.second.first);
    }
    // (An image that the update adds, a later purge of the same run may
    // take aside again: its name is the run's until the end.)
    const bool purged = PurgeCount(plans) > 0;
    for (const auto& plan : plans)
        for (const PlanStep& step : plan)
            if (step.kind == PlanStep::Kind::kCopyFile && !start.HasFile(step.target) &&
                !(purged && fake::Key(step.target).size() > 4 &&
                  fake::Key(step.target).compare(fake::Key(step.target).size() - 4, 4, ".bin") ==
                      0) &&
                !start.HasFolder(step.target) &&
                start.HasFolder(step.target.substr(0, step.target.find_last_of('\\'))))
                added.push_back(step.target);
    if (installed.empty() && added.empty()) return;
    std::mt19937 outsideRandom(seed ^ 0x5eedu);
    enum { kEdits, kDeletes, kMakes };
    for (size_t at = 0; at < operations + changes; ++at) {
        int kind = static_cast<int>(outsideRandom() % 3);
        if (kind == kMakes && added.empty()) kind = kEdits;
        if (kind != kMakes && installed.empty()) kind = kMakes;
        const std::vector<std::string>& from = kind == kMakes ? added : installed;
        const std::string victim = from[outsideRandom() % from.size()];
        SCOPED_TRACE(std::string(kind == kEdits     ? "edit "
                                 : kind == kDeletes ? "delete "
                                                    : "make ") +
                     victim + " at " + std::to_string(at));
        bool acted = false;
        auto act = [&](fake::Files& f) {
            if (kind == kMakes) {
                if (f.HasFile(victim) || f.HasFolder(victim)) return;
                f.AddFile(victim, "made by another program");
            } else if (!f.HasFile(victim) || f.held.count(fake::Key(victim)) ||
                       f.loaded.count(f.FileAt(victim).id)) {
                // (A file held open without sharing, or loaded by a
                // program, can be neither deleted nor written.)
                return;
            } else if (kind == kDeletes) {
                f.files.erase(fake::Key(victim));
                f.links.erase(fake::Key(victim));
            } else {
                f.EditFile(victim, "edited by another program");
            }
            acted = true;
        };
        // The same on a state: an edit shows in every name of the file.
        auto actOn = [&](State state) {
            // The name as the state spells it, when it has the file.
            std::string key = victim.substr(10);
            for (const auto& entry : state)
                if (fake::Key(entry.first) == fake::Key(key)) key = entry.first;
            if (kind == kMakes) {
                if (state.count(key) == 0) state[key] = fake::File{"made by another program"};
                return state;
            }
            if (state.count(key) == 0) return state;
            if (kind == kDeletes) {
                state.erase(key);
                return state;
            }
            const int id = state[key].id;
            for (auto& entry : state)
                if (entry.second.id == id) entry.second.bytes = "edited by another program";
            return state;
        };
        fake::Files changed = start;
        act(changed);
        acted = false;
        const State beforeActed = Content(changed);
        const ModelResult actedFirst = Model(changed, plans);
        // After a failure: what the other program made stays; what it
        // changed stays unless the rollback put back an old file there.
        auto rolledBack = [&](const State& result) {
            if (kind == kMakes) return result == (acted ? beforeActed : before);
            return result == beforeActed || result == before;
        };
        fake::Files run = start;
        if (at < operations) {
            // During the run.
            bool reachedFirst = false;
            run.beforeOperation = [&](fake::Files& f, const std::string&, const std::string&) {
                if (f.operations != at) return;
                reachedFirst = RunReached(f, victim);
                act(f);
            };
            // A file deleted or made just before the run renames it fails
            // the run (which is then rolled back); nothing makes it pass
            // where it would fail both before and after the change.
            bool ok = RunUpdate(run, plans, log);
            run.beforeOperation = nullptr;
            ASSERT_TRUE(expected.success || actedFirst.success || !ok);
            State result = Content(run);
            if (ok) {
                // (An edit of a file that a later copy of the run replaces
                // again is gone with it.)
                int copiesOfVictim = 0;
                for (const auto& plan : plans)
                    for (const PlanStep& step : plan)
                        copiesOfVictim += step.kind == PlanStep::Kind::kCopyFile &&
                                          fake::Key(step.target) == fake::Key(victim);
                // A name that the other program removed or made while the
                // run took it comes back in the spelling of whichever copy
                // put the file there last: its spelling is not compared.
                auto same = [&](const State& a, const State& b) {
                    return kind == kEdits ? a == b : CaseBlind(a) == CaseBlind(b);
                };
                ASSERT_TRUE(same(result, actedFirst.state) ||
                            same(result, acted ? actOn(expected.state) : expected.state) ||
                            (copiesOfVictim > 1 && same(result, expected.state)))
                    << Describe(result);
            } else {
                if (RecordLeft(run)) {
                    ASSERT_TRUE(Recover(run, log)) << run.lastError;
                }
                result = Content(run);
                ASSERT_TRUE(rolledBack(result) || (reachedFirst && result == before))
                    << Describe(result);
            }
        } else {
            // Between a kill and the recovery.
            if (!KilledAt(run, at - operations + 1, [&] { RunUpdate(run, plans, log); })) continue;
            bool interrupted = RecordLeft(run);
            State atCrash = Content(run);
            const bool reached = RunReached(run, victim);
            act(run);
            ASSERT_TRUE(Recover(run, log)) << run.lastError;
            State result = Content(run);
            // A name whose step the killed run had reached is the
            // rollback's to put back as it was.
            if (interrupted && reached) {
                ASSERT_TRUE(result == before || rolledBack(result)) << Describe(result);
            } else if (interrupted) {
                ASSERT_TRUE(rolledBack(result)) << Describe(result);
            } else {
                ASSERT_EQ(result, acted ? actOn(atCrash) : atCrash) << Describe(result);
            }
        }
        if (start.held.empty() && start.loaded.empty()) {
            ASSERT_TRUE(NoJournalLeft(run));
        } else {
            ASSERT_TRUE(NoJournalLeftOnceRestarted(run));
        }
    }
}

// How many names hold something else in `a` than in `b` (or are in one only).
size_t NamesApart(const State& a, const State& b) {
    size_t apart = 0;
    for (const auto& entry : a) {
        auto other = b.find(entry.first);
        apart += other == b.end() || !(other->second == entry.second);
    }
    for (const auto& entry : b) apart += a.count(entry.first) == 0;
    return apart;
}

// The power is cut at every change of the run (and once after its last),
// and every third time again during the recovery that follows: the disk
// keeps only what was made durable, with the pending changes it keeps
// drawn from `random`. Recovered, the installation is exactly as before or
// exactly as after, and exactly as after once the result was shown.
// `madeAhead` gets how many copies the run made ahead of their turn (where
// cuts fall too).
void CheckPowerCuts(const Scenario& scenario, unsigned seed, fake::Files::NameOrder order,
                    size_t& madeAhead) {
    SCOPED_TRACE(std::string("power cuts, names ") +
                 (order == fake::Files::NameOrder::kKept ? "in order" : "in any order"));
    const fake::Files& start = scenario.fs;
    const Plans& plans = scenario.plans;
    const State before = Content(start);
    const ModelResult expected = Model(start, plans);
    Lines log;
    fake::Files counted = start;
    counted.StartPowerCuts(order);
    // Records here are short: small sectors tear them between lines too.
    counted.sector = 16;
    bool shown = false;
    RunShowingResult(counted, plans, log, shown);
    madeAhead = counted.copiesMadeAhead;
    std::mt19937 random(seed ^ 0xc0ffeeu);
    for (size_t cut = 1; cut <= counted.changes + 1; ++cut) {
        SCOPED_TRACE("power cut at change " + std::to_string(cut));
        fake::Files run = start;
        run.StartPowerCuts(order);
        run.sector = counted.sector;
        bool resultShown = false;
        KilledAt(run, cut, [&] { RunShowingResult(run, plans, log, resultShown); });
        std::string drawn = "cut: " + run.PowerCut(random);
        if (cut % 3 == 0) {
            run.changes = 0;
            KilledAt(run, 1 + (cut / 3) % 6, [&] { Recover(run, log); });
            drawn += "\nrecovery cut: " + run.PowerCut(random);
        }
        std::string atCut;
        for (const auto& file : run.files) {
            atCut += "  file " + file.first + "\n";
            if (file.first.find("journal.txt") != std::string::npos)
                atCut += "  record:\n" + file.second.second.bytes + "\n";
        }
        Lines recoveryLog;
        const bool recoveredOk = Recover(run, recoveryLog);
        if (std::getenv("RIZEZUVU_MODEL_VERBOSE") != nullptr) {
            std::fprintf(stderr, "power cut at change %lu: %s\n%s", static_cast<unsigned long>(cut),
                         drawn.c_str(), atCut.c_str());
            for (const std::string& line : recoveryLog.lines)
                std::fprintf(stderr, "  recovery: %s\n", line.c_str());
        }
        ASSERT_TRUE(recoveredOk) << run.lastError << "\n" << drawn;
        const State recovered = Content(run);
        if (resultShown) {
            ASSERT_EQ(recovered, expected.state)
                << "the result was shown: " << Describe(recovered) << "\n"
                << drawn;
        } else if (order == fake::Files::NameOrder::kKept) {
            ASSERT_TRUE(recovered == before || recovered == expected.state)
                << Describe(recovered) << "\n"
                << drawn;
        } else {
            // Nothing orders the two halves of a rename from the journal's
            // folder to the installation's: the one file whose step the cut
            // fell in may be left missing, or new among the old ones.
            ASSERT_TRUE(NamesApart(recovered, before) <= 1 ||
                        NamesApart(recovered, expected.state) <= 1)
                << Describe(recovered) << "\n"
                << drawn;
        }
        if (start.held.empty() && start.loaded.empty()) {
            ASSERT_TRUE(NoJournalLeft(run)) << drawn;
        } else {
            ASSERT_TRUE(NoJournalLeftOnceRestarted(run)) << drawn;
        }
    }
}

// A fixed seed here; tools/model_test.sh runs many more
// (RIZEZUVU_MODEL_SEED, RIZEZUVU_MODEL_RUNS).
// In two halves of the runs (the first and the second), so that a build's
// tests can run them side by side; each scenario depends on its seed alone.
class ContentInstallModelTest : public ::testing::TestWithParam<int> {};

TEST_P(ContentInstallModelTest, EveryRunCrashAndFaultEndsAsTheModelSays) {
    unsigned seed = 20261210;
    int runs = 150;
    if (const char* value = std::getenv("RIZEZUVU_MODEL_SEED"))
        seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    if (const char* value = std::getenv("RIZEZUVU_MODEL_RUNS")) runs = std::atoi(value);
    // How the power cuts keep names: both ways, or only "kept" (NTFS, ReFS:
    // in the order made) or "any" (FAT, exFAT: any subset).
    std::vector<fake::Files::NameOrder> orders = {fake::Files::NameOrder::kKept,
                                                  fake::Files::NameOrder::kAny};
    if (const char* value = std::getenv("RIZEZUVU_MODEL_NAME_ORDER")) {
        orders = {std::string(value) == "any" ? fake::Files::NameOrder::kAny
                                              : fake::Files::NameOrder::kKept};
    }
    const int from = GetParam() == 0 ? 0 : runs / 2;
    const int to = GetParam() == 0 ? runs / 2 : runs;
    // Copies made ahead of their turn, in runs crashed and faulted, and in
    // runs the power was cut in.
    size_t madeAheadInRuns = 0;
    size_t madeAheadInCutRuns = 0;
    const bool powerOnly = std::getenv("RIZEZUVU_MODEL_POWER_ONLY") != nullptr;
    for (int i = from; i < to; ++i) {
        unsigned scenarioSeed = seed + static_cast<unsigned>(i);
        std::mt19937 random(scenarioSeed);
        Scenario scenario = RandomScenario(random);
        size_t madeAhead = 0;
        // RIZEZUVU_MODEL_POWER_ONLY=1: the power cuts alone.
        if (!powerOnly) CheckScenario(scenario, scenarioSeed, madeAhead);
        madeAheadInRuns += madeAhead;
        for (fake::Files::NameOrder order : orders) {
            if (::testing::Test::HasFatalFailure()) break;
            CheckPowerCuts(scenario, scenarioSeed, order, madeAhead);
            madeAheadInCutRuns += madeAhead;
        }
        if (::testing::Test::HasFatalFailure()) {
            std::fprintf(stderr,
                         "model test failed: RIZEZUVU_MODEL_SEED=%u RIZEZUVU_MODEL_RUNS=1\n",
                         scenarioSeed);
            return;
        }
    }
    // The parallel order was drawn, not only each copy at its turn.
    if (to - from >= 20) {
        if (!powerOnly) {
            EXPECT_GT(madeAheadInRuns, 0u);
        }
        EXPECT_GT(madeAheadInCutRuns, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Halves, ContentInstallModelTest, ::testing::Values(0, 1));

}  // namespace
