"""The report's figures, each measured several times, interleaved with its
reference in the same run."""
import os
import statistics
import subprocess
import time

from bench_runs import PeakMemory, Runs, Stats
from wine_harness import BUILD, FULL_MESSAGES, WINE, config_xml, winpath


class Bench(Runs):
    def __init__(self, quick, tmpfs=False):
        self.flush_results = {}
        self.write_ahead_results = {}
        self.nsis_results = {}
        self.durable_results = {}
        self.msi_results = {}
        self.ops_results = {}
        self.quick = quick
        self.runs = 1 if quick else 3
        self.results = {}
        super().__init__(tmpfs)

    def figure_start(self):
        package = self.package("start")
        program, bare, floor = [], [], []
        for _ in range(self.runs * 3):
            program.append(self.program_start(package))
            bare.append(self.bare_start())
            floor.append(self.floor_start())
        self.results["start"] = (Stats(program), Stats(bare))
        self.results["start-floor"] = Stats(floor)
        messages = dict(FULL_MESSAGES)
        big = self.package("messages", messages=messages)
        count = 500 if self.quick else 10000
        with open(os.path.join(big.folder, "OVConfig.xml"), "a", newline="\r\n") as f:
            pass
        text = config_xml(FULL_MESSAGES).replace(
            "</Messages>", "".join(f"<Message key{i}='text {i}'/>" for i in range(count)) + "</Messages>")
        big.write_config(text)
        many = []
        for _ in range(self.runs * 3):
            many.append(self.program_start(big))
        self.results["messages"] = (Stats(many), count)

    def figure_limits(self):
        """Configurations at each of the parser's limits: the time to the consent box."""
        base = config_xml(FULL_MESSAGES)
        deep = base.replace("</OVConfig>", "<x>" * 63 + "</x>" * 63 + "</OVConfig>")
        wide = base.replace("</Messages>", "<Message " + " ".join(f"k{i}='v'" for i in range(1024)) +
                            "/></Messages>")
        large = base.replace("</OVConfig>", "<!--  -->\n</OVConfig>")
        # CR LF line ends: the file on disk is longer than the text by one byte a line.
        on_disk = len(large.encode("latin-1")) + large.count("\n")
        large = large.replace("<!--  -->", "<!-- " + "c" * (1024 * 1024 - on_disk) + " -->")
        results = {}
        for name, text in (("64 levels deep", deep), ("1,024 attributes on one element", wide),
                           ("1 MiB", large)):
            package = self.package("limit-" + name.split()[0].replace(",", ""))
            package.write_config(text)
            results[name] = Stats(self.program_start(package) for _ in range(self.runs))
        self.results["limits"] = results

    def figure_checker(self):
        """ovpack check of a package with 10,000 files (native, no sanitizers)."""
        count = 200 if self.quick else 10000
        files = [f"c{i:05d}.dat" for i in range(count)]
        package = self.package("checker", files, 10)
        times = []
        for _ in range(self.runs):
            start = time.perf_counter()
            checked = subprocess.run([os.environ["OVPACK"], "check", package.folder], stdout=subprocess.DEVNULL)
            # 1: warnings only (the package holds the driver's link stand-in, which no File names).
            if checked.returncode not in (0, 1):
                raise RuntimeError(f"ovpack check failed with {checked.returncode}")
            times.append((time.perf_counter() - start) * 1000)
        self.results["checker"] = (Stats(times), count)

    def copy_figure(self, name, count, size, sealed_too=False, count_operations=True):
        """One copy, measured against its references. `count_operations`: also
        what each file costs the file system (four traced runs more), which
        the report shows for the copy and for one size of the scaling only."""
        files = [f"f{i:05d}.dat" for i in range(count)]
        package = self.package(name, files, size)
        empty = self.package(name + "-empty")
        sealed = self.sealed_copy_of(package, name + "-sealed", files) if sealed_too else None
        program, idle, bare, flushed, flushes, host, write_ahead = [], [], [], [], [], [], []
        sealed_copy, sealed_start, unsealed_start = [], [], []
        quiet, nsis_synced, by_name, empty_quiet = [], [], [], []
        installer = self.nsis_installer(name + "-nsis", package, files)
        for _ in range(self.runs if count < 10000 else max(1, self.runs // 2)):
            # Whole runs with their data on the disk, as a user compares them.
            self.restore_old(files, size)
            quiet.append(self.quiet_run(package))
            self.restore_old(files, size)
            nsis_synced.append(self.nsis_sync(installer))
            self.restore_old(files, size)
            by_name.append(self.by_name_floor(package, files))
            # What a whole run costs besides its copy (the process, the
            # checks, the log, the journal's start and end), which the floor
            # leaves out: a whole run with nothing to copy.
            empty_quiet.append(self.quiet_run(empty))
            self.restore_old(files, size)
            program.append(self.program_copy(package))
            idle.append(self.program_copy(empty))
            if sealed:
                # The seal's cost: its check of every file before the consent
                # box, and the hashing of each copy as it is written.
                self.restore_old(files, size)
                sealed_copy.append(self.program_copy(sealed))
                sealed_start.append(self.program_start(sealed))
                unsealed_start.append(self.program_start(package))
            self.restore_old(files, size)
            bare.append(self.bare_copy(package, files))
            self.restore_old(files, size)
            total, flushing = self.bare_copy(package, files, "flush-each")
            flushed.append(total)
            flushes.append(flushing)
            self.restore_old(files, size)
            write_ahead.append(self.bare_copy(package, files, "keep-old"))
            self.restore_old(files, size)
            host.append(self.host_copy(package, files))
        self.durable_results[name] = (Stats(quiet), Stats(nsis_synced), Stats(by_name), Stats(empty_quiet))
        # NSIS writing the same files, less an installer that writes none.
        empty_installer = self.nsis_installer(name + "-nsis-empty", package, [])
        nsis = []
        for _ in range(self.runs if count < 10000 else max(1, self.runs // 2)):
            self.restore_old(files, size)
            nsis.append(self.nsis_copy(installer) - self.nsis_copy(empty_installer))
        self.nsis_results[name] = Stats(nsis)
        # Windows Installer replaces an unversioned file only when it differs
        # from the one it installs: the old copies are one byte shorter.
        msi = self.msi_package(name + "-msi", package, files)
        empty_msi = self.msi_package(name + "-msi-empty", package, [])
        msis = []
        for _ in range(self.runs if count < 10000 else max(1, self.runs // 2)):
            self.restore_old(files, max(0, size - 1))
            first = (os.path.join(self.install_dir, files[0]), size)
            msis.append(self.msi_copy(msi, replaced=first, into=self.install_win + "\\") - self.msi_copy(empty_msi))
        self.msi_results[name] = Stats(msis)
        if count_operations:
            self.ops_results[name] = self.operations_per_file(package, files, size, installer)
        pause = statistics.median(idle)
        net = [p - pause for p in program]
        self.results[name] = (Stats(net), Stats(idle), Stats(bare), Stats(host), count, size)
        # The program flushes every new file before its commit: the floor that
        # does the same, and what the flushes alone cost.
        self.flush_results[name] = (Stats(flushed), Stats(flushes))
        # The least an update that can be undone writes: every old byte once
        # more, flushed, before the files are rewritten in place.
        self.write_ahead_results[name] = Stats(write_ahead)
        if sealed:
            self.results["sealed"] = (Stats(p - pause for p in sealed_copy), Stats(sealed_start),
                                      Stats(unsealed_start), count, size)

    def operations_per_file(self, package, files, size, installer):
        """What each file costs the file system, for the program and for each reference."""
        count = len(files)
        listing = os.path.join(self.root, "list.txt")
        with open(listing, "w") as f:
            f.write("\n".join(files) + "\n")
        ops = {}
        floor = [WINE, os.path.join(BUILD, "bare_copy.exe"), winpath(package.folder), self.install_win,
                 winpath(listing)]
        self.restore_old(files, size)
        ops["RIZezuvu.exe (/quiet)"] = self.operations([WINE, package.exe, "/quiet"], count)
        self.restore_old(files, size)
        ops["by-name floor"] = self.operations([*floor, "by-name"], count)
        self.restore_old(files, size)
        ops["bare CopyFileA loop, each file flushed"] = self.operations([*floor, "flush-each"], count)
        self.restore_old(files, size)
        ops["NSIS installer"] = self.operations([WINE, installer, "/S"], count)
        return ops

    def figure_memory(self):
        files = [f"m{i:03d}.dat" for i in range(10)]
        package = self.package("memory", files, 1000)
        program, bare, floor = [], [], []
        for _ in range(self.runs):
            self.restore_old(files, 10)
            watch = PeakMemory("RIZezuvu.exe")
            self.program_copy(package)
            program.append(watch.stop())
            watch = PeakMemory("bare_box.exe")
            self.bare_start()
            bare.append(watch.stop())
            watch = PeakMemory("required_steps.exe")
            self.floor_start()
            floor.append(watch.stop())
        self.results["memory"] = (Stats(program), Stats(bare))
        self.results["memory-floor"] = Stats(floor)

    def run(self):
        self.figure_start()
        self.figure_limits()
        self.figure_checker()
        if self.quick:
            self.copy_figure("copy", 20, 10_000, sealed_too=True)
            sizes = [10, 50]
        else:
            self.copy_figure("copy", 1000, 500_000, sealed_too=True)
            sizes = [100, 1000, 10000]
        for count in sizes:
            self.copy_figure(f"scale-{count}", count, 1000, count_operations=count == sizes[-2])
        self.scaling_sizes = sizes
        self.figure_memory()
