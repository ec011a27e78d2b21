"""Wherever the installation is and however the package spells its names,
end to end: an installation at the root of a drive of its own updates,
fails and is updated again with nothing left but its files and the log,
and names spelled in another case by the package's configuration come back
as they were after a failure and keep their spelling after a success.

Each test snapshots the installation folder before and after every run and
compares the whole snapshots (names in their case included)."""
import os
import shutil
import tempfile

from harness import BUILD, drive, log_lines, map_drive, snapshot
from test_write_safety import FAILED, JOURNAL, UPDATED, InstallationCase, firmware, group, read, write


class InstallationPlaces(InstallationCase):
    def run_logged_in(self, folder, package):
        """A /quiet run, its log (started afresh) read from `folder`."""
        log = os.path.join(folder, "RIZezuvu.log")
        if os.path.exists(log):
            os.remove(log)
        run = drive(package.exe, ["exit"], args="/quiet", timeout=120)
        self.assertEqual(run.returncode, 0, run.raw)
        return run.exit_code, (log_lines(log) if os.path.exists(log) else [])

    def journal_left(self, folder):
        return [name for name in os.listdir(folder) if name.lower().startswith(JOURNAL)]

    def drive_root(self):
        """A folder of its own mapped as Wine's R:, and Orvexa registered
        with Windows Installer as installed at R:\\ (a dedicated drive)."""
        root = tempfile.mkdtemp(prefix="rzv-drive-", dir=BUILD)
        self.addCleanup(shutil.rmtree, root, True)
        self.addCleanup(map_drive("r:", root))
        self.installation.add(location_value="R:\\")
        write(os.path.join(root, "RAZoro.ini"), b"[Main]\r\nProductID=123456\r\n")
        return root

    def test_an_installation_at_a_drives_root_leaves_only_its_files(self):
        root = self.drive_root()
        old = {"codecs.dat": b"codecs v1", os.path.join("Skins", "default.skin"): b"skin v1",
               "old.bin": b"firmware v1"}
        groups = [group("", "codecs.dat"), group("Skins", "Skins\\default.skin"), firmware("", "update.bin")]
        files = {"codecs.dat": b"codecs v2", "Skins\\default.skin": b"skin v2", "update.bin": b"firmware v2"}
        for attempt in (1, 2, 3):
            for name, data in old.items():
                write(os.path.join(root, name), data)
            if os.path.exists(os.path.join(root, "update.bin")):
                os.remove(os.path.join(root, "update.bin"))
            before = snapshot(root)
            # The package, but for a last file that it lacks. (A package is
            # made in the test's one package folder: each in its turn.)
            code, lines = self.run_logged_in(root, self.package(groups + [group("", "absent.dat")], files))
            self.assertEqual(code, FAILED, (attempt, lines))
            self.assertIn("Rollback complete: the installation is as it was before the update.", lines)
            self.assertEqual(snapshot(root), before, (attempt, lines))
            self.assertEqual(self.journal_left(root), [], (attempt, lines))
            code, lines = self.run_logged_in(root, self.package(groups, files))
            self.assertEqual(code, UPDATED, (attempt, lines))
            self.assertEqual(read(os.path.join(root, "codecs.dat")), b"codecs v2")
            self.assertEqual(read(os.path.join(root, "Skins", "default.skin")), b"skin v2")
            self.assertEqual(read(os.path.join(root, "update.bin")), b"firmware v2")
            self.assertFalse(os.path.exists(os.path.join(root, "old.bin")))
            self.assertEqual(self.journal_left(root), [], (attempt, lines))

    def test_names_in_another_case_keep_their_spelling(self):
        install_dir = self.fresh()
        write(os.path.join(install_dir, "codecs.dat"), b"codecs v1")
        write(os.path.join(install_dir, "Skins", "default.skin"), b"skin v1")
        groups = [group("", "CODECS.DAT"), group("SKINS", "DEFAULT.SKIN")]
        files = {"CODECS.DAT": b"codecs v2", "DEFAULT.SKIN": b"skin v2"}
        before = snapshot(install_dir)
        # A failed update gives the old files back under their own names.
        code, lines = self.run_quiet(self.package(groups + [group("", "absent.dat")], files))
        self.assertEqual(code, FAILED, lines)
        self.assertEqual(snapshot(install_dir), before, lines)
        # A successful one keeps the installed spelling, run after run.
        for attempt in (1, 2):
            code, lines = self.run_quiet(self.package(groups, files))
            self.assertEqual(code, UPDATED, (attempt, lines))
            self.assertEqual(sorted(snapshot(install_dir)), sorted(before), (attempt, lines))
            self.assertEqual(read(os.path.join(install_dir, "codecs.dat")), b"codecs v2")
            self.assertEqual(read(os.path.join(install_dir, "Skins", "default.skin")), b"skin v2")

    def test_an_installation_recorded_with_a_doubled_backslash_updates(self):
        # An MSI whose InstallLocation is "[INSTALLDIR]\" records the folder
        # with two backslashes at its end: the same folder all the same.
        self.start_afresh()
        install_dir = self.installation.add(location_value="[INSTALLDIR]\\")
        write(os.path.join(install_dir, "codecs.dat"), b"codecs v1")
        write(os.path.join(install_dir, "old.bin"), b"firmware v1")
        groups = [group("", "codecs.dat"), firmware("", "update.bin")]
        files = {"codecs.dat": b"codecs v2", "update.bin": b"firmware v2"}
        before = snapshot(install_dir)
        code, lines = self.run_quiet(self.package(groups + [group("", "absent.dat")], files))
        self.assertEqual(code, FAILED, lines)
        self.assertIn("Rollback complete: the installation is as it was before the update.", lines)
        self.assertEqual(snapshot(install_dir), before, lines)
        for attempt in (1, 2):
            code, lines = self.run_quiet(self.package(groups, files))
            self.assertEqual(code, UPDATED, (attempt, lines))
            self.assertEqual(read(os.path.join(install_dir, "codecs.dat")), b"codecs v2")
            self.assertEqual(read(os.path.join(install_dir, "update.bin")), b"firmware v2")
            self.assertFalse(os.path.exists(os.path.join(install_dir, "old.bin")), lines)
            self.assertEqual(self.journal_left(install_dir), [], (attempt, lines))

    def test_images_named_outside_the_code_page_are_purged_and_brought_back(self):
        # A device tool that writes Unicode names: "fw-\u0101.bin" (which a
        # best fit reads as "fw-a.bin") and "fw-\u4e2d.bin" (which no ANSI
        # call can open), beside an image of a plain name.
        install_dir = self.fresh()
        images = {"old.bin": b"firmware v1", "fw-\u0101.bin": b"device image",
                  "fw-\u4e2d.bin": b"device image 2"}
        for name, data in images.items():
            write(os.path.join(install_dir, name), data)
        groups = [firmware("", "update.bin")]
        files = {"update.bin": b"firmware v2"}
        before = snapshot(install_dir)
        # A failed update brings every image back under its own name.
        code, lines = self.run_quiet(self.package(groups + [group("", "absent.dat")], files))
        self.assertEqual(code, FAILED, lines)
        self.assertEqual(snapshot(install_dir), before, lines)
        # A successful one leaves no stale image beside the new one.
        code, lines = self.run_quiet(self.package(groups, files))
        self.assertEqual(code, UPDATED, lines)
        for name in images:
            self.assertFalse(os.path.exists(os.path.join(install_dir, name)), (name, lines))
        self.assertEqual(read(os.path.join(install_dir, "update.bin")), b"firmware v2")
        self.assertEqual(self.journal_left(install_dir), [], lines)
