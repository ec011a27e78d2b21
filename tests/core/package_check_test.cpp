// The package checker over small packages with one fault each.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ovpack/package_check.h"
#include "ovpack/sample_package.h"
#include "platform/path_rules.h"

namespace {

// Builds the package every test starts from. Each sample file's path is turned to backslashes and
// listed in `files`, and the one whose path is exactly "OVConfig.xml" also gives `configText` and
// sets `configFound`.
PackageContents SamplePackage() {
    PackageContents package;
    for (const SampleFile& file : SamplePackageFiles()) {
        std::string path = WithBackslashes(file.path);
        // The match is exact, so only this spelling is read as the configuration. Other spellings
        // added later by a test are only listed as files.
        if (path == "OVConfig.xml") {
            package.configFound = true;
            package.configText = file.bytes;
        }
        package.files.push_back(path);
    }
    return package;
}

// Gives `depth` opening `<a>` tags and no closing ones. Nested(65) inserted before the root's end
// tag nests past the 64 levels that the "nested too deep" case expects the checker to report.
std::string Nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    return text;
}

// Replaces only the first occurrence. If `from` is absent, ASSERT_NE records a failure naming it
// and returns from Replace alone, so the test goes on with the text unchanged.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The untouched sample must give no finding and exit status 0. That baseline is what lets each
// one-fault case below pin its finding on its own change.
TEST(PackageCheckTest, TheSamplePackageIsClean) {
    CheckOptions options;
    CheckReport report = CheckPackage(SamplePackage(), options);
    EXPECT_EQ(report.exitStatus(), 0) << FormatReportText(report, options);
    EXPECT_TRUE(report.findings.empty());
}

