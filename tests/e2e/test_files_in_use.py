"""Files that other programs hold while an update runs, end to end: a virus
scanner or the indexer that opens a file for a moment, Explorer's handlers
that keep one open or load a DLL, a backup agent that locks one for longer.
A brief hold is waited out and the update ends as if nothing held the file;
a hold that lasts ends the run with nothing changed and the file named; what
a held old copy keeps in the journal goes at the next start of Windows; the
status window asks Windows not to end the session while the update is
under way.

Where the user can be asked (no /quiet or /passive), a file still held once
a short grace is over is put to the user in a box over the status window,
which goes by itself once the file is free; Retry looks again, Cancel ends
the run with nothing changed.

Each test snapshots the installation folder before and after and compares
the whole snapshots. A restart is `wineserver -k`, then `wineboot`."""
import os
import re
import tempfile
import time

from harness import (BUILD, FAILURE_CAPTION, PREFIX, SOURCE, forget_removals_at_restart, log_lines,
                     removals_at_restart, restart_wine, snapshot, texts, visible_buttons, winpath)
from test_write_safety import (FAILED, INTERRUPTED_ROLLED_BACK, JOURNAL, LARGE, READY_WAIT, RECORD, UPDATED,
                               WINDOWS_BASE, InstallationCase, firmware, group, in_journal, journal_folders,
                               read, sized, write)
from wine_harness import drive, wine

# ERROR_INSTALL_USEREXIT: the user cancelled.
USER_EXIT = 1602
OLD = {"codecs.dat": b"codecs v1", "player.dll": b"player v1", "old.bin": b"firmware v1"}
NEW = {"codecs.dat": b"codecs v2", "player.dll": b"player v2", "update.bin": b"firmware v2"}


def ask_removal_at_restart(windows_paths):
    """Another program's removals at the next start, asked before anything
    of the test's (as installers and scanners ask them all the time): the
    list's pairs, each removal's destination an empty string."""
    data = "".join(path + "\0\0" for path in windows_paths) + "\0"
    # (A REGEDIT4 file gives its strings in the ANSI code page.)
    hex_bytes = ",".join(f"{byte:02x}" for byte in data.encode("ascii"))
    with tempfile.TemporaryDirectory(dir=BUILD) as folder:
        reg = os.path.join(folder, "pending.reg")
        with open(reg, "w", encoding="ascii") as f:
            f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager]\n"
                    f'"PendingFileRenameOperations"=hex(7):{hex_bytes}\n')
        wine("reg", "import", winpath(reg))


def waited_lines(lines, name):
    return [line for line in lines if line.startswith("Waited ") and (WINDOWS_BASE + name) in line]


def grace_ms():
    """How long a run that can ask waits before it asks (its one home is
    install/hold_waits.h)."""
    with open(os.path.join(SOURCE, "install", "hold_waits.h")) as f:
        return int(re.search(r"kGraceBeforeAskingMs = (\d+);", f.read()).group(1))



def holds(path, content):
    """Whether `path` holds `content` now; a name between its renames (the
    old file moved aside, the new one not yet in place) holds nothing."""
    try:
        return read(path) == content
    except FileNotFoundError:
        return False

class HeldFilesCase(InstallationCase):
    """An installation with old files that a package replaces (and an image
    it purges). (No tests of its own.)"""
    def installation_with_old_files(self):
        install_dir = self.fresh()
        dll = read(os.path.join(BUILD, "inert_dll.dll"))
        for name, data in OLD.items():
            write(os.path.join(install_dir, name), dll + data if name.endswith(".dll") else data)
        self.original = snapshot(install_dir)
        return install_dir

    def standard(self):
        return self.package([group("", "codecs.dat", "player.dll"), firmware("", "update.bin")], NEW)

    def assertNewFiles(self, install_dir, lines):
        """The installation as it was, but for the new files and the purged
        image (the journal's folders aside: a held old copy may keep them)."""
        after = snapshot(install_dir, in_journal)
        expected = set(self.original) - {"old.bin"} | set(NEW)
        self.assertEqual(sorted(after), sorted(expected), lines)
        for name in expected - set(NEW):
            self.assertEqual(after[name], self.original[name], (name, lines))
        for name, data in NEW.items():
            self.assertEqual(read(os.path.join(install_dir, name)), data, (name, lines))


