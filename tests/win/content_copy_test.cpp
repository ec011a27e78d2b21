// The content copy on real folders and files. The installed product comes
// from a narrow seam over the two installer queries (fake_installer.h);
// RAZoro.ini, the package and the installation folder are real.
#include <gtest/gtest.h>
#include <algorithm>

#include "config/package_seal.h"
#include "config/update_context.h"
#include "install/content_install_win.h"
#include "install/install_journal.h"
#include "platform/path_rules.h"
#include "install/journal_files_win.h"
#include "platform/file_system_win.h"
#include "platform/path_services_win.h"
#include "log/upgrade_log.h"
#include "product/installed_product.h"
#include "fake_installer.h"
#include "test_support.h"

namespace {

using testing_support::Attributes;
using testing_support::Exists;
using testing_support::MakeFolder;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

// Each test gets a fresh temporary root holding an installation folder and a package folder. The
// installer queries report the installation folder, with a trailing backslash, as the product's
// location. The context points at the package and its OVConfig.xml. Configure must run before Copy
// and LogLines, because it loads the configuration and opens the log that LogLines reads.
class ContentCopyTest : public ::testing::Test {
protected:
    // install and package are built from root, so root has to be declared before them. Members are
    // constructed in declaration order, not in the order of this list.
    ContentCopyTest() : install(root / "Orvexa"), package(root / "package") {
        MakeFolder(install);
        MakeFolder(package);
        testing_support::OneProductInstaller::properties = {{"InstallLocation", install + "\\"}};
        // The installed product's id is 123456 unless a test changes it.
        // DefaultAndProductEntriesInDocumentOrder shows that entries under Product id 000000 are
        // applied as well.
        SetProductId("123456");
        context.programFolder = package;
        context.configPath = package + "\\OVConfig.xml";
    }
    // UpgradeLog is opened through a static call, so it is closed here too. A test that stops
    // before LogLines would otherwise leave it open into the next test.
    ~ContentCopyTest() override { UpgradeLog::Close(); }

    // Writes RAZoro.ini with CRLF line ends, section Main and key ProductID. The next Copy builds
    // a new InstalledProduct, so the new id is what that run sees.
    void SetProductId(const std::string& id) {
        WriteFileBytes(install + "\\RAZoro.ini", "[Main]\r\nProductID=" + id + "\r\n");
    }

    // Loads the configuration with the given Upgrade section(s) and opens the log.
    void Configure(const std::string& upgrade,
                   const std::string& updatefile = " updatefile='Updated file %s'") {
        std::string xml =
            "<?xml version='1.0'?>\n<OVConfig><Version min='1' max='2'/>"
            "<Messages><Message title='T'" +
            updatefile + "/></Messages>" + upgrade + "</OVConfig>";
        WriteFileBytes(context.configPath, xml);
        // An ASSERT in a void helper only returns from the helper. gtest still records the
        // failure, but the calling test goes on.
        ASSERT_TRUE(context.LoadConfig());
        MakeFolder(root / "logs");
        // Open takes the folder with its trailing backslash and answers 1 when the log is open.
        // The log file is RIZezuvu.log in root\logs, which LogLines reads.
        ASSERT_EQ(UpgradeLog::Open((root.Path() + "\\logs\\").c_str()), 1);
    }

    // Creates every folder that name passes through before writing the file. Example: for
    // "a\shared.dat" the search starts after package's own separator and finds the backslash after
    // "a". It makes package\a and finds no further backslash, so the file is written into
    // package\a.
    void PackageFile(const std::string& name, const std::string& content) {
        std::string path = package + "\\" + name;
        // Starting at package.size() + 1 keeps package itself and its parents out of the
        // MakeFolder calls.
        for (size_t slash = path.find('\\', package.size() + 1); slash != std::string::npos;
             slash = path.find('\\', slash + 1)) {
            MakeFolder(path.substr(0, slash));
        }
        WriteFileBytes(path, content);
    }

    // One run's copy, planned as a run plans it (a held file waited for a
    // second, not the usual half minute: what is waited for, and how long,
    // is the journal's tests' to show).
    bool Copy() {
        // A new product per call, so changes to the installer properties or to RAZoro.ini made
        // between two Copy calls are picked up.
        InstalledProduct product(testing_support::OneProductInstaller::Queries());
        std::string location;
        // A location that can't be read makes Copy answer false before any plan is made.
        if (!product.GetInstallLocation(location)) return false;
        UpdatePlan plan = MakeUpdatePlan(context, product, location);
        // Only the wait for a held file is shortened; the plan is otherwise exactly as
        // MakeUpdatePlan made it.
        plan.fileWaitMs = 1000;
        CopyFailure failure;
        // Tests read GetLastError right after Copy returns to see the code that CopyContent left.
        // The failure fields are copied to the fixture so they can be checked after the call.
        bool copied = CopyContent(context, plan, nullptr, nullptr, nullptr, failure);
        rollbackIncomplete = failure.rollbackIncomplete;
        failed = failure.failed;
        return copied;
    }