// Each case changes a fresh sample in one way, then expects at least one finding with that
// severity, a matching message part and, unless the line is 0, that line.
TEST(PackageCheckTest, EachFaultIsFoundWithItsLine) {
    struct Case {
        const char* name;
        std::function<void(PackageContents&, CheckOptions&)> change;
        Finding::Severity severity;
        int line;  // 0: any
        const char* message;
    } cases[] = {
        {"no OVConfig.xml", [](PackageContents& p, CheckOptions&) { p.configFound = false; },
         Finding::Severity::kError, 0, "OVConfig.xml is missing"},
        {"not well-formed",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "</Messages>", "</Message>");
         },
         Finding::Severity::kError, 25, "not well-formed XML"},
        {"no root",
         [](PackageContents& p, CheckOptions&) {
             p.configText = "<?xml version='1.0'?>\r\n<!-- c -->\r\n";
         },
         Finding::Severity::kError, 0, "no root element"},
        {"no Version",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "<Version min='1.6.00.1' max='1.6.00.999'/>", "");
         },
         Finding::Severity::kError, 4, "no Version element"},
        {"nested too deep",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "</OVConfig>", Nested(65) + "</OVConfig>");
         },
         Finding::Severity::kError, 46, "nested deeper than 64"},
        {"min missing",
         [](PackageContents& p, CheckOptions&) { Replace(p.configText, "min='1.6.00.1' ", ""); },
         Finding::Severity::kError, 7, "Version has no min"},
        {"max not four fields",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "max='1.6.00.999'", "max='1.6'");
         },
         Finding::Severity::kError, 7, "Version max '1.6' is not four numeric fields"},
        {"min above max",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "min='1.6.00.1'", "min='1.7.00.1'");
         },
         Finding::Severity::kError, 7, "is above max"},
        {"no messages",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "<Message title", "<Note title");
         },
         Finding::Severity::kError, 0, "no message"},
        {"askuser missing",
         [](PackageContents& p, CheckOptions&) { Replace(p.configText, "askuser=", "askusr="); },
         Finding::Severity::kError, 8, "no \"askuser\" message"},
        {"a stray conversion",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "Updated file %s", "Updated %d file %s");
         },
         Finding::Severity::kError, 8, "\"updatefile\" holds a conversion other than one %s"},
        {"two %s",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "Update tool %s started.", "%s %s");
         },
         Finding::Severity::kError, 8, "\"updatestart\""},
        {"group without dir",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "<Group dir='Skins'>", "<Group>");
         },
         Finding::Severity::kError, 31, "no dir attribute (group Group of Product '000000')"},
        {"File without name",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "<File name='codecs.dat'/>", "<File/>");
         },
         Finding::Severity::kError, 35, "File without a name"},
        {"source missing", [](PackageContents& p, CheckOptions&) { p.files.pop_back(); },
         Finding::Severity::kError, 42, "the package has no file Firmware\\123456\\update.bin"},
        {"dir outside",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "dir='Skins'", "dir='..\\..\\Windows'");
         },
         Finding::Severity::kError, 31, "dir leaves the installation folder: ..\\..\\Windows"},
        {"dir in the journal's folder",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "dir='Skins'", "dir='.RIZezuvu-journal\\0'");
         },
         Finding::Severity::kError, 31,
         "target inside the update journal's folder: .RIZezuvu-journal\\0"},
        {"name outside",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "name='codecs.dat'", "name='C:\\Windows\\win.ini'");
         },
         Finding::Severity::kError, 35, "name leaves the package folder"},
        {"path too long",
         [](PackageContents& p, CheckOptions& o) {
             o.installDir = "C:\\" + std::string(240, 'x') + "\\";
             (void)p;
         },
         Finding::Severity::kError, 32, "longer than 259 characters"},
        {"same target twice",
         [](PackageContents& p, CheckOptions&) {
             // The second name differs only in ASCII case, so both Files resolve to one target on
             // a case-insensitive file system.
             Replace(p.configText, "<File name='codecs.dat'/>",
                     "<File name='codecs.dat'/><File name='CODECS.DAT'/>");
         },
         Finding::Severity::kError, 35, "two files of this entry land on"},
        {"status missing",
         [](PackageContents& p, CheckOptions&) { Replace(p.configText, "status=", "statu="); },
         Finding::Severity::kWarning, 8,
         "no \"status\" message: the status window shows an empty line"},
        {"Product without id",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "<Product id='123456'>", "<Product>");
         },
         Finding::Severity::kWarning, 40, "a Product without id"},
        {"Firmware file not an image",
         [](PackageContents& p, CheckOptions&) {
             Replace(p.configText, "<File name='Firmware\\123456\\update.bin'/>",
                     "<File name='codecs.dat'/>");
         },
         Finding::Severity::kWarning, 42, "is not a .bin image"},
        {"a file no File names",
         [](PackageContents& p, CheckOptions&) { p.files.push_back("Extra\\notes.txt"); },
         Finding::Severity::kWarning, 0, "no File names the package's file Extra\\notes.txt"},
        {"sample installation lacks Skins",
         [](PackageContents&, CheckOptions& o) { o.haveSampleInstallation = true; },
         Finding::Severity::kWarning, 31, "the sample installation has no folder Skins"},
    };
    // A new package and new options per case keep one case's change from leaking into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageContents package = SamplePackage();
        CheckOptions options;
        c.change(package, options);
        CheckReport report = CheckPackage(package, options);
        std::string text = FormatReportText(report, options);
        bool found = false;
        for (const Finding& finding : report.findings) {
            // Other findings may come with the expected one. Any single finding that matches is
            // enough.
            found = found ||
                    (finding.severity == c.severity && (c.line == 0 || finding.line == c.line) &&
                     finding.message.find(c.message) != std::string::npos);
        }
        EXPECT_TRUE(found) << text;
        // Exit status 2 means at least one error and 1 means warnings only. For a warning case
        // this also checks that the change caused no error.
        EXPECT_EQ(report.exitStatus(), c.severity == Finding::Severity::kError ? 2 : 1) << text;
    }
}

