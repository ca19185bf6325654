#!/usr/bin/env python3
"""Runs camfx_bench and prints the benchmark table in Markdown.

Every row is one export in one layout at 640x480: the time of one call, its
ratio to a memcpy of the same frame measured in the same run, the target
ratio (or time) for that export and whether this run meets it. Counters
other than the ratio (the face tracking breakdown, for instance) follow in
a second table.

    bench/make_table.py [--bench build/bench/camfx_bench] [--min-time 0.2]
                        [--filter REGEX] [--json FILE] [--sizes]

--sizes prints instead the table of the AtSize_ benchmarks: every frame
export at 640x480, 1280x720, 1920x1080 and 3840x2160, as ns per pixel and
x memcpy at each size, with the 4K cost per pixel over the 1080p one.

--json reads a saved `camfx_bench --benchmark_format=json` output instead
of running the benchmarks. The exit status is 0 whether or not the targets
are met: the table reports, it does not judge.
"""

import argparse
import json
import os
import platform
import re
import subprocess
import sys

EFFECT_FORMATS = {0: "RGB24", 1: "I420", 2: "YUY2"}
TRACK_FORMATS = {0: "BGRX bottom-up", 1: "BGR bottom-up", 2: "I420", 3: "YUY2", 4: "UYVY"}
TRACK_EXPORTS = {"zoom", "auto_zoom", "FaceTrackDLL", "FaceTrackBreakdown", "FastPathZoom"}
SIZE_NAMES = ["640x480", "1280x720", "1920x1080", "3840x2160"]
AT_SIZE = "AtSize_"

PER_PIXEL = {"FxVideoGray", "FxVideoNegative", "FxVideoPseudo", "FxVideoWobble", "FxVideoFrame",
             "FxVideoMosaic", "SFGrid", "SFBlow"}
RESAMPLING = {"FxVideoGauss", "FxVideoContour", "FxVideoEdge", "FxVideoResize", "FxVideoZoom",
              "FxVideoAuto", "SFWaveWrap"}
KNOWN_COUNTERS = {"x_memcpy", "memcpy_us", "ns_per_px", "memcpy_ns_per_px"}


def target(export, args):
    """The target of a row: ("ratio", limit), ("ms", limit) or None."""
    fmt = args.get("format")
    if export in PER_PIXEL:
        return ("ratio", 2.0)
    if export in ("FxVideoRelievo", "FxVideoEngrave"):
        return ("ratio", 4.0) if fmt == 0 else ("ratio", 2.0)
    if export in RESAMPLING:
        return ("ratio", 4.0)
    if export == "FxVideoDiffuse":
        return ("ratio", 8.0)
    if export == "zoom":
        return ("ratio", 4.0) if args.get("percent") == 150 else None
    if export == "FaceTrackDLL":
        return ("ms", 1.0) if args.get("face") == 0 else ("ms", 1.5)
    return None


def parse_name(name):
    """BM_zoom/format:0/percent:150 -> ("zoom", {"format": 0, "percent": 150})."""
    parts = name.split("/")
    export = parts[0][3:] if parts[0].startswith("BM_") else parts[0]
    args = {}
    for i, part in enumerate(parts[1:]):
        if ":" in part:
            key, value = part.split(":", 1)
        else:
            key, value = ("format" if i == 0 else "arg%d" % i), part
        try:
            args[key] = int(value)
        except ValueError:
            args[key] = value
    return export, args


def describe(key, value):
    if key == "fast":
        return "fast path" if value else "plain path"
    if key == "face":
        return "face" if value else "no face"
    return "%s %s" % (key, value)


def seconds_per_call(b):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def run_bench(path, min_time, bench_filter):
    cmd = [path, "--benchmark_format=json", "--benchmark_min_time=%g" % min_time]
    if bench_filter:
        cmd.append("--benchmark_filter=" + bench_filter)
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        sys.exit("make_table: %s failed with status %d" % (path, done.returncode))
    return json.loads(done.stdout)


def format_time(seconds):
    if seconds >= 1e-3:
        return "%.2f ms" % (seconds * 1e3)
    return "%.0f us" % (seconds * 1e6)


