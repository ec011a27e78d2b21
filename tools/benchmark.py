#!/usr/bin/env python3
"""The benchmarks behind docs/benchmarks.md (run through tools/benchmark.sh).

Each figure is measured several times, interleaved with its reference in the
same run, under one warm Wine server:
1. start: process creation to the consent box, against a bare program that
   shows one message box (both seen by the same driver);
2. copy: OK on the consent box to the result dialog, less the status window's
   pause and the rest of a run that copies nothing (measured, not assumed),
   for files replacing older ones, against a bare CopyFileA loop and cp -r;
3. scaling: the same for 100, 1,000 and 10,000 small files, and the start
   with a configuration of 10,000 messages;
4. the shipped program's size and the peak memory of a whole run.
"""
import argparse
import os
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The fixture packages' builder: the tests use it from here too (tests may
# use tools, never the reverse). The benchmark's own modules sit beside its
# floors and its report's words.
sys.path.insert(0, os.path.join(SOURCE, "tools", "fixtures"))
sys.path.insert(0, os.path.join(SOURCE, "tools", "bench"))

from bench_figures import Bench
from bench_report import to_floor_and_empty, write_report
from wine_harness import BUILD


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--only", metavar="COUNTxSIZE",
                        help="measure one copy (e.g. 1000x500000), print its figures, write no report")
    parser.add_argument("--tmpfs", action="store_true",
                        help="with --only: the installation folder on a tmpfs")
    args = parser.parse_args()
    bench = Bench(args.quick, tmpfs=args.tmpfs and bool(args.only))
    tmpfs = None
    try:
        if args.only:
            count, size = (int(n) for n in args.only.split("x"))
            bench.copy_figure("only", count, size)
            net, idle, bare, host, _, _ = bench.results["only"]
            flushed, flushes = bench.flush_results["only"]
            quiet, nsis_synced, by_name, empty_quiet = bench.durable_results["only"]
            print(f"whole /quiet run + sync {quiet.median:.0f} ms; NSIS + sync {nsis_synced.median:.0f}; "
                  f"ratio {quiet.median / nsis_synced.median:.2f}; by-name floor + sync {by_name.median:.0f}; "
                  f"empty /quiet run + sync {empty_quiet.median:.0f}; "
                  f"ratio to floor + empty run {to_floor_and_empty(quiet, by_name, empty_quiet):.2f}")
            print(f"program {net.median:.0f} ms (idle run {idle.median:.0f}); loop {bare.median:.0f}; "
                  f"loop flushing each {flushed.median:.0f} (flushes {flushes.median:.0f}); "
                  f"ratio {net.median / bare.median:.2f}, to the flushing loop {net.median / flushed.median:.2f}; "
                  f"NSIS {bench.nsis_results['only'].median:.0f}; Windows Installer {bench.msi_results['only'].median:.0f}; "
                  f"write-ahead floor {bench.write_ahead_results['only'].median:.0f} "
                  f"({bench.write_ahead_results['only'].median / flushed.median:.2f} of the flushing loop; "
                  f"program {net.median / bench.write_ahead_results['only'].median:.2f} of it)")
            for run_name, counts in bench.ops_results["only"].items():
                print(f"per file, {run_name}: " + ", ".join(f"{kind} {n:.2f}" for kind, n in counts.items()))
            return 0
        bench.run()
        if not args.quick:
            # One installation at a time: the program refuses two.
            bench.close()
            tmpfs = Bench(False, tmpfs=True)
            try:
                tmpfs.copy_figure("copy", 1000, 500_000, count_operations=False)
                tmpfs.copy_figure("scale-1000", 1000, 1000, count_operations=False)
            finally:
                tmpfs.close()
    finally:
        bench.close()
    write_report(bench, os.path.join(BUILD, "bench") if args.quick else os.path.join(SOURCE, "docs"), tmpfs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