class FilesInUse(HeldFilesCase):
    def test_a_brief_hold_is_waited_out_whatever_it_shares(self):
        # (how the other program holds codecs.dat, for how long)
        cases = [("open", 2000), ("open-read", 2000), ("open-all", 2000), ("open", 8000)]
        for how, ms in cases:
            with self.subTest(how=how, ms=ms):
                install_dir = self.installation_with_old_files()
                holder = self.hold(how, os.path.join(install_dir, "codecs.dat"), ms)
                code, lines = self.run_quiet(self.standard())
                self.assertEqual(code, UPDATED, lines)
                self.assertNewFiles(install_dir, lines)
                # Sharing no delete, a hold stops the update until it ends
                # (unless the program's start outlasted it, which the
                # machine's load decides: the status window's test below
                # holds until it has seen the wait).
                waited = waited_lines(lines, "codecs.dat")
                self.assertLessEqual(len(waited), 0 if how == "open-all" else 1, lines)
                for line in waited:
                    self.assertTrue(line.endswith("which another program held."), lines)
                holder.process.wait(timeout=READY_WAIT)
                # What the hold kept is gone by the next run, or by itself.
                code, lines = self.run_quiet(self.standard())
                self.assertEqual(code, UPDATED, lines)
                self.assertNewFiles(install_dir, lines)
                self.assertEqual(journal_folders(install_dir), [], lines)

    def test_a_hold_that_lasts_ends_the_run_with_nothing_changed(self):
        # Short budgets (the shipped half minute is the journal's tests' to
        # show, on their own clock), and each run again, as users do.
        for how, switches in (("open", "/filewait:3"), ("open-read", "/filewait:2")):
            with self.subTest(how=how, switches=switches):
                install_dir = self.installation_with_old_files()
                self.hold(how, os.path.join(install_dir, "player.dll"))
                before = snapshot(install_dir)
                code, lines = self.run_quiet(self.standard(), switches)
                self.assertEqual(code, FAILED, lines)
                self.assertEqual(snapshot(install_dir), before, lines)
                budget_ms = 1000 * int(switches.split(":")[1])
                # The wait, as the program measured it: the file's budget,
                # and never the whole run's.
                (waited,) = waited_lines(lines, "player.dll")
                self.assertTrue(waited.endswith("another program still holds it."), lines)
                waited_ms = int(waited.split()[1])
                self.assertGreaterEqual(waited_ms, budget_ms, lines)
                self.assertLess(waited_ms, 4 * budget_ms, lines)
                self.assertIn(f"{WINDOWS_BASE}player.dll is held by another program (Windows names none); "
                              "nothing was changed. Close it and run the update again.", lines)
                code, lines = self.run_quiet(self.standard(), "/filewait:1")
                self.assertEqual(code, FAILED, lines)
                self.assertEqual(snapshot(install_dir), before, lines)

    def test_a_held_firmware_image_fails_the_update_with_the_folder_as_before(self):
        install_dir = self.installation_with_old_files()
        self.hold("open", os.path.join(install_dir, "old.bin"))
        before = snapshot(install_dir)
        code, lines = self.run_quiet(self.standard(), "/filewait:2")
        self.assertEqual(code, FAILED, lines)
        self.assertEqual(snapshot(install_dir), before, lines)
        self.assertTrue(any(line.startswith(f"{WINDOWS_BASE}old.bin is held by another program") for line in lines),
                        lines)

    def test_what_a_held_old_copy_keeps_goes_at_the_next_start(self):
        # A DLL another program has loaded, and a firmware image it keeps
        # open sharing everything: the update replaces and purges them all
        # the same; their old copies can't be deleted until the holder ends.
        install_dir = self.installation_with_old_files()
        loader = self.hold("load", os.path.join(install_dir, "player.dll"))
        reader = self.hold("open-all", os.path.join(install_dir, "old.bin"))
        code, lines = self.run_quiet(self.standard())
        self.assertEqual(code, UPDATED, lines)
        self.assertNewFiles(install_dir, lines)
        left = [line for line in lines if "can't be removed yet" in line]
        self.assertTrue(left and all(line.endswith("It will be removed when Windows next starts, or by the next "
                                                   "update.") for line in left), lines)
        asked = removals_at_restart()
        self.assertTrue(any(JOURNAL in name.lower() for name in asked), asked)
        # Files before their folders.
        for at, name in enumerate(asked):
            folder = name.rsplit("\\", 1)[0]
            if folder in asked:
                self.assertGreater(asked.index(folder), at, asked)
        loader.stop()
        reader.stop()
        restart_wine()
        self.assertEqual(journal_folders(install_dir), [])
        self.assertNewFiles(install_dir, lines)
        self.assertEqual(removals_at_restart(), [])

    def test_a_held_kept_copy_never_leaves_the_target_missing(self):
        # A killed run had replaced player.dll, keeping the old one in its
        # journal; a scanner reads that old copy when the next run recovers.
        install_dir = self.installation_with_old_files()
        write(os.path.join(install_dir, "player.dll"), b"player v2")
        journal = os.path.join(install_dir, ".RIZezuvu-journal")
        write(os.path.join(journal, RECORD),
              f"RIZezuvu journal 3\nproduct {self.installation.product_code(install_dir)}\n"
              f"folder {WINDOWS_BASE}\nmoved 1 player.dll\n".encode())
        write(os.path.join(journal, "0", "1.old"), b"player v1")
        holder = self.hold("open", os.path.join(journal, "0", "1.old"))
        package = self.package([group("", "codecs.dat")], {"codecs.dat": b"codecs v2"})
        for attempt in (1, 2):
            code, lines = self.run_quiet(package, "/filewait:1")
            self.assertEqual(code, FAILED, (attempt, lines))
            self.assertEqual(read(os.path.join(install_dir, "player.dll")), b"player v2", (attempt, lines))
            self.assertTrue(os.path.exists(os.path.join(journal, RECORD)), (attempt, lines))
            self.assertTrue(any(line.startswith("Rollback incomplete:") for line in lines), (attempt, lines))
        holder.stop()
        code, lines = self.run_quiet(package)
        self.assertEqual(code, UPDATED, lines)
        self.assertIn("An interrupted update was rolled back.", lines)
        self.assertEqual(read(os.path.join(install_dir, "player.dll")), b"player v1", lines)
        self.assertEqual(read(os.path.join(install_dir, "codecs.dat")), b"codecs v2", lines)
        self.assertEqual(journal_folders(install_dir), [], lines)

    def test_the_status_window_asks_windows_to_wait_while_the_update_is_under_way(self):
        # codecs.dat is held until the driver has asked the status window;
        # the driver then lets it go, and asks the result box too.
        install_dir = self.installation_with_old_files()
        release = os.path.join(self.root, "release")
        self.hold("open", os.path.join(install_dir, "codecs.dat"), winpath(release))
        steps = ["wait", "press:OK",                 # the consent
                 "wait", "endsession",               # the status window, waiting for codecs.dat
                 f"copy:{winpath(os.path.join(BUILD, 'hold_open.exe'))}|{winpath(release)}",
                 "gone", "wait", "endsession",       # the result box
                 "press:OK", "exit"]
        run = drive(self.standard().exe, steps, timeout=120)
        self.assertEqual(run.returncode, 0, run.raw)
        self.assertEqual(run.exit_code, UPDATED, run.raw)
        answers = [event["answer"] for event in run.events if event.get("event") == "endsession"]
        self.assertEqual(answers, [0, 1], run.raw)
        self.assertNewFiles(install_dir, run.raw)
        # /passive: the status window alone, answering the same while it waits.
        install_dir = self.installation_with_old_files()
        release = os.path.join(self.root, "release-passive")
        self.hold("open", os.path.join(install_dir, "codecs.dat"), winpath(release))
        steps = ["wait", "endsession", f"copy:{winpath(os.path.join(BUILD, 'hold_open.exe'))}|{winpath(release)}",
                 "gone", "exit"]
        run = drive(self.standard().exe, steps, args="/passive", timeout=120)
        self.assertEqual(run.returncode, 0, run.raw)
        self.assertEqual(run.exit_code, UPDATED, run.raw)
        self.assertEqual([event["answer"] for event in run.events if event.get("event") == "endsession"], [0],
                         run.raw)
        self.assertNewFiles(install_dir, run.raw)

    def test_a_killed_run_never_keeps_its_copies_where_a_restart_removes(self):
        # Another program's removal comes first in the list; an update leaves
        # a loaded DLL's old copy to go at the next start; the next run, before
        # any restart, is killed mid-way while the DLL is loaded again; then
        # Windows restarts. The killed run's kept copies must not lie under a
        # name the restart removes: the run after it puts the folder back
        # exactly as the last finished update left it.
        self.addCleanup(forget_removals_at_restart)
        foreign = os.path.join(PREFIX, "drive_c", "foreign-pending.tmp")
        write(foreign, b"another program's leftover")
        ask_removal_at_restart(["\\??\\C:\\foreign-pending.tmp"])
        install_dir = self.installation_with_old_files()
        dll = read(os.path.join(BUILD, "inert_dll.dll"))
        loader = self.hold("load", os.path.join(install_dir, "player.dll"))
        second = {"codecs.dat": b"codecs v2", "player.dll": dll + b"player v2", "update.bin": b"firmware v2"}
        code, lines = self.run_quiet(self.package([group("", "codecs.dat", "player.dll"),
                                                   firmware("", "update.bin")], second))
        self.assertEqual(code, UPDATED, lines)
        asked = removals_at_restart()
        self.assertEqual(asked[0], "\\??\\C:\\foreign-pending.tmp", asked)
        self.assertTrue(any(JOURNAL in name.lower() for name in asked), asked)
        loader.stop()
        finished = snapshot(install_dir, in_journal)

        # The next run: the new DLL loaded again, killed while it copies a
        # large file, once player.dll is replaced (its old copy kept).
        self.hold("load", os.path.join(install_dir, "player.dll"))
        third = {"codecs.dat": b"codecs v3", "player.dll": dll + b"player v3",
                 "huge.dat": sized(b"huge v3 ", LARGE)}
        package = self.package([group("", "codecs.dat", "player.dll", "huge.dat")], third)
        self.run_killed_mid_copy(package, os.path.join(package.folder, "huge.dat"),
                                 reached=lambda: holds(os.path.join(install_dir, "player.dll"), third["player.dll"]))
        self.assertTrue(any(os.path.exists(os.path.join(install_dir, folder, RECORD))
                            for folder in journal_folders(install_dir)), "the killed run left no journal")
        restart_wine()
        self.assertFalse(os.path.exists(foreign), "the restart did not carry out the list")

        # The run after the restart rolls the killed one back, then fails on
        # purpose (huge.dat's source is missing) and undoes its own.
        os.remove(os.path.join(package.folder, "huge.dat"))
        code, lines = self.run_quiet(package)
        self.assertIn(INTERRUPTED_ROLLED_BACK, lines)
        self.assertEqual(code, FAILED, lines)
        self.assertEqual(snapshot(install_dir, in_journal), finished, lines)
        self.assertEqual(journal_folders(install_dir), [], lines)