// Names that collide once case is ignored must give exactly one error that names both spellings.
// Names that differ in more than case give none.
TEST(PackageCheckTest, NamesThatDifferOnlyInCaseAreAnErrorNamingBoth) {
    struct Case {
        const char* name;
        std::vector<std::string> added;
        // The two names the one finding gives; empty: no finding.
        std::string first, second;
    } cases[] = {
        {"the program", {"RIZezuvu.exe", "rizezuvu.EXE"}, "RIZezuvu.exe", "rizezuvu.EXE"},
        {"the configuration", {"ovconfig.XML"}, "OVConfig.xml", "ovconfig.XML"},
        {"a content file in a folder",
         {"Firmware\\123456\\UPDATE.bin"},
         "Firmware\\123456\\UPDATE.bin",
         "Firmware\\123456\\update.bin"},
        {"a folder, named once for the files in it",
         {"SKINS\\default.skin", "SKINS\\other.skin"},
         "SKINS",
         "Skins"},
        {"a file and a folder", {"skins"}, "Skins", "skins"},
        {"names that differ beyond case", {"Skins\\default.skin2", "codecs.dat.bak"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageContents package = SamplePackage();
        // The added names come after the sample's own files, so each collides with a name already
        // listed.
        for (const std::string& file : c.added) package.files.push_back(file);
        CheckOptions options;
        CheckReport report = CheckPackage(package, options);
        std::string text = FormatReportText(report, options);
        std::vector<const Finding*> collisions;
        for (const Finding& finding : report.findings) {
            if (finding.kind == Finding::Kind::kNamesDifferOnlyInCase)
                collisions.push_back(&finding);
        }
        // An empty `first` marks a case that must give no collision finding at all.
        if (c.first.empty()) {
            EXPECT_TRUE(collisions.empty()) << text;
            continue;
        }
        // Exactly one finding is expected. For a folder, the two files under "SKINS" still give a
        // single finding for the folder.
        ASSERT_EQ(collisions.size(), 1u) << text;
        EXPECT_EQ(collisions[0]->severity, Finding::Severity::kError);
        // The message must begin with the two names, in the order the case gives, then a space.
        // The order differs between cases, so the checker's order is not simply first listed, then
        // added.
        EXPECT_EQ(collisions[0]->message.find(c.first + " and " + c.second + " "), 0u) << text;
        EXPECT_EQ(report.exitStatus(), 2) << text;
    }
}

// Two errors and an unnamed stray file in one package. The checker must count each problem and
// still build the whole dry-run plan rather than stop at the first fault.
TEST(PackageCheckTest, ReportsEveryProblemAndTheDryRun) {
    PackageContents package = SamplePackage();
    Replace(package.configText, "<Group dir='Skins'>", "<Group>");
    Replace(package.configText, "<File name='codecs.dat'/>", "<File/>");
    package.files.push_back("stray.dat");
    CheckOptions options;
    // The product id "123456" matches the sample's Product element.
    options.productId = "123456";
    CheckReport report = CheckPackage(package, options);
    EXPECT_EQ(report.errors(), 2);
    EXPECT_EQ(report.warnings(), 3);  // stray.dat, and the two files no File names any more
    // The checker goes on past each fault: the plan shows where the program would stop.
    ASSERT_EQ(report.plan.size(), 6u);
    EXPECT_EQ(report.plan[0].kind, PlanStep::Kind::kFault);
    EXPECT_EQ(report.plan[1].kind, PlanStep::Kind::kGroupFolder);
    EXPECT_EQ(report.plan[2].fault, PlanFault::kFileWithoutName);
    EXPECT_EQ(report.plan[3].kind, PlanStep::Kind::kPurgeFirmware);
    // Without an installDir option the plan joins targets to the default folder "C:\Program Files
    // (x86)\Orvexa\", which the JSON header also shows.
    EXPECT_EQ(report.plan[5].target, "C:\\Program Files (x86)\\Orvexa\\update.bin");
    std::string json = FormatReportJson(report, options, "pkg");
    // JSON doubles each backslash. The package name passed as "pkg" leads the object, followed by
    // the folder and then the counts.
    EXPECT_EQ(json.find("{\"package\":\"pkg\",\"installDir\":\"C:\\\\Program Files "
                        "(x86)\\\\Orvexa\\\\\",\"errors\":2,\"warnings\":3,"),
              0u)
        << json;
    EXPECT_NE(json.find("\"plan\":[\"stop   line 31: no dir attribute\""), std::string::npos)
        << json;
}

}  // namespace
