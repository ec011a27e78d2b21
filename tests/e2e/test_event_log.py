"""The run's one entry in the Application event log, end to end: every
outcome writes exactly one, under the source RIZezuvu, with its type and
event ID, and its strings tell the outcome, the exit code and, for a
failure, the file that failed.

Wine stores no entry (ReportEventW is a stub there) but prints each one on
its debug channels: the type and the event ID on advapi's fixme line, each
insertion string on eventlog's line at the level of the type (trace for
information, warn for a warning, err for an error)."""
import os
import re

from harness import WineTestCase, drive, log_lines, standard_package, winpath

UPDATED, DECLINED, FAILED, NOT_INSTALLED, RUNNING, LOG_FAILURE, BAD_COMMAND_LINE, VERSION = (
    0, 1602, 1603, 1605, 1618, 1622, 1639, 1642)
# EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE, EVENTLOG_INFORMATION_TYPE
ERROR, WARNING, INFORMATION = 1, 2, 4
LEVEL_OF_TYPE = {ERROR: "err", WARNING: "warn", INFORMATION: "trace"}
EVENT_DEBUG = "fixme+advapi,+eventlog"
STRINGS_PER_ENTRY = 10

REPORT_LINE = re.compile(r"fixme:advapi:ReportEventW \((\w+),0x([0-9a-f]{4}),0x([0-9a-f]{4}),0x([0-9a-f]{8}),"
                         r"\w+,0x([0-9a-f]{4}),")
STRING_LINE = re.compile(r"(trace|warn|err):eventlog:ReportEventW (L\".*)$")


def unescape(text):
    """A string as Wine's debugstr_w prints it (L"..."), back to its text."""
    assert text.startswith('L"') and text.endswith('"'), text
    body = text[2:-1]
    out, i = [], 0
    while i < len(body):
        if body[i] == "\\":
            kind = body[i + 1]
            if kind == "x":
                out.append(chr(int(body[i + 2:i + 6], 16)))
                i += 6
                continue
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(kind, kind))
            i += 2
        else:
            out.append(body[i])
            i += 1
    return "".join(out)


def event_entries(stderr):
    """Each ReportEventW call in Wine's debug output: its type, event ID and
    insertion strings (with the level Wine printed each at)."""
    entries = []
    for line in stderr.splitlines():
        report = REPORT_LINE.search(line)
        if report:
            entries.append({"type": int(report.group(2), 16), "category": int(report.group(3), 16),
                            "id": int(report.group(4), 16), "count": int(report.group(5), 16),
                            "strings": [], "levels": set()})
            continue
        string = STRING_LINE.search(line)
        if string and entries:
            entries[-1]["strings"].append(unescape(string.group(2)))
            entries[-1]["levels"].add(string.group(1))
    return entries


