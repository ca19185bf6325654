#!/usr/bin/env python3
"""N camera streams through tracking, zoom and one effect, as threads of one
process and as separate processes, each pinned to N cores; prints a markdown
table of aggregate frames per second and per-core efficiency (frames per
second over N times one stream's rate alone on one core).

    bench/streams.py --bench build/bench/camfx_bench [--streams 1,2,4,8,15]
                     [--first-core 0] [--min-time 2]
"""
import argparse
import concurrent.futures
import json
import os
import subprocess

NAME = "BM_StreamsTrackZoomEffect/real_time/threads:"


def run(bench, cores, threads, min_time):
    """items_per_second of the benchmark with `threads` threads, pinned to `cores`."""
    out = subprocess.run(
        ["taskset", "-c", ",".join(map(str, cores)), bench,
         "--benchmark_filter=^" + NAME + str(threads) + "$",
         "--benchmark_min_time=%g" % min_time, "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"][0]["items_per_second"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--streams", default="1,2,4,8,%d" % os.cpu_count())
    parser.add_argument("--first-core", type=int, default=0)
    parser.add_argument("--min-time", type=float, default=2.0)
    args = parser.parse_args()
    counts = [int(n) for n in args.streams.split(",")]

    one = run(args.bench, [args.first_core], 1, args.min_time)
    print("| streams | threads: frames/s | threads: per-core efficiency "
          "| processes: frames/s | processes: per-core efficiency |")
    print("|---|---|---|---|---|")
    for n in counts:
        cores = list(range(args.first_core, args.first_core + n))
        if n == 1:
            threads = processes = one
        else:
            # The threads benchmark exists for the counts bench_streams.cpp
            # registers: 1, 2, 4, 8 and the machine's cores.
            threads = run(args.bench, cores, n, args.min_time)
            with concurrent.futures.ThreadPoolExecutor(n) as pool:
                processes = sum(pool.map(lambda c: run(args.bench, [c], 1, args.min_time), cores))
        print("| %d | %.0f | %.2f | %.0f | %.2f |" % (n, threads, threads / (n * one), processes,
                                                     processes / (n * one)))


if __name__ == "__main__":
    main()
