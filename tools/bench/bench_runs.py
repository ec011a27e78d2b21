"""One measured run of each kind: the program to its consent box or through
its copy, a whole quiet run, the bare floors, NSIS, Windows Installer and the
host's cp, the peak memory of a run, and the file-system operations a run
makes."""
import os
import statistics
import subprocess
import sys
import threading
import time

import wine_harness as harness  # reads the environment benchmark.sh sets
from bench_packages import Packages
from wine_harness import BUILD, FULL_MESSAGES, WINE, drive, winpath


class Stats:
    def __init__(self, values):
        self.values = list(values)
        self.median = statistics.median(self.values)
        self.min = min(self.values)
        self.max = max(self.values)


class PeakMemory:
    """The peak resident set (VmHWM) of the Wine processes that run `exe_name`."""

    def __init__(self, exe_name):
        self.exe_name = exe_name
        self.peak_kb = 0
        self.running = True
        self.thread = threading.Thread(target=self._watch)
        self.thread.start()

    def _watch(self):
        while self.running:
            for pid in harness.program_processes(self.exe_name):
                try:
                    with open(f"/proc/{pid}/status") as f:
                        for line in f:
                            if line.startswith("VmHWM:"):
                                self.peak_kb = max(self.peak_kb, int(line.split()[1]))
                except OSError:
                    pass
            time.sleep(0.01)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak_kb


def first_window_ms(run):
    if not run.windows:
        raise RuntimeError(f"no window: {run.raw}")
    return run.windows[0]["t"]


def prefix_server():
    """The pid of this prefix's Wine server, or None: another clone's, in
    another prefix and perhaps started later, would count another run's calls."""
    for pid in harness.wine_processes("wineserver"):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                program = f.read().split(b"\0")[0]
        except OSError:
            continue
        if os.path.basename(program).startswith(b"wineserver"):
            return pid
    return None