class EventLog(WineTestCase):
    def run_with_event_debug(self, package, steps, args=None):
        """One run through the driver with the event log's debug channels on:
        its exit code and the entries it wrote."""
        environment = dict(os.environ, WINEDEBUG=EVENT_DEBUG)
        run = drive(package.exe, steps, args=args, timeout=90, env=environment)
        self.assertEqual(run.returncode, 0, run.raw)
        return run.exit_code, event_entries(run.stderr)

    def test_every_outcome_writes_one_entry_of_its_type_and_id(self):
        # (name, set-up, arguments, the driver's steps, exit code, type, event ID)
        quiet = ["exit"]
        answer = ["wait", "press:OK", "exit"]
        copy_steps = ["wait", "press:OK", "wait", "gone", "wait", "press:OK", "exit"]
        cases = [
            ("updated", self.package_installed, "/quiet", quiet, UPDATED, INFORMATION, 1000),
            ("updated, interactive", self.package_installed, None, copy_steps, UPDATED, INFORMATION, 1000),
            ("declined", self.package_installed, None, ["wait", "press:Cancel", "exit"], DECLINED, WARNING, 2000),
            ("not installed", self.package_not_installed, "/quiet", quiet, NOT_INSTALLED, WARNING, 2001),
            ("not installed, interactive", self.package_not_installed, None, answer, NOT_INSTALLED, WARNING, 2001),
            ("running", self.package_while_running, "/quiet", quiet, RUNNING, WARNING, 2002),
            ("version out of range", self.package_out_of_range, None, answer, VERSION, WARNING, 2004),
            ("copy fails and is rolled back", self.package_missing_a_source, "/quiet", quiet, FAILED, ERROR, 3000),
            ("copy fails, interactive", self.package_missing_a_source, None, copy_steps, FAILED, ERROR, 3000),
            ("bad command line", self.package_installed, "/quiet /bogus", quiet, BAD_COMMAND_LINE, ERROR, 3003),
            ("bad command line, interactive", self.package_not_installed, "/bogus", answer, BAD_COMMAND_LINE, ERROR,
             3003),
        ]
        for name, set_up, args, steps, code, event_type, event_id in cases:
            with self.subTest(name):
                self.start_afresh()
                package = set_up()
                exit_code, entries = self.run_with_event_debug(package, steps, args)
                self.assertEqual(exit_code, code)
                self.assertEqual(len(entries), 1, entries)
                (entry,) = entries
                self.assertEqual((entry["type"], entry["id"], entry["category"]), (event_type, event_id, 0))
                self.assertEqual(entry["count"], STRINGS_PER_ENTRY)
                self.assertEqual(len(entry["strings"]), STRINGS_PER_ENTRY, entry)
                self.assertEqual(entry["levels"], {LEVEL_OF_TYPE[event_type]})
                strings = entry["strings"]
                self.assertTrue(strings[0].startswith("Orvexa update: "), strings)
                self.assertTrue(strings[0].endswith(f"(exit code {code})."), strings)
                self.assertIn(f"Package folder: {winpath(package.folder)}".lower(),
                              [s.lower() for s in strings])
                if self.installation.folders() and code not in (BAD_COMMAND_LINE,):
                    product_code = self.installation.product_code(self.installation.folders()[0])
                    self.assertTrue(strings[1].startswith(f"Installed product: {product_code}"), strings)
                if code == BAD_COMMAND_LINE:
                    self.assertIn("Unknown argument: /bogus", strings)
                if code == FAILED:
                    # The failing step names the file that failed, and the
                    # system's code follows it.
                    failed = [s for s in strings if s.startswith("Failed step: ")]
                    self.assertEqual(len(failed), 1, strings)
                    self.assertIn(winpath(os.path.join(package.folder, "common.dat")).lower(), failed[0].lower())
                    self.assertTrue(any(re.match(r"System error [1-9][0-9]*: ", s) for s in strings), strings)

    def test_the_entry_names_the_log_and_the_failure_of_a_log_file(self):
        install_dir = self.install()
        package = standard_package(self.root)
        copy = os.path.join(self.root, "collected.log")
        exit_code, (entry,) = self.run_with_event_debug(package, ["exit"], f'/quiet "/log:{winpath(copy)}"')
        self.assertEqual((exit_code, entry["type"], entry["id"]), (UPDATED, INFORMATION, 1000))
        self.assertTrue(os.path.exists(os.path.join(install_dir, "RIZezuvu.log")))
        self.assertIn("Log: C:\\Program Files (x86)\\Orvexa\\RIZezuvu.log", entry["strings"])
        self.assertIn(f"Log copy (/log): {winpath(copy)}", entry["strings"])
        # The entry adds no line to the logs of a run that wrote it.
        self.assertEqual(log_lines(copy)[-1], "Outcome: updated (exit code 0)")

        missing = os.path.join(self.root, "no such folder", "x.log")
        exit_code, (entry,) = self.run_with_event_debug(package, ["exit"], f'/quiet "/log:{winpath(missing)}"')
        self.assertEqual((exit_code, entry["type"], entry["id"]), (LOG_FAILURE, ERROR, 3002))
        self.assertIn(f"Failed step: opening the /log file {winpath(missing)}", entry["strings"])