def print_sizes(data):
    """The AtSize_ rows, one line per export and layout."""
    rows = {}
    order = []
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or not b["name"].startswith(AT_SIZE):
            continue
        export, args = parse_name(b["name"][len(AT_SIZE):])
        formats = TRACK_FORMATS if export in TRACK_EXPORTS else EFFECT_FORMATS
        key = (export, formats.get(args.get("format"), "-"))
        if key not in rows:
            rows[key] = {}
            order.append(key)
        rows[key][args.get("size")] = (b.get("ns_per_px"), b.get("x_memcpy"), b.get("memcpy_ns_per_px"))
    print("| Export | Layout | " + " | ".join("ns/px %s" % n for n in SIZE_NAMES) + " | " +
          " | ".join("x memcpy %s" % n for n in SIZE_NAMES) + " | 4K / 1080p per px | memcpy 4K / 1080p |")
    print("|---|---|" + "---|" * (2 * len(SIZE_NAMES) + 2))
    for key in order:
        cells = rows[key]
        ns = ["%.3f" % cells[i][0] if i in cells and cells[i][0] is not None else "-" for i in range(len(SIZE_NAMES))]
        ratio = ["%.2f" % cells[i][1] if i in cells and cells[i][1] is not None else "-" for i in range(len(SIZE_NAMES))]
        growth = copy_growth = "-"
        if 2 in cells and 3 in cells and cells[2][0]:
            growth = "%.2f" % (cells[3][0] / cells[2][0])
        if 2 in cells and 3 in cells and cells[2][2]:
            copy_growth = "%.2f" % (cells[3][2] / cells[2][2])
        print("| %s | %s | %s | %s | %s | %s |" % (key[0], key[1], " | ".join(ns), " | ".join(ratio), growth,
                                                 copy_growth))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bench", default="build/bench/camfx_bench")
    parser.add_argument("--min-time", type=float, default=0.2)
    parser.add_argument("--filter", default="")
    parser.add_argument("--json", help="read this saved JSON output instead of running")
    parser.add_argument("--sizes", action="store_true", help="print the table of the AtSize_ benchmarks")
    opts = parser.parse_args()
    if opts.sizes and not opts.filter:
        opts.filter = "^" + AT_SIZE

    if opts.json:
        with open(opts.json) as f:
            data = json.load(f)
    else:
        if not os.access(opts.bench, os.X_OK):
            sys.exit("make_table: no benchmark program at %s (build with -DCAMFX_BUILD_BENCH=ON)" % opts.bench)
        data = run_bench(opts.bench, opts.min_time, opts.filter)

    ctx = data.get("context", {})
    shown = ["bench/make_table.py"] + [a for a in sys.argv[1:]]
    if opts.sizes:
        print("Machine: %s, %s CPUs at %s MHz, load average %s; run %s." % (
            platform.machine(), ctx.get("num_cpus", "?"), ctx.get("mhz_per_cpu", "?"),
            "/".join("%.1f" % x for x in ctx.get("load_avg", [])) or "?", ctx.get("date", "")))
        print()
        print_sizes(data)
        return
    print("# Benchmarks")
    print()
    print("Produced by `%s` from a Release build" % " ".join(shown))
    print("(`cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build --target camfx_bench`).")
    print()
    print("640x480 frames, one call at a time on one core, frames warm in the cache. \"x memcpy\" is the")
    print("time of one call divided by the time of a memcpy of the same frame, measured in the same run;")
    print("it is steadier than the times on a shared machine, but both move with the load. Rows named")
    print("FastPath... run the same export once on its plain path and once on its fast path.")
    print()
    print("Machine: %s, %s CPUs at %s MHz, load average %s; run %s." % (
        platform.machine(), ctx.get("num_cpus", "?"), ctx.get("mhz_per_cpu", "?"),
        "/".join("%.1f" % x for x in ctx.get("load_avg", [])) or "?", ctx.get("date", "")))
    print()
    print("| Export | Layout | Other | Time per call | x memcpy | Target | Met |")
    print("|---|---|---|---|---|---|---|")
    extras = []
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b["name"].startswith(AT_SIZE):
            continue
        export, args = parse_name(b["name"])
        formats = TRACK_FORMATS if export in TRACK_EXPORTS else EFFECT_FORMATS
        layout = formats.get(args.get("format"), "-") if "format" in args else "-"
        other = ", ".join(describe(k, v) for k, v in args.items() if k != "format") or "-"
        seconds = seconds_per_call(b)
        ratio = b.get("x_memcpy")
        want = target(export, args)
        if want is None:
            goal, met = "-", "-"
        elif want[0] == "ratio":
            goal = "<= %gx" % want[1]
            met = "-" if ratio is None else ("yes" if ratio <= want[1] else "no")
        else:
            goal = "<= %g ms" % want[1]
            met = "yes" if seconds * 1e3 <= want[1] else "no"
        print("| %s | %s | %s | %s | %s | %s | %s |" % (
            export, layout, other, format_time(seconds), "-" if ratio is None else "%.2f" % ratio, goal, met))
        counters = {k: v for k, v in b.items()
                    if isinstance(v, (int, float)) and k not in KNOWN_COUNTERS and k not in (
                        "family_index", "per_family_instance_index", "repetitions", "repetition_index",
                        "threads", "iterations", "real_time", "cpu_time", "bytes_per_second",
                        "items_per_second")}
        if counters:
            extras.append((export, layout, counters))
    if extras:
        print()
        print("Further counters:")
        print()
        print("| Export | Layout | Counters |")
        print("|---|---|---|")
        for export, layout, counters in extras:
            print("| %s | %s | %s |" % (export, layout,
                                        ", ".join("%s %.4g" % (k, v) for k, v in sorted(counters.items()))))


if __name__ == "__main__":
    main()
