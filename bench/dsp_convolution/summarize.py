#!/usr/bin/env python3
"""Ratios ours / zita from a JSON run of dsp_convolution_bench (--benchmark_out=FILE).

With repetitions, each figure is the minimum over the repetitions (the run least disturbed by other load).
Usage: summarize.py FILE
"""
import json
import sys
from collections import defaultdict

KINDS = {0: "ours", 1: "zita", 2: "uniform", 3: "ours-workers"}
FIELDS = ("cpu_per_audio_s", "workers_per_audio_s", "audio_cpu_med_us", "audio_cpu_p99_us", "block_med_us", "block_p99_us")

def main(path):
    runs = json.load(open(path))["benchmarks"]
    best = defaultdict(dict)
    for run in runs:
        if run.get("run_type") != "iteration" or not run["name"].startswith("BM_Convolution"):
            continue
        parts = run["run_name"].split("/")
        mode = parts[0].replace("BM_Convolution", "")
        kind, n, m = (int(p) for p in parts[1:4])
        if len(parts) > 4 and parts[4] == "1":
            mode += "-rt"  # real-time calling thread
        key = (mode, n, m, KINDS[kind])
        for field in FIELDS:
            value = run[field]
            best[key][field] = min(best[key].get(field, value), value)
    print(f"{'mode':8} {'case':6} {'engine':8} {'cpu ms/s':>9} {'workers':>8} {'aud cpu med':>11} {'aud cpu p99':>11} {'med us':>8} {'p99 us':>8}   ours/zita cpu")
    for key in sorted(best):
        mode, n, m, kind = key
        f = best[key]
        ratio = ""
        zita = best.get((mode, n, m, "zita"))
        if kind != "zita" and zita:
            ratio = f"{f['cpu_per_audio_s'] / zita['cpu_per_audio_s']:.2f}"
        print(f"{mode:8} {n}x{m:<4} {kind:8} {1000 * f['cpu_per_audio_s']:9.2f} {1000 * f['workers_per_audio_s']:8.2f} {f['audio_cpu_med_us']:11.2f} {f['audio_cpu_p99_us']:11.2f} {f['block_med_us']:8.2f} "
              f"{f['block_p99_us']:8.2f}   {ratio}")

if __name__ == "__main__":
    main(sys.argv[1])