    // The lines logged since the last call (the log starts afresh after it).
    std::string LogLines() {
        // Closing first releases the log file so it can be read and deleted. The next Configure
        // reopens it, so a Copy after LogLines needs a Configure in between to be logged.
        UpgradeLog::Close();
        bool stamped = false;
        // The expectation on stamped makes every call also check that StripStamps found its time
        // stamps.
        std::string lines =
            testing_support::StripStamps(ReadFileBytes(root / "logs\\RIZezuvu.log"), &stamped);
        EXPECT_TRUE(stamped);
        ::DeleteFileA((root / "logs\\RIZezuvu.log").c_str());
        // Deleting the file makes the next opened log start empty, so each call returns only the
        // lines since the previous one.
        return lines;
    }

    // Reads a file by its name relative to the installation folder.
    std::string Installed(const std::string& name) { return ReadFileBytes(install + "\\" + name); }

    // Must stay the first field: the constructor's list builds install and package from it.
    TempFolder root;
    std::string install;
    std::string package;
    UpdateContext context;
    bool rollbackIncomplete = false;  // as the last Copy left it
    FailedStep failed;                // as the last Copy left it
};

// The 123456 entry copies a\shared.dat into Skins. The entries for 999999 and the Product without
// an id are not applied: missing.dat is never tried and the run succeeds. The 000000 entry in the
// second Upgrade then copies b\shared.dat over it, so the later entry in the document wins. The
// log shows shared.dat twice.
TEST_F(ContentCopyTest, DefaultAndProductEntriesInDocumentOrder) {
    PackageFile("a\\shared.dat", "from product entry");
    PackageFile("b\\shared.dat", "from default entry");
    PackageFile("only.dat", "only");
    MakeFolder(install + "\\Skins");
    Configure(
        "<Upgrade><Product id='123456'><G dir='Skins'><File name='a\\shared.dat'/></G></Product>"
        "<Product id='999999'><G dir=''><File name='missing.dat'/></G></Product>"
        "<Product><G dir=''><File name='missing.dat'/></G></Product></Upgrade>"
        "<Upgrade><Product id='000000'><G dir='Skins'><File name='b\\shared.dat'/>"
        "<File name='only.dat'/></G></Product></Upgrade>");
    EXPECT_TRUE(Copy());
    EXPECT_EQ(Installed("Skins\\shared.dat"), "from default entry");
    EXPECT_EQ(Installed("Skins\\only.dat"), "only");
    // Only the file name of a package path is used at the target, so no a subfolder appears under
    // Skins.
    EXPECT_FALSE(Exists(install + "\\Skins\\a"));
    EXPECT_EQ(LogLines(),
              "Updated file shared.dat\nUpdated file shared.dat\nUpdated file only.dat\n");
}

// The id is lower case in RAZoro.ini and upper case in the configuration. The element names
// upgrade, PRODUCT and file are also matched without regard to case.
TEST_F(ContentCopyTest, ProductIdsCompareWithoutCase) {
    SetProductId("00ab12");
    PackageFile("f.dat", "x");
    Configure(
        "<upgrade><PRODUCT id='00AB12'><Files dir=''><file "
        "name='f.dat'/></Files></PRODUCT></upgrade>");
    EXPECT_TRUE(Copy());
    EXPECT_EQ(Installed("f.dat"), "x");
}

// Three ways of having nothing to do: no Upgrade at all, only another product's entries, and a
// 000000 product with no groups. Each run succeeds and logs nothing.
TEST_F(ContentCopyTest, NothingApplicableCopiesAndLogsNothing) {
    for (const char* upgrade :
         {"", "<Upgrade><Product id='999999'><G dir=''><File name='x'/></G></Product></Upgrade>",
          "<Upgrade><Product id='000000'/></Upgrade>"}) {
        Configure(upgrade);
        EXPECT_TRUE(Copy()) << upgrade;
        EXPECT_EQ(LogLines(), "") << upgrade;
        // The same context loads again on the next pass. Clearing its messages first is done in
        // every looping test here.
        context.messages.clear();
    }
}

// With dir '' the file lands at the installation root as default.skin. Neither Skins nor deep is
// created there.
TEST_F(ContentCopyTest, FolderNamesAreReadFromThePackageAndDropped) {
    PackageFile("Skins\\deep\\default.skin", "skin");
    Configure(
        "<Upgrade><Product id='000000'><Group dir=''><File name='Skins\\deep\\default.skin'/>"
        "</Group></Product></Upgrade>");
    EXPECT_TRUE(Copy());
    EXPECT_EQ(Installed("default.skin"), "skin");
}

// The targets carry read-only, and hidden plus system, attributes. Each must still end with the
// package's bytes.
TEST_F(ContentCopyTest, ReadOnlyAndHiddenTargetsAreReplaced) {
    PackageFile("ro.dat", "new ro");
    PackageFile("hidden.dat", "new hidden");
    WriteFileBytes(install + "\\ro.dat", "old");
    WriteFileBytes(install + "\\hidden.dat", "old");
    ::SetFileAttributesA((install + "\\ro.dat").c_str(), FILE_ATTRIBUTE_READONLY);
    ::SetFileAttributesA((install + "\\hidden.dat").c_str(),
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    Configure(
        "<Upgrade><Product id='000000'><G dir=''><File name='ro.dat'/><File name='hidden.dat'/>"
        "</G></Product></Upgrade>");
    EXPECT_TRUE(Copy());
    EXPECT_EQ(Installed("ro.dat"), "new ro");
    EXPECT_EQ(Installed("hidden.dat"), "new hidden");
}

// A Firmware group (its element name is matched without case) first deletes the *.bin files
// directly in the installation folder. This includes upper-case .BIN and read-only ones, but not
// keep.binx or Firmware\nested.bin. The group's own image is then installed.
TEST_F(ContentCopyTest, FirmwareGroupPurgesBinFilesOfTheInstallationFolderOnly) {
    WriteFileBytes(install + "\\old1.bin", "1");
    WriteFileBytes(install + "\\old2.BIN", "2");
    WriteFileBytes(install + "\\ro.bin", "3");
    ::SetFileAttributesA((install + "\\ro.bin").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteFileBytes(install + "\\keep.binx", "4");
    MakeFolder(install + "\\Firmware");
    WriteFileBytes(install + "\\Firmware\\nested.bin", "5");
    PackageFile("fw\\update.bin", "new");
    Configure(
        "<Upgrade><Product id='123456'><FIRMWARE dir=''><File name='fw\\update.bin'/></FIRMWARE>"
        "</Product></Upgrade>");
    EXPECT_TRUE(Copy());
    EXPECT_FALSE(Exists(install + "\\old1.bin"));
    EXPECT_FALSE(Exists(install + "\\old2.BIN"));
    EXPECT_FALSE(Exists(install + "\\ro.bin"));
    EXPECT_TRUE(Exists(install + "\\keep.binx"));
    EXPECT_TRUE(Exists(install + "\\Firmware\\nested.bin"));
    EXPECT_EQ(Installed("update.bin"), "new");
}

// The purge has already deleted old.bin when the missing dir stops the group. The rollback
// restores it, and the log shows the failure, a blank line, then the rollback lines.
TEST_F(ContentCopyTest, FirmwarePurgeIsUndoneWhenItsGroupFails) {
    WriteFileBytes(install + "\\old.bin", "1");
    Configure(
        "<Upgrade><Product id='000000'><Firmware dir='NoSuchFolder'><File name='x.bin'/></Firmware>"
        "</Product></Upgrade>");
    EXPECT_FALSE(Copy());
    EXPECT_EQ(Installed("old.bin"), "1");
    EXPECT_EQ(LogLines(), "Directory not found " + install +
                              "\\NoSuchFolder...\n\nRollback: restored " + install +
                              "\\old.bin\nRollback complete: the installation is as it was before "
                              "the update.\n");
}

// The first file's source folder gone does not exist in the package, so either not-found code is
// accepted. The Updated file line is logged before the copy is tried, and later.dat is never
// copied.
TEST_F(ContentCopyTest, MissingSourceFileLogsBothLinesAndStops) {
    PackageFile("later.dat", "x");
    Configure(
        "<Upgrade><Product id='000000'><G dir=''><File name='gone\\absent.dat'/>"
        "<File name='later.dat'/></G></Product></Upgrade>");
    EXPECT_FALSE(Copy());
    DWORD error = ::GetLastError();
    EXPECT_TRUE(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) << error;
    EXPECT_FALSE(Exists(install + "\\later.dat"));
    EXPECT_FALSE(Exists(install + "\\absent.dat"));
    std::string log = LogLines();
    // Position 0 means the log begins with these two lines. The lines after them are not fixed by
    // this test.
    EXPECT_EQ(log.find("Updated file absent.dat\nCopy file failed absent.dat...\n"), 0u) << log;
}

// The run's report names the first step that failed and its file, not a
// step of the rollback after it.
TEST_F(ContentCopyTest, AFailedCopyNamesItsFirstFailedStepAndFile) {
    WriteFileBytes(install + "\\old.bin", "1");
    PackageFile("here.dat", "x");
    // step is the failing step's wording, file is its source path or the folder it looked for, and
    // to is the target path or empty.
    struct Case {
        const char* upgrade;
        std::string step;
        std::string file;
        std::string to;
    } cases[] = {
        {"<Upgrade><Product id='000000'><G dir=''><File name='here.dat'/><File name='absent.dat'/>"
         "</G></Product></Upgrade>",
         "copying", package + "\\absent.dat", install + "\\absent.dat"},
        {"<Upgrade><Product id='000000'><Firmware dir=''><File name='here.dat'/></Firmware>"
         "<Firmware dir='NoSuchFolder'><File name='x.bin'/></Firmware></Product></Upgrade>",
         "finding the folder", install + "\\NoSuchFolder", ""},
        {"<Upgrade><Product id='000000'><G dir=''><File name='here.dat'/></G>\n<G><File "
         "name='here.dat'/></G></Product></Upgrade>",
         "reading the configuration's entries, at line", "3 of OVConfig.xml", ""},
    };
    for (const Case& c : cases) {
        Configure(c.upgrade);
        EXPECT_FALSE(Copy()) << c.upgrade;
        ASSERT_TRUE(failed.Known()) << c.upgrade;
        EXPECT_EQ(failed.step, c.step);
        EXPECT_EQ(failed.file, c.file);
        EXPECT_EQ(failed.to, c.to);
        // old.bin is back in every case, including the one where a Firmware purge deleted it
        // before the failure.
        EXPECT_EQ(Installed("old.bin"), "1");
        // Called only to empty the log before the next case.
        LogLines();
        context.messages.clear();
    }
}

// A file of a sealed package that is gone by the time its copy comes (it
// was there for the check before the consent) does not match the seal:
// ERROR_INVALID_DATA, the file named, whichever way its copy is made, and
// nothing left changed.
TEST_F(ContentCopyTest, ASealedFileGoneBeforeItsCopyIsInvalidData) {
    const struct {
        const char* name;
        const char* oldTarget;  // null: the copy adds the file
    } cases[] = {
        {"an added file", nullptr},
        {"an existing file replaced", "old bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // first.dat has the five bytes "first" that the seal records, so only the second file can
        // fail the seal.
        PackageFile("first.dat", "first");
        ::DeleteFileA((install + "\\absent.dat").c_str());
        if (c.oldTarget != nullptr) WriteFileBytes(install + "\\absent.dat", c.oldTarget);
        // The snapshot is taken before the run so the replaced-file case must also end with its
        // old bytes.
        const std::string before = testing_support::Snapshot(install);
        Configure(
            "<Upgrade><Product id='000000'><G dir=''><File name='first.dat'/>"
            "<File name='gone\\absent.dat'/></G></Product></Upgrade>");
        // Both entries get size 5 and the digest of "first". gone\absent.dat has no source at all,
        // so the expected line reports it missing from the package.
        SealedPackage sealed;
        ASSERT_TRUE(MakePlanBase(package, sealed.sourceBase));
        for (const char* name : {"first.dat", "gone\\absent.dat"}) {
            SealedFile file;
            file.name = name;
            file.size = 5;
            file.digest = Sha256::Of(std::string("first"));
            ASSERT_TRUE(sealed.manifest.Add(file));
        }
        context.sealed = sealed;
        EXPECT_FALSE(Copy());
        // The seal check sets the code: ERROR_INVALID_DATA, not a not-found code, although the
        // source file is absent.
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_EQ(testing_support::Snapshot(install), before);
        std::string log = LogLines();
        EXPECT_NE(
            log.find("Updated file absent.dat\nPackage seal: gone\\absent.dat is missing from "
                     "the package\nCopy file failed absent.dat...\n"),
            std::string::npos)
            << log;
        // Clears the seal so the next case seals its own manifest afresh.
        context.sealed.reset();
        context.messages.clear();
    }
}

// First run: the Firmware group finds no *.bin to purge, and the whole update still installs.
TEST_F(ContentCopyTest, FirmwareGroupWithoutImagesInstallsAndAHeldImageFailsIt) {
    PackageFile("fw\\update.bin", "new");
    PackageFile("later.dat", "later");
    const std::string upgrade =
        "<Upgrade><Product id='000000'><Firmware dir=''><File name='fw\\update.bin'/></Firmware>"
        "<G dir=''><File name='later.dat'/></G></Product></Upgrade>";
    Configure(upgrade);  // no image at all
    EXPECT_TRUE(Copy());
    EXPECT_EQ(Installed("later.dat"), "later");
    LogLines();
    context.messages.clear();

    // An image held open without sharing can't be moved away: a stale
    // image beside the new one is the dangerous kind, so the update fails
    // with nothing changed, the image named.
    ::DeleteFileA((install + "\\update.bin").c_str());
    ::DeleteFileA((install + "\\later.dat").c_str());
    WriteFileBytes(install + "\\held.bin", "held");
    // (Taken before the hold: a held file can't be read.)
    const std::string before = testing_support::Snapshot(install);
    // A share mode of 0 makes any other open, rename or delete of held.bin fail while this handle
    // is open.
    HANDLE held = ::CreateFileA((install + "\\held.bin").c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Configure(upgrade);
    EXPECT_FALSE(Copy());
    // The code is read before CloseHandle runs.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ::CloseHandle(held);
    EXPECT_EQ(testing_support::Snapshot(install), before);
    std::string log = LogLines();
    EXPECT_NE(log.find(install + "\\held.bin is held by another program"), std::string::npos)
        << log;
    // The failed run leaves no journal folder behind in the installation.
    EXPECT_FALSE(Exists(install + "\\.RIZezuvu-journal"));
}

// The purge must skip a folder whose name matches *.bin, keep its hidden attribute, and carry on
// deleting the files on either side of it.
TEST_F(ContentCopyTest, AFolderNamedLikeAnImageIsLeftAloneByThePurge) {
    MakeFolder(install + "\\folder.bin");
    ::SetFileAttributesA((install + "\\folder.bin").c_str(), FILE_ATTRIBUTE_HIDDEN);
    // The search's order is the file system's: images on both sides of the folder.
    WriteFileBytes(install + "\\a.bin", "old");
    WriteFileBytes(install + "\\z.bin", "old");
    PackageFile("x.dat", "x");
    Configure(
        "<Upgrade><Product id='000000'><Firmware dir=''><File name='x.dat'/></Firmware>"
        "</Product></Upgrade>");
    EXPECT_TRUE(Copy());
    EXPECT_NE(Attributes(install + "\\folder.bin") & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_FALSE(Exists(install + "\\a.bin"));  // the purge went on past the folder
    EXPECT_FALSE(Exists(install + "\\z.bin"));
}

// Each failure in the middle of a copy leaves the installation folder byte
// for byte (and attribute for attribute) as it was, with the rollback logged
// and the failing step's code left for the failure report.
TEST_F(ContentCopyTest, AFailureMidCopyRestoresTheInstallationExactly) {
    // Each second group runs after the first group has replaced the read-only player.dll and added
    // added.dat. The rollback must therefore restore one file and remove the other.
    struct Case {
        const char* name;
        const char* secondGroup;  // after a group that has replaced and added a file
        DWORD code;
        const char* failureLine;
    } cases[] = {
        {"second source missing", "<G dir=''><File name='absent.dat'/></G>", ERROR_FILE_NOT_FOUND,
         "Copy file failed absent.dat...\n"},
        {"group folder missing after a purge",
         "<Firmware dir='Missing'><File name='fw.bin'/></Firmware>", ERROR_FILE_NOT_FOUND,
         "Directory not found "},
        {"group without dir", "<G><File name='fw.bin'/></G>", ERROR_INVALID_DATA,
         "Invalid configuration at line 2 (group G of Product '000000'): no dir attribute\n"},
        {"file without name", "<G dir=''><File name=''/></G>", ERROR_INVALID_DATA,
         "Invalid configuration at line 2 (group G of Product '000000'): File without a name\n"},
        {"dir outside the installation", "<G dir='..\\..'><File name='fw.bin'/></G>",
         ERROR_INVALID_DATA, "dir leaves the installation folder: ..\\..\n"},
        {"name outside the package", "<G dir=''><File name='..\\Orvexa\\player.dll'/></G>",
         ERROR_INVALID_DATA, "name leaves the package folder: ..\\Orvexa\\player.dll\n"},
    };
    // locked.dat is in the package but in no group. It stays held without sharing during each
    // Copy, so the failure and its rollback must complete while that file can't be opened.
    PackageFile("player.dll", "new player");
    PackageFile("added.dat", "added");
    PackageFile("locked.dat", "new locked");
    PackageFile("fw.bin", "new firmware");
    WriteFileBytes(install + "\\player.dll", "old player");
    ::SetFileAttributesA((install + "\\player.dll").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteFileBytes(install + "\\locked.dat", "old locked");
    WriteFileBytes(install + "\\old.bin", "old firmware");
    MakeFolder(install + "\\Skins");
    WriteFileBytes(install + "\\Skins\\keep.skin", "skin");
    const std::string before = testing_support::Snapshot(install);
    // The snapshot records attributes with the bytes, so a restore that lost player.dll's
    // read-only attribute would differ in the comparison below.
    ASSERT_NE(before.find("player.dll 0x21 'old player'"), std::string::npos) << before;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(
            "<Upgrade><Product id='000000'><G dir=''><File name='player.dll'/>"
            "<File name='added.dat'/></G>" +
            std::string(c.secondGroup) + "</Product></Upgrade>");
        HANDLE held = ::CreateFileA((install + "\\locked.dat").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(Copy());
        DWORD code = ::GetLastError();
        ::CloseHandle(held);
        // A table code of ERROR_FILE_NOT_FOUND accepts ERROR_PATH_NOT_FOUND as well, since either
        // can come from a missing path.
        if (c.code == ERROR_FILE_NOT_FOUND) {
            EXPECT_TRUE(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) << code;
        } else {
            EXPECT_EQ(code, c.code);
        }
        EXPECT_EQ(testing_support::Snapshot(install), before);
        std::string log = LogLines();
        // The log must begin with the first group's two lines, so each failure came after changes
        // had been made.
        EXPECT_EQ(log.find("Updated file player.dll\nUpdated file added.dat\n"), 0u) << log;
        EXPECT_NE(log.find(c.failureLine), std::string::npos) << log;
        EXPECT_NE(log.find("Rollback: restored " + install + "\\player.dll\n"), std::string::npos)
            << log;
        EXPECT_NE(log.find("Rollback: removed " + install + "\\added.dat\n"), std::string::npos)
            << log;
        EXPECT_NE(log.find("Rollback complete: the installation is as it was before the update.\n"),
                  std::string::npos)
            << log;
        // The rollback must report itself finished, not only leave matching bytes.
        EXPECT_FALSE(rollbackIncomplete);
        context.messages.clear();
    }
}

// A replaced target ends as the new file, whether the old one was longer
// or shorter; undoing it puts the old one back whole, length and all.
TEST_F(ContentCopyTest, AReplacedFileEndsAsTheNewOneAndItsUndoAsTheOld) {
    // The old-longer case checks that the new file has no tail of the old one left. The
    // old-shorter case checks that the undo restores the old length, not only its bytes.
    const struct {
        const char* name;
        const char* oldBytes;
        const char* newBytes;
    } cases[] = {
        {"old longer", "the old settings, much longer than the new ones", "new"},
        {"old shorter", "old", "the new settings, much longer than the old ones"},
        {"same length", "old bytes", "new bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackageFile("settings.ini", c.newBytes);
        WriteFileBytes(install + "\\settings.ini", c.oldBytes);
        const std::string before = testing_support::Snapshot(install);
        Configure(
            "<Upgrade><Product id='000000'><G dir=''><File name='settings.ini'/></G>"
            "<G dir=''><File name='absent.dat'/></G></Product></Upgrade>");
        // The second group fails at absent.dat after settings.ini was replaced. The snapshot must
        // match, length included.
        EXPECT_FALSE(Copy());
        EXPECT_EQ(testing_support::Snapshot(install), before);
        Configure(
            "<Upgrade><Product id='000000'><G dir=''><File name='settings.ini'/></G>"
            "</Product></Upgrade>");
        // The same entry alone then succeeds and leaves exactly the new bytes.
        EXPECT_TRUE(Copy());
        EXPECT_EQ(Installed("settings.ini"), c.newBytes);
        context.messages.clear();
    }
}

// A journal folder that another run left (its clean-up could not finish)
// is never reused and never blocks: the run journals under a fresh name.
TEST_F(ContentCopyTest, AJournalFolderOfAnotherRunIsNeverReusedNorBlocks) {
    PackageFile("a.dat", "new a");
    WriteFileBytes(install + "\\a.dat", "old a");
    // A leftover folder under the journal's name, with a file inside, set up before any run.
    ASSERT_TRUE(MakeFolder(install + "\\.RIZezuvu-journal"));
    WriteFileBytes(install + "\\.RIZezuvu-journal\\7.old", "kept");
    Configure(
        "<Upgrade><Product id='000000'><G dir=''><File name='a.dat'/></G></Product></Upgrade>");
    // Two runs in a row: neither touches 7.old or leaves a .RIZezuvu-journal-2 folder behind, and
    // both succeed.
    for (int run = 0; run < 2; ++run) {
        EXPECT_TRUE(Copy()) << ::GetLastError();
        EXPECT_EQ(Installed("a.dat"), "new a");
        EXPECT_EQ(ReadFileBytes(install + "\\.RIZezuvu-journal\\7.old"), "kept");
        EXPECT_FALSE(Exists(install + "\\.RIZezuvu-journal-2"));
    }
}

// The commit's flush of the journal's folder, on a real folder: it opens
// the folder for writing with backup semantics and flushes it (Wine 8 does
// so with fsync on the folder), also while the run holds the folder
// against renaming; a folder that is not there fails with the system's
// code. The file system's name tells whether name changes keep their order.
TEST_F(ContentCopyTest, TheJournalsFolderIsFlushedWhileItIsHeld) {
    const std::string folder = install + "\\.RIZezuvu-journal";
    ASSERT_TRUE(MakeFolder(folder));
    WindowsJournalFiles files;
    std::string held;
    // While the folder is held, both flushes below must succeed on it.
    ASSERT_TRUE(files.HoldFolder(folder, held)) << ::GetLastError();
    ::SetLastError(0);
    EXPECT_TRUE(platform::FlushFolderToDisk(folder)) << ::GetLastError();
    EXPECT_TRUE(files.FlushFolder(folder)) << ::GetLastError();
    files.ReleaseFolders();
    // After the release, a folder that doesn't exist must fail with a code that IsNotFoundCode
    // accepts.
    EXPECT_FALSE(platform::FlushFolderToDisk(folder + "\\missing"));
    EXPECT_TRUE(platform::IsNotFoundCode(::GetLastError())) << ::GetLastError();
    std::string fileSystem;
    ASSERT_TRUE(platform::FileSystemNameOf(folder, fileSystem)) << ::GetLastError();
    // Records the file system name in gtest's output for the run.
    RecordProperty("fileSystem", fileSystem);
    // Name changes count as keeping their order exactly when the file system is NTFS or ReFS.
    EXPECT_EQ(files.KeepsNameOrder(folder), fileSystem == "NTFS" || fileSystem == "ReFS")
        << fileSystem;
}

// The journal's own paths are some 30 characters longer than the
// installation folder: at the longest folder whose log still fits, the
// update and its rollback work all the same.
TEST_F(ContentCopyTest, TheLongestInstallationFolderIsUpdatedAndRolledBack) {
    // RIZezuvu.log must fit in 259 characters: a folder of 246 at most.
    std::string deep = root.Path();
    // Adds components until the path is 246 characters. Example with root at 100 characters: room
    // is 145, so 51 characters are added (151); room is 94, so 51 more (202); room is 43, at most
    // 61, so "\" plus 43 characters gives 246. The cut at 61 leaves a last component of at least
    // 11 characters, never an empty one.
    while (deep.size() < 246) {
        size_t room = 246 - deep.size() - 1;
        deep += "\\" + std::string(room > 61 ? 50 : room, 'd');
    }
    ASSERT_EQ(deep.size(), 246u);
    // Creates each component from the first one under root, in order. The loop stops before the
    // last component, which is made next.
    for (size_t slash = deep.find('\\', root.Path().size() + 1); slash != std::string::npos;
         slash = deep.find('\\', slash + 1))
        ASSERT_TRUE(MakeFolder(deep.substr(0, slash)));
    ASSERT_TRUE(MakeFolder(deep));
    // The product's location moves to deep. RAZoro.ini is written there too, because the fixture
    // wrote it only into install.
    testing_support::OneProductInstaller::properties = {{"InstallLocation", deep + "\\"}};
    WriteFileBytes(deep + "\\RAZoro.ini", "[Main]\r\nProductID=123456\r\n");
    WriteFileBytes(deep + "\\a.dat", "old a");
    WriteFileBytes(deep + "\\up.bin", "old image");
    PackageFile("a.dat", "new a");
    PackageFile("b.dat", "new b");
    Configure(
        "<Upgrade><Product id='000000'><Firmware dir=''><File name='a.dat'/><File name='b.dat'/>"
        "</Firmware></Product></Upgrade>");
    EXPECT_TRUE(Copy()) << ::GetLastError();
    EXPECT_EQ(ReadFileBytes(deep + "\\a.dat"), "new a");
    EXPECT_EQ(ReadFileBytes(deep + "\\b.dat"), "new b");
    // The Firmware purge deleted up.bin, and the journal folder is gone after the commit, even at
    // this length.
    EXPECT_FALSE(Exists(deep + "\\up.bin"));
    EXPECT_FALSE(Exists(deep + "\\.RIZezuvu-journal"));

    // A missing source after the purge and a replaced file: all put back.
    WriteFileBytes(deep + "\\up.bin", "old image");
    Configure(
        "<Upgrade><Product id='000000'><Firmware dir=''><File name='a.dat'/><File name='gone.dat'/>"
        "</Firmware></Product></Upgrade>");
    // The package's a.dat now differs from the installed "new a". Finding "new a" afterwards shows
    // that the rollback, not the copy, wrote it.
    WriteFileBytes(package + "\\a.dat", "newer a");
    EXPECT_FALSE(Copy());
    EXPECT_EQ(ReadFileBytes(deep + "\\a.dat"), "new a");
    EXPECT_EQ(ReadFileBytes(deep + "\\up.bin"), "old image");
    EXPECT_FALSE(Exists(deep + "\\.RIZezuvu-journal"));
}

TEST_F(ContentCopyTest, ConfigurationFaultsNameTheEntryAndReportInvalidData) {
    PackageFile("f.dat", "x");
    struct Case {
        const char* upgrade;
        const char* line;
    } cases[] = {
        {"<Upgrade><Product id='000000'>\n<G><File name='f.dat'/></G></Product></Upgrade>",
         "Invalid configuration at line 3 (group G of Product '000000'): no dir attribute\n"},
        {"<Upgrade><Product id='123456'><G dir=''>\n<File/></G></Product></Upgrade>",
         "Invalid configuration at line 3 (group G of Product '123456'): File without a name\n"},
        {"<Upgrade><Product id='000000'><Skins dir=''><File name=''/></Skins></Product></Upgrade>",
         "Invalid configuration at line 2 (group Skins of Product '000000'): File without a "
         "name\n"},
    };
    for (const Case& c : cases) {
        Configure(c.upgrade);
        EXPECT_FALSE(Copy()) << c.upgrade;
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << c.upgrade;
        EXPECT_EQ(LogLines(), c.line);
        context.messages.clear();
    }
    // None of the faulty configurations got far enough to copy f.dat.
    EXPECT_FALSE(Exists(install + "\\f.dat"));
    // An empty name no longer resets the attributes of the package folder.
    ::SetFileAttributesA(package.c_str(), FILE_ATTRIBUTE_HIDDEN);
    // The hidden attribute is set on package just before this run, so a run that resolved the
    // empty name to the package folder would show in the attribute check.
    Configure("<Upgrade><Product id='000000'><G dir=''><File name=''/></G></Product></Upgrade>");
    EXPECT_FALSE(Copy());
    EXPECT_NE(Attributes(package) & FILE_ATTRIBUTE_HIDDEN, 0u);
    ::SetFileAttributesA(package.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Values that once made the elevated program write or read outside its
// folders: each is refused before anything is touched.
TEST_F(ContentCopyTest, HostilePathsAreRefused) {
    PackageFile("f.dat", "x");
    // A file beside the package and installation folders: the names below try to reach it or
    // system files.
    WriteFileBytes(root / "outside.dat", "outside");
    const std::string dirs[] = {"..",          "..\\..",    "C:\\Windows",  "\\windows", "C:",
                                "\\\\?\\C:\\", "\\\\.\\C:", "Skins:stream", "a\\..\\.."};
    const std::string names[] = {
        "..\\outside.dat",         "C:\\Windows\\win.ini", "C:f.dat",
        "\\windows\\win.ini",      "f.dat:stream",         "\\\\?\\C:\\windows\\win.ini",
        "sub\\..\\..\\outside.dat"};
    std::vector<std::string> upgrades;
    for (const std::string& dir : dirs) {
        upgrades.push_back("<Upgrade><Product id='000000'><G dir='" + dir +
                           "'><File name='f.dat'/></G></Product></Upgrade>");
    }
    for (const std::string& name : names) {
        upgrades.push_back("<Upgrade><Product id='000000'><G dir=''><File name='" + name +
                           "'/></G></Product></Upgrade>");
    }
    // Made before the snapshot because Configure creates it. LogLines deletes the log file but
    // leaves the folder.
    MakeFolder(root / "logs");
    // The snapshot covers all of root, so any write outside the two folders shows in the
    // comparison.
    const std::string before = testing_support::Snapshot(root.Path());
    for (const std::string& upgrade : upgrades) {
        Configure(upgrade);
        EXPECT_FALSE(Copy()) << upgrade;
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << upgrade;
        std::string log = LogLines();
        EXPECT_EQ(log.find("Invalid configuration at line 2"), 0u) << log;
        EXPECT_EQ(log.find("Updated file"), std::string::npos) << log;
        ::DeleteFileA(context.configPath.c_str());
        EXPECT_EQ(testing_support::Snapshot(root.Path()), before) << upgrade;
        context.messages.clear();
    }
}

TEST_F(ContentCopyTest, AJoinThatFitsWithTheFoldersOwnBackslashIsAccepted) {
    // The target base ends in a backslash; base + name is exactly 259
    // characters, which fits.
    std::string name(259 - (install.size() + 1), 'n');
    MakeFolder(root / "p");
    context.programFolder = root / "p";
    WriteFileBytes(root / "p\\" + name, "fits");
    Configure("<Upgrade><Product id='000000'><G dir=''><File name='" + name +
              "'/></G></Product></Upgrade>");
    EXPECT_TRUE(Copy());
    EXPECT_EQ(Installed(name), "fits");
    EXPECT_EQ((install + "\\" + name).size(), 259u);
}

TEST_F(ContentCopyTest, PathsTooLongFailWithoutOverflow) {
    PackageFile("f.dat", "x");
    std::string longDir(240, 'd');
    std::string longName(300, 'n');
    // A dir of 240 characters, a name of 300, and a 300-character name under a subfolder each make
    // the joined path too long.
    for (const std::string& upgrade : {"<Upgrade><Product id='000000'><G dir='" + longDir +
                                           "'><File name='f.dat'/></G></Product></Upgrade>",
                                       "<Upgrade><Product id='000000'><G dir=''><File name='" +
                                           longName + "'/></G></Product></Upgrade>",
                                       "<Upgrade><Product id='000000'><G dir=''><File name='x\\" +
                                           longName + "'/></G></Product></Upgrade>"}) {
        Configure(upgrade);
        EXPECT_FALSE(Copy());
        // Each fails with an empty log: no Updated file line and no error line is written.
        EXPECT_EQ(LogLines(), "");
        context.messages.clear();
    }
}

TEST_F(ContentCopyTest, CommentsTextAndOtherElementsAreSkipped) {
    PackageFile("f.dat", "x");
    PackageFile("g.dat", "y");
    // Comments and text are skipped at every level. The Note element is not a File, so g.dat is
    // not copied.
    Configure(
        "<Upgrade><!-- c -->text<Product id='000000'><!-- c -->text<Anything dir=''>"
        "<!-- c -->text<Note name='g.dat'/><File name='f.dat'/><!-- c "
        "--></Anything></Product></Upgrade>");
    EXPECT_TRUE(Copy());
    EXPECT_EQ(Installed("f.dat"), "x");
    EXPECT_FALSE(Exists(install + "\\g.dat"));
    EXPECT_EQ(LogLines(), "Updated file f.dat\n");
}

TEST_F(ContentCopyTest, MissingUpdatefileTextLeavesTheLineEmpty) {
    PackageFile("f.dat", "x");
    Configure(
        "<Upgrade><Product id='000000'><G dir=''><File name='f.dat'/></G></Product></Upgrade>", "");
    EXPECT_TRUE(Copy());
    EXPECT_EQ(LogLines(), "\n");
}

TEST_F(ContentCopyTest, NoProductIdIsLoggedAsInvalidData) {
    PackageFile("f.dat", "x");
    Configure(
        "<Upgrade><Product id='000000'><G dir=''><File name='f.dat'/></G></Product></Upgrade>");
    // The same line is expected once per run; the log is only read after all three.
    const std::string line =
        "No product id: RAZoro.ini in " + install + "\\ has no ProductID in section Main\n";
    // Three cases: no RAZoro.ini at all, an empty ProductID, and the key in another section.
    for (const char* settings : {"", "[Main]\r\nProductID=\r\n", "[Other]\r\nProductID=1\r\n"}) {
        if (settings[0] == '\0') {
            ::DeleteFileA((install + "\\RAZoro.ini").c_str());
        } else {
            WriteFileBytes(install + "\\RAZoro.ini", settings);
        }
        EXPECT_FALSE(Copy()) << settings;
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << settings;
        EXPECT_FALSE(Exists(install + "\\f.dat"));
    }
    EXPECT_EQ(LogLines(), line + line + line);
}

}  // namespace

namespace {

// The plan joins paths itself (so that the checker, on any system, joins
// them the same way); for every name that passes the containment check its
// result must be the shell's.
TEST(PlanJoinTest, MatchesTheShellsJoinForContainedNames) {
    // The base ends in a backslash and contains spaces and parentheses, as the plan's target base
    // does.
    const std::string base = "C:\\Program Files (x86)\\Orvexa\\";
    // Includes names with "." and ".." steps that stay inside, a forward slash, a trailing
    // backslash and dotted file names. Each must join exactly as the shell does.
    for (const char* name : {"a", "Skins\\default.skin", "a\\..\\b", ".\\a", "a\\.\\b",
                             "a\\b\\..\\..\\c", "Skins\\", "a/b", "x.y.z", "a b\\c d", "a..\\b"}) {
        // The name must pass the containment check before the two joins are compared.
        ASSERT_TRUE(IsPlainRelativePath(name, nullptr)) << name;
        platform::PathBuffer shell;
        ASSERT_TRUE(platform::CombinePath(shell, base.c_str(), name)) << name;
        std::string plan;
        ASSERT_TRUE(JoinContainedPath(base, name, plan, nullptr)) << name;
        EXPECT_EQ(plan, shell) << name;
    }
    // Where the shell has ways of its own, the plan refuses the name. (Wine
    // joins "..a" as if it were "..\\a", outside the folder.)
    for (const char* name : {"a\\\\b", ".", "a\\..", "a\\.", "a\\..\\", "a//b", "..a", "x\\..a"}) {
        // Doubled separators, names that end on the folder itself, and ".." run into a name are
        // refused by the check, so the plan never has to join them.
        EXPECT_FALSE(IsPlainRelativePath(name, nullptr)) << name;
    }
}

}  // namespace
