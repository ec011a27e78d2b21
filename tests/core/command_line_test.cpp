// The switches of unattended runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

// A short name so that the rows of the table below stay narrow.
constexpr RestartChoice kNone = RestartChoice::kNotGiven;

// A command line as a failure shows it, each argument in brackets.
std::string Shown(const std::vector<std::string>& arguments) {
    // Worked example: {"/LOG", "C:\\a b\\x.log"} shows as "[/LOG][C:\a b\x.log]". The brackets
    // make spaces visible, and an empty argument shows as "[]".
    std::string shown;
    for (const std::string& argument : arguments) shown += "[" + argument + "]";
    return shown;
}

// Each row gives the arguments and what ParseCommandLine must set for them; the rows cover case,
// '-' or '/', the last switch winning, and the Windows Installer spellings.
TEST(CommandLineTest, Switches) {
    // Expected values, in order: ui level, showUsage, badCommandLine, extraLogPath (empty when no
    // log is named, or when the line is bad) and the restart choice.
    struct Case {
        std::vector<std::string> arguments;
        UiLevel ui;
        bool usage;
        bool bad;
        const char* log;
        RestartChoice restart;
    } cases[] = {
        {{}, UiLevel::kFull, false, false, "", kNone},
        {{"/quiet"}, UiLevel::kQuiet, false, false, "", kNone},
        {{"-Q"}, UiLevel::kQuiet, false, false, "", kNone},
        {{"/QUIET"}, UiLevel::kQuiet, false, false, "", kNone},
        {{"/passive"}, UiLevel::kPassive, false, false, "", kNone},
        {{"/quiet", "-passive"}, UiLevel::kQuiet, false, false, "", kNone},
        {{"/passive", "/q"}, UiLevel::kQuiet, false, false, "", kNone},
        {{"/log:C:\\logs\\run.log"}, UiLevel::kFull, false, false, "C:\\logs\\run.log", kNone},
        {{"/LOG", "C:\\a b\\x.log", "/q"}, UiLevel::kQuiet, false, false, "C:\\a b\\x.log", kNone},
        {{"/?"}, UiLevel::kFull, true, false, "", kNone},
        {{"-help", "/q"}, UiLevel::kQuiet, true, false, "", kNone},
        {{"/log:"}, UiLevel::kFull, false, true, "", kNone},
        {{"/log"}, UiLevel::kFull, false, true, "", kNone},
        // A switch is never a value: the run stays quiet, and /log lacks its path.
        {{"/log", "/quiet"}, UiLevel::kQuiet, false, true, "", kNone},
        {{"/log", "-q", "C:\\x.log"}, UiLevel::kQuiet, false, true, "", kNone},
        {{"/quietly"}, UiLevel::kFull, false, true, "", kNone},
        {{"quiet"}, UiLevel::kFull, false, true, "", kNone},
        {{"/"}, UiLevel::kFull, false, true, "", kNone},
        {{""}, UiLevel::kFull, false, true, "", kNone},
        {{"/x", "/q"}, UiLevel::kQuiet, false, true, "", kNone},
        // The restart switches; the last one given counts.
        {{"/quiet", "/norestart"}, UiLevel::kQuiet, false, false, "", RestartChoice::kNoRestart},
        {{"-PromptRestart"}, UiLevel::kFull, false, false, "", RestartChoice::kPromptRestart},
        {{"/FORCERESTART", "/passive"},
         UiLevel::kPassive,
         false,
         false,
         "",
         RestartChoice::kForceRestart},
        {{"/norestart", "/forcerestart"},
         UiLevel::kFull,
         false,
         false,
         "",
         RestartChoice::kForceRestart},
        {{"/norestart:yes"}, UiLevel::kFull, false, true, "", kNone},
        // Windows Installer's spellings.
        {{"/qn"}, UiLevel::kQuiet, false, false, "", kNone},
        {{"-QN", "/norestart"}, UiLevel::kQuiet, false, false, "", RestartChoice::kNoRestart},
        {{"/qb"}, UiLevel::kPassive, false, false, "", kNone},
        {{"/qb-"}, UiLevel::kPassive, false, false, "", kNone},
        {{"/QB!"}, UiLevel::kPassive, false, false, "", kNone},
        {{"/qr"}, UiLevel::kPassive, false, false, "", kNone},
        {{"/qb", "/qn"}, UiLevel::kQuiet, false, false, "", kNone},
        {{"/quiet", "/l*v", "C:\\Logs\\Run.log"},
         UiLevel::kQuiet,
         false,
         false,
         "C:\\Logs\\Run.log",
         kNone},
        {{"/L*VX", "C:\\x.log"}, UiLevel::kFull, false, false, "C:\\x.log", kNone},
        {{"/lv", "C:\\x.log"}, UiLevel::kFull, false, false, "C:\\x.log", kNone},
        {{"-l", "C:\\x.log"}, UiLevel::kFull, false, false, "C:\\x.log", kNone},
        {{"/l*v", "/qn"}, UiLevel::kQuiet, false, true, "", kNone},
        // Other Windows Installer switches are refused.
        {{"/qf"}, UiLevel::kFull, false, true, "", kNone},
        {{"/qn+"}, UiLevel::kFull, false, true, "", kNone},
        {{"/qb+"}, UiLevel::kFull, false, true, "", kNone},
        {{"/q", "/l*", "C:\\x.log"}, UiLevel::kQuiet, false, true, "", kNone},
        {{"/liwe", "C:\\x.log"}, UiLevel::kFull, false, true, "", kNone},
        {{"/i", "orvexa.msi"}, UiLevel::kFull, false, true, "", kNone},
        {{"/qn", "REBOOT=ReallySuppress"}, UiLevel::kQuiet, false, true, "", kNone},
    };
    // Every row is parsed on its own, and each expectation streams the bracketed arguments so that
    // a failure names its row.
    for (const Case& c : cases) {
        const std::string shown = Shown(c.arguments);
        RunOptions options = ParseCommandLine(c.arguments);
        EXPECT_EQ(options.ui, c.ui) << shown;
        EXPECT_EQ(options.showUsage, c.usage) << shown;
        EXPECT_EQ(options.badCommandLine, c.bad) << shown;
        EXPECT_EQ(options.extraLogPath, c.log) << shown;
        EXPECT_EQ(options.restart, c.restart) << shown;
        // anyArgument follows only whether arguments were given, whatever they were: it holds even
        // for {""} or a refused switch.
        EXPECT_EQ(options.anyArgument, !c.arguments.empty()) << shown;
    }
    // badArgument names the first refused argument: "/x" comes before "/y".
    EXPECT_EQ(ParseCommandLine({"/x", "/y"}).badArgument, "/x");
    // A /log whose next argument is a switch is itself the bad argument, not the switch after it.
    EXPECT_EQ(ParseCommandLine({"/log", "/quiet"}).badArgument, "/log");
    // "/qf" is named, although the later "/l*" is refused too.
    EXPECT_EQ(ParseCommandLine({"/qn", "/qf", "/l*"}).badArgument, "/qf");
}