class Runs(Packages):
    def program_start(self, package):
        run = drive(package.exe, ["wait", "press:Cancel", "exit"], timeout=120)
        if run.exit_code != 1602 or run.windows[0]["title"] != FULL_MESSAGES["title"]:
            raise RuntimeError(f"the consent box did not come: {run.raw[-2000:]}")
        return first_window_ms(run)

    def bare_start(self):
        run = drive(os.path.join(BUILD, "bare_box.exe"), ["wait", "press:OK", "exit"], timeout=60)
        return first_window_ms(run)

    def floor_start(self):
        """The required-steps floor (tools/bench/required_steps.cpp) to its box."""
        run = drive(os.path.join(BUILD, "required_steps.exe"), ["wait", "press:Cancel", "exit"], timeout=60)
        if run.exit_code != 0:
            raise RuntimeError(f"the floor program failed: {run.raw[-2000:]}")
        return first_window_ms(run)

    def program_copy(self, package):
        """OK on the consent box to the result dialog, as the driver saw it."""
        run = drive(package.exe, ["wait", "press:OK", "wait", "wait", "press:OK", "exit"], timeout=900)
        presses = [e for e in run.events if e.get("event") == "press"]
        if not presses or len(run.windows) < 3 or run.exit_code != 0:
            raise RuntimeError(f"the update did not complete (exit {run.exit_code}): {run.raw[-2000:]}")
        return run.windows[2]["t"] - presses[0]["t"]

    def bare_copy(self, package, files, flush=None):
        """The loop's milliseconds; with `flush`, (the loop's, the flushes' own)."""
        listing = os.path.join(self.root, "list.txt")
        with open(listing, "w") as f:
            f.write("\n".join(files) + "\n")
        result = subprocess.run([WINE, os.path.join(BUILD, "bare_copy.exe"), winpath(package.folder), self.install_win,
                                 winpath(listing), *([flush] if flush else [])],
                                stdout=subprocess.PIPE, text=True, timeout=900, check=True)
        figures = [float(line) for line in result.stdout.split()]
        return (figures[0], figures[1]) if flush in ("flush-each", "flush-volume") else figures[0]

    def quiet_run(self, package):
        """A whole `/quiet` run and a `sync` after it, in milliseconds: the
        update as a deployment system sees it, its data on the disk."""
        start = time.perf_counter()
        ran = subprocess.run([WINE, package.exe, "/quiet"], timeout=900, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        subprocess.run(["sync"], check=False)
        elapsed = (time.perf_counter() - start) * 1000
        if ran.returncode != 0:
            raise RuntimeError(f"{package.exe} /quiet exited {ran.returncode}")
        return elapsed

    def by_name_floor(self, package, files):
        """The by-name floor's own milliseconds and those of a `sync` after
        it: the least a whole run's copy costs with its data on the disk, as
        the whole runs it is compared with have theirs."""
        floor = self.bare_copy(package, files, "by-name")
        start = time.perf_counter()
        subprocess.run(["sync"], check=False)
        return floor + (time.perf_counter() - start) * 1000

    def nsis_sync(self, installer):
        """The NSIS installer's whole run and a `sync` after it, in milliseconds."""
        start = time.perf_counter()
        self.nsis_copy(installer)
        subprocess.run(["sync"], check=False)
        return (time.perf_counter() - start) * 1000

    def msi_copy(self, msi, replaced=None, into=None):
        """msiexec's whole installation of `msi`, in milliseconds; the
        product is removed again afterwards (not timed). `replaced`, a
        (path, size) pair, is a file that must have been replaced; `into`,
        the folder to install into (else the package's own)."""
        start = time.perf_counter()
        ran = subprocess.run([WINE, "msiexec", "/i", winpath(msi), "/qn", *([] if into is None else [f"INSTALLDIR={into}"])],
                             timeout=1800,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        elapsed = (time.perf_counter() - start) * 1000
        if replaced and os.path.getsize(replaced[0]) != replaced[1]:
            raise RuntimeError(f"msiexec /i {msi} left {replaced[0]} as it was")
        subprocess.run([WINE, "msiexec", "/x", winpath(msi), "/qn"], timeout=1800,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if ran.returncode != 0:
            raise RuntimeError(f"msiexec /i {msi} exited {ran.returncode}: {ran.stdout[-500:]}")
        return elapsed

    def nsis_copy(self, installer):
        """The installer's whole run, in milliseconds (less an empty one's, by the caller)."""
        for attempt in range(3):
            start = time.perf_counter()
            ran = subprocess.run([WINE, installer, "/S"], timeout=900, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, errors="replace")
            elapsed = (time.perf_counter() - start) * 1000
            if ran.returncode == 0:
                return elapsed
            # Seen now and then: an NSIS installer under Wine ends with 1
            # (its "aborted") having written nothing; a second run works.
            print(f"NSIS installer exited {ran.returncode}: {ran.stdout[-500:]}", file=sys.stderr)
        raise RuntimeError(f"the NSIS installer {installer} failed three times")

    def operations(self, command, count):
        """File-system operations a file of `command` costs: its own system
        calls and those the Wine server makes for it (which opens, renames,
        links and deletes on the program's behalf), counted by strace."""
        calls = "openat,creat,renameat2,rename,renameat,linkat,link,unlinkat,unlink,fsync,fdatasync,mkdir,rmdir"
        server = prefix_server()
        out_client = os.path.join(self.root, "ops-client.txt")
        out_server = os.path.join(self.root, "ops-server.txt")
        watcher = None
        if server is not None:
            watcher = subprocess.Popen(["strace", "-c", "-f", "-e", f"trace={calls}", "-o", out_server, "-p", str(server)],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
        subprocess.run(["strace", "-c", "-f", "-e", f"trace={calls}", "-o", out_client, *command],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)
        totals = {}
        if watcher:
            watcher.send_signal(2)
            watcher.wait(timeout=30)
        for path in (out_client, out_server):
            if not os.path.exists(path):
                continue
            with open(path) as f:
                for line in f:
                    parts = line.split()
                    if len(parts) >= 5 and parts[-1] in calls.split(",") and parts[3].isdigit():
                        totals[parts[-1]] = totals.get(parts[-1], 0) + int(parts[3])
        kinds = {"opens": ("openat", "creat"), "renames": ("renameat2", "rename", "renameat"),
                 "links": ("linkat", "link"), "deletes": ("unlinkat", "unlink", "rmdir"),
                 "flushes": ("fsync", "fdatasync"), "folders made": ("mkdir",)}
        return {kind: sum(totals.get(c, 0) for c in names) / count for kind, names in kinds.items()}

    def host_copy(self, package, files):
        start = time.perf_counter()
        subprocess.run(["cp", *[os.path.join(package.folder, f) for f in files[:1000]], self.install_dir], check=True)
        rest = files[1000:]
        while rest:
            subprocess.run(["cp", *[os.path.join(package.folder, f) for f in rest[:1000]], self.install_dir], check=True)
            rest = rest[1000:]
        return (time.perf_counter() - start) * 1000
