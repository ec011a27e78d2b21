"""docs/benchmarks.md from the figures: the words from the template beside
this file, the figures formatted, and the chart of the time per file."""
import datetime
import os
import platform
import re
import string
import subprocess

from wine_harness import BUILD, WINE


# The report's words: tools/bench/benchmarks.md.in, beside this file. This
# module supplies the figures, formatted; the template says what they mean.
TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "benchmarks.md.in")


class ReportTemplate:
    """The page and its pieces, each after a "%% NAME" line of the template."""

    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            parts = re.split(r"^%% (\w+)\n", f.read(), flags=re.M)
        self.pieces = {name: text.rstrip("\n") for name, text in zip(parts[1::2], parts[2::2])}

    def fill(self, piece, /, **values):
        return string.Template(self.pieces[piece]).substitute(values)


def ratio(part, whole):
    """`part` / `whole` to two places; "n/a" where the whole is not above
    zero (a quick run's single sample, less its idle run, can be)."""
    return f"{part / whole:.2f}" if whole > 0 else "n/a"


def stats_values(name, stats, scale=1, digits=0):
    """NAME, NAME_min and NAME_max: a figure's median and spread."""
    return {name: f"{stats.median / scale:.{digits}f}", f"{name}_min": f"{stats.min / scale:.{digits}f}",
            f"{name}_max": f"{stats.max / scale:.{digits}f}"}


def operations_table(template, ops):
    kinds = list(next(iter(ops.values())).keys())
    rows = [template.fill("operations_row", name=name, counts=" | ".join(f"{counts[k]:.2f}" for k in kinds))
            for name, counts in ops.items()]
    return template.fill("operations", kinds=" | ".join(kinds), kind_rules="---|" * len(kinds),
                         rows="\n".join(rows))


def to_floor_and_empty(quiet, by_name, empty_quiet):
    """A whole run of the program against the least a whole run can cost:
    the by-name floor's copy and a whole run with nothing to copy."""
    return quiet.median / (by_name.median + empty_quiet.median)


def check_cost(template, ms, size):
    if ms <= 0:
        return template.fill("check_cost_unmeasurable")
    return template.fill("check_cost", ms=f"{ms:.0f}", rate=f"{size / 1e6 / (ms / 1000):.0f}")


def sha_extensions():
    try:
        with open("/proc/cpuinfo") as f:
            return " sha_ni" in f.read()
    except OSError:
        return False


def wine_version():
    return subprocess.run([WINE, "--version"], stdout=subprocess.PIPE, text=True).stdout.strip()


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def tmpfs_section(template, bench, tmpfs):
    """The same copies with the installation folder on a tmpfs (nothing without them)."""
    if tmpfs is None:
        return ""
    rows = []
    for name in ("copy", "scale-1000"):
        net, _, bare, _, count, size = tmpfs.results[name]
        flushed = tmpfs.flush_results[name][0]
        ahead = tmpfs.write_ahead_results[name]
        rows.append(template.fill(
            "tmpfs_row", count=f"{count:,}", size=f"{size:,}", copy=f"{net.median:.0f}",
            loop=f"{bare.median:.0f}", flushed=f"{flushed.median:.0f}",
            to_flushed=ratio(net.median, flushed.median), write_ahead=f"{ahead.median:.0f}",
            to_write_ahead=ratio(net.median, ahead.median),
            nsis=f"{tmpfs.nsis_results[name].median:.0f}", msi=f"{tmpfs.msi_results[name].median:.0f}"))
    return "\n" + template.fill("tmpfs", file_system=bench.file_system, rows="\n".join(rows)) + "\n"