// How long to wait for a held file: whole seconds, from 0 to ten minutes,
// only after a colon; anything else is a bad command line.
TEST(CommandLineTest, FileWait) {
    // seconds is what fileWaitSeconds must hold, and -1 when the switch is absent or refused.
    struct Case {
        std::vector<std::string> arguments;
        long seconds;
        bool bad;
    } cases[] = {
        {{}, -1, false},
        {{"/filewait:0"}, 0, false},
        {{"/FileWait:5", "/q"}, 5, false},
        {{"-filewait:600"}, 600, false},
        {{"/filewait:2", "/filewait:9"}, 9, false},
        {{"/filewait:601"}, -1, true},
        {{"/filewait:0600"}, -1, true},
        {{"/filewait:"}, -1, true},
        {{"/filewait"}, -1, true},
        {{"/filewait", "5"}, -1, true},
        {{"/filewait:-1"}, -1, true},
        {{"/filewait:1.5"}, -1, true},
        {{"/filewait:+3"}, -1, true},
        {{"/filewait:99999999999999999999"}, -1, true},
    };
    // Each row is parsed alone; only the wait and the bad flag are checked here.
    for (const Case& c : cases) {
        const std::string shown = Shown(c.arguments);
        RunOptions options = ParseCommandLine(c.arguments);
        // Worked example: "/filewait:2" then "/filewait:9" gives 9, because the last one counts.
        // "/filewait:601" is above the limit and "/filewait:0600" has a leading zero, so both
        // leave -1 with the line bad, although the second one's value would be 600.
        EXPECT_EQ(options.fileWaitSeconds, c.seconds) << shown;
        EXPECT_EQ(options.badCommandLine, c.bad) << shown;
    }
}

// The usage names every spelling that the parser takes.
TEST(CommandLineTest, UsageNamesEverySpelling) {
    // The usage text must list every form the Switches and FileWait tables accept.
    std::string usage = UsageText();
    // The comma in "/q," and "/qb," makes these short forms match only where they are listed
    // themselves, not as the start of "/quiet" or "/qb-".
    for (const char* spelling : {"/quiet",         "/q,",           "/qn",
                                 "/passive",       "/qb,",          "/qb-",
                                 "/qb!",           "/qr",           "/log PATH",
                                 "/log:PATH",      "/l*v PATH",     "/l*vx PATH",
                                 "/lv PATH",       "/l PATH",       "/norestart",
                                 "/promptrestart", "/forcerestart", "/?",
                                 "/help",          "1639",          "/filewait:SECONDS"}) {
        // On a miss, the message shows the spelling and the whole usage text.
        EXPECT_NE(usage.find(spelling), std::string::npos) << spelling << "\n" << usage;
    }
    // The text must end with a newline.
    EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