class HeldFilesBox(HeldFilesCase):
    """The box that asks to close the programs holding files, in a run
    without switches: codecs.dat is held until the driver copies a file
    to `release` (a step of its script)."""

    def setUp(self):
        super().setUp()
        self.install_dir = self.installation_with_old_files()
        self.release = os.path.join(self.root, "release")
        self.hold("open", os.path.join(self.install_dir, "codecs.dat"), winpath(self.release))
        self.release_step = f"copy:{winpath(os.path.join(BUILD, 'hold_open.exe'))}|{winpath(self.release)}"

    def run_asking(self, steps):
        """A run without switches, through the consent and the status
        window, then `steps`: the run, and its log's lines."""
        log = os.path.join(self.install_dir, "RIZezuvu.log")
        run = drive(self.standard().exe, ["wait", "press:OK", "wait", *steps], timeout=120)
        self.assertEqual(run.returncode, 0, run.raw)
        return run, log_lines(log)

    def buttons(self, window):
        return [caption.replace("&", "") for caption in visible_buttons(window)]

    def boxes(self, run):
        return [w for w in run.windows if "Retry" in self.buttons(w)]

    def assertBox(self, run, lines):
        """Each box shown is the program's, over the status window, naming
        codecs.dat; it came once the grace was over, as the program
        measured its wait."""
        status = run.windows[1]
        for box in self.boxes(run):
            self.assertEqual(box["title"], FAILURE_CAPTION, box)
            self.assertEqual(self.buttons(box), ["Retry", "Cancel"], box)
            self.assertEqual(box["owner"], status["hwnd"], box)
            self.assertIn("codecs.dat: another program", texts(box), box)
        # (Wine's Restart Manager names no one.)
        self.assertIn(f"{WINDOWS_BASE}codecs.dat is held by another program (Windows names none); the user is "
                      "asked to close it.", lines)
        (waited,) = [line for line in waited_lines(lines, "codecs.dat") if line.endswith("still holds it.")]
        self.assertGreaterEqual(int(waited.split()[1]), grace_ms(), lines)
        self.assertLess(int(waited.split()[1]), grace_ms() + 1000, lines)

    def test_the_box_goes_by_itself_once_the_file_is_free(self):
        run, lines = self.run_asking(["wait", self.release_step, "gone",
                                      "wait", "press:OK", "exit"])  # the result
        self.assertEqual(run.exit_code, UPDATED, run.raw)
        self.assertEqual(len(self.boxes(run)), 1, run.raw)
        self.assertBox(run, lines)
        self.assertIn("The held files are free now; the update goes on.", lines)
        self.assertNewFiles(self.install_dir, lines)

    def test_retry_looks_again_with_the_grace(self):
        # Retry while the file is still held, then the release within the
        # grace (a second and a half after the box went): the update goes on
        # without a second box. The program looks again as the box goes, so
        # it waits out the rest of the hold; how soon it looks is the
        # machine's doing, so the wait itself is not required (the journal's
        # tests show the grace on their own clock).
        run, lines = self.run_asking(["wait", "press:Retry", "gone", "sleep:1500", self.release_step,
                                      "wait", "press:OK", "exit"])
        self.assertEqual(run.exit_code, UPDATED, run.raw)
        self.assertEqual(len(self.boxes(run)), 1, run.raw)
        self.assertBox(run, lines)
        retried = lines.index("The user chose Retry: the held files are looked at again.")
        for line in waited_lines(lines[retried:], "codecs.dat"):
            self.assertTrue(line.endswith("which another program held."), lines)
            self.assertLess(int(line.split()[1]), grace_ms(), lines)
        self.assertEqual([line for line in lines[retried:] if "the user is asked" in line], [], lines)
        self.assertNewFiles(self.install_dir, lines)

    def test_cancel_ends_the_run_with_nothing_changed(self):
        # Escape and closing the box are Cancel too.
        for answer in ("press:Cancel", "escape", "close"):
            with self.subTest(answer=answer):
                log = os.path.join(self.install_dir, "RIZezuvu.log")
                if os.path.exists(log):
                    os.remove(log)
                before = snapshot(self.install_dir)
                run, lines = self.run_asking(["wait", answer, "exit"])
                self.assertEqual(run.exit_code, USER_EXIT, run.raw)
                self.assertEqual(snapshot(self.install_dir), before, lines)
                # No failure report: the consent, the status window and the box.
                self.assertEqual(len(run.windows), 3, run.raw)
                self.assertBox(run, lines)
                cancelled = [line for line in lines if line.startswith("Cancelled by the user")]
                self.assertEqual(cancelled, [f"Cancelled by the user while another program held "
                                             f"{WINDOWS_BASE}codecs.dat; nothing was changed."], lines)
                self.assertFalse([line for line in lines if line.startswith("System Error")], lines)

    def test_a_hold_within_the_grace_shows_no_box(self):
        # Released 2.5 s after the status window shows: the check, a second
        # after it, meets a hold of a second or two.
        run, lines = self.run_asking(["sleep:2500", self.release_step,
                                      "wait", "press:OK", "exit"])
        self.assertEqual(run.exit_code, UPDATED, run.raw)
        self.assertEqual(self.boxes(run), [], run.raw)
        (waited,) = waited_lines(lines, "codecs.dat")
        self.assertTrue(waited.endswith("which another program held."), lines)
        self.assertLess(int(waited.split()[1]), grace_ms(), lines)
        self.assertNewFiles(self.install_dir, lines)

    def test_unattended_runs_wait_their_budget_out_as_before(self):
        # A budget past the grace: the runs wait it all, and ask no one.
        for switch in ("/quiet", "/passive"):
            with self.subTest(switch=switch):
                before = snapshot(self.install_dir)
                log = os.path.join(self.install_dir, "RIZezuvu.log")
                if os.path.exists(log):
                    os.remove(log)
                run = drive(self.standard().exe, ["exit"], args=f"{switch} /filewait:6", timeout=120)
                lines = log_lines(log)
                self.assertEqual(run.exit_code, FAILED, run.raw)
                self.assertEqual(snapshot(self.install_dir), before, lines)
                # /passive shows the status window alone.
                self.assertEqual([w["toolwindow"] for w in run.windows], [] if switch == "/quiet" else [True],
                                 run.raw)
                (waited,) = waited_lines(lines, "codecs.dat")
                self.assertTrue(waited.endswith("another program still holds it."), lines)
                self.assertGreaterEqual(int(waited.split()[1]), 6000, lines)
                self.assertIn(f"{WINDOWS_BASE}codecs.dat is held by another program (Windows names none); nothing "
                              "was changed. Close it and run the update again.", lines)
                self.assertFalse([line for line in lines if "the user is asked" in line], lines)
                self.assertIn(f"Outcome: the update failed (exit code {FAILED})", lines)