def report_text(bench, tmpfs=None, template_path=TEMPLATE):
    """docs/benchmarks.md for these figures, and the per-file points of its chart."""
    template = ReportTemplate(template_path)
    r = bench.results
    values = {
        "quick": " " + template.fill("quick") if bench.quick else "",
        "date": datetime.date.today().isoformat(),
        "cores": os.cpu_count(),
        "cpu": cpu_model(),
        "wine": wine_version(),
        "file_system": bench.file_system,
        "start_runs": bench.runs * 3,
        "copy_runs": bench.runs,
    }
    start, bare_start = r["start"]
    values.update(stats_values("start", start))
    values.update(stats_values("floor_start", r["start-floor"]))
    values.update(stats_values("bare_start", bare_start))
    values["start_to_floor"] = ratio(start.median, r['start-floor'].median)
    values["start_to_bare"] = ratio(start.median, bare_start.median)
    messages, messages_count = r["messages"]
    values["messages_count"] = f"{messages_count:,}"
    values.update(stats_values("messages", messages))
    values["limit_rows"] = "\n".join(
        template.fill("limit_row", name=name, median=f"{stats.median:.0f}", min=f"{stats.min:.0f}",
                      max=f"{stats.max:.0f}")
        for name, stats in r["limits"].items())
    checker, checker_files = r["checker"]
    values["checker_files"] = f"{checker_files:,}"
    values.update(stats_values("checker", checker))

    net, idle, bare, host, count, size = r["copy"]
    flushed, flushes = bench.flush_results["copy"]
    write_ahead = bench.write_ahead_results["copy"]
    values.update(copy_count=f"{count:,}", copy_size=f"{size:,}", copy_mb=f"{count * size / 1e6:.0f}")
    for name, stats in (("idle", idle), ("copy", net), ("loop", bare), ("flushed", flushed), ("flushes", flushes),
                        ("write_ahead", write_ahead), ("nsis", bench.nsis_results["copy"]),
                        ("msi", bench.msi_results["copy"]), ("host", host)):
        values.update(stats_values(name, stats))
    values.update(
        copy_to_flushed=ratio(net.median, flushed.median), copy_to_loop=ratio(net.median, bare.median),
        copy_to_nsis=ratio(net.median, bench.nsis_results['copy'].median),
        copy_to_msi=ratio(net.median, bench.msi_results['copy'].median),
        write_ahead_to_flushed=ratio(write_ahead.median, flushed.median),
        copy_to_write_ahead=ratio(net.median, write_ahead.median))
    values["copy_operations"] = operations_table(template, bench.ops_results["copy"])
    durable_rows = []
    for name in ["copy"] + [f"scale-{n}" for n in bench.scaling_sizes]:
        quiet, nsis_synced, by_name, empty_quiet = bench.durable_results[name]
        count_d, size_d = r[name][4], r[name][5]
        durable_rows.append(template.fill(
            "durable_row", count=f"{count_d:,}", size=f"{size_d:,}", quiet=f"{quiet.median:.0f}",
            per_file=ratio(quiet.median, count_d), nsis=f"{nsis_synced.median:.0f}",
            ratio=ratio(quiet.median, nsis_synced.median), floor=f"{by_name.median:.0f}",
            empty=f"{empty_quiet.median:.0f}", to_floor=f"{to_floor_and_empty(quiet, by_name, empty_quiet):.2f}"))
    values["durable_rows"] = "\n".join(durable_rows)

    sealed_net, sealed_start, unsealed_start, sealed_count, sealed_size = r["sealed"]
    values.update(sealed_count=f"{sealed_count:,}", sealed_size=f"{sealed_size:,}")
    values.update(stats_values("sealed_copy", sealed_net))
    values.update(stats_values("unsealed_start", unsealed_start))
    values.update(stats_values("sealed_start", sealed_start))
    values["sealed_to_unsealed"] = ratio(sealed_net.median, net.median)
    values["check_cost"] = check_cost(template, sealed_start.median - unsealed_start.median,
                                      sealed_count * sealed_size)
    values["sha_extensions"] = template.fill("sha_extensions" if sha_extensions() else "no_sha_extensions")

    points = []
    rows = []
    for n in bench.scaling_sizes:
        net_n, _, bare_n, _, count_n, _ = r[f"scale-{n}"]
        per_program = net_n.median / count_n
        per_bare = bare_n.median / count_n
        points.append((count_n, per_program, per_bare))
        flushed_n = bench.flush_results[f"scale-{n}"][0]
        rows.append(template.fill(
            "scaling_row", files=f"{count_n:,}", program=f"{per_program:.2f}", loop=f"{per_bare:.2f}",
            to_loop=ratio(net_n.median, bare_n.median), flushed=ratio(flushed_n.median, count_n),
            to_flushed=ratio(net_n.median, flushed_n.median),
            nsis=f"{bench.nsis_results[f'scale-{n}'].median / count_n:.2f}",
            msi=f"{bench.msi_results[f'scale-{n}'].median / count_n:.2f}"))
    values["scaling_rows"] = "\n".join(rows)
    values["operations_files"] = f"{bench.scaling_sizes[-2]:,}"
    values["scaling_operations"] = operations_table(template,
                                                    bench.ops_results[f"scale-{bench.scaling_sizes[-2]}"])

    program_memory, bare_memory = r["memory"]
    values["exe_kib"] = f"{os.path.getsize(os.path.join(BUILD, 'RIZezuvu.exe')) / 1024:.0f}"
    values["bare_exe_kib"] = f"{os.path.getsize(os.path.join(BUILD, 'bare_box.exe')) / 1024:.0f}"
    values.update(stats_values("memory", program_memory, scale=1024, digits=1))
    values["bare_memory"] = f"{bare_memory.median / 1024:.1f}"
    values["floor_memory"] = f"{r['memory-floor'].median / 1024:.1f}"
    values["memory_to_floor"] = ratio(program_memory.median, r['memory-floor'].median)
    values["tmpfs"] = tmpfs_section(template, bench, tmpfs)
    return template.fill("page", **values) + "\n", points


def write_report(bench, out_dir, tmpfs=None):
    text, points = report_text(bench, tmpfs)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "benchmarks.md"), "w") as f:
        f.write(text)
    data = os.path.join(out_dir, "benchmarks-per-file.dat")
    with open(data, "w") as f:
        for point in points:
            f.write(f"{point[0]} {point[1]:.4f} {point[2]:.4f}\n")
    chart = os.path.join(out_dir, "benchmarks-per-file.png")
    script = (f"set terminal png size 720,420; set output '{chart}'; set logscale x; "
              "set xlabel 'File entries (1,000 bytes each)'; set ylabel 'ms per file'; set key top left; "
              "set yrange [0:*]; set grid; "
              f"plot '{data}' using 1:2 with linespoints lw 2 title 'RIZezuvu.exe', "
              f"'{data}' using 1:3 with linespoints lw 2 title 'bare CopyFileA loop'")
    subprocess.run(["gnuplot", "-e", script], check=True)
    os.remove(data)
    print(text)
