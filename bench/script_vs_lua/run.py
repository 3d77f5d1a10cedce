#!/usr/bin/env python3
"""Runs every program pair NAME.nut / NAME.lua of this folder with sqrun and lua5.4 side by side and prints
the median user CPU time of each, their ratio and the geometric mean of the ratios.

    run.py --sqrun build/tools/sqrun/sqrun [--before other/sqrun] [--lua lua5.4] [--repeat 5] [names...]

Each repetition runs the two programs back to back, so both see the same load on a shared machine. The
outputs of a pair must agree (a program prints its result); a mismatch is flagged in the table. With
--before, a second sqrun (an older build) runs in the same repetitions and gets its own columns.
"""
import argparse
import math
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd):
    """User CPU seconds and standard output of one run of cmd."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    if proc.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({proc.returncode}): {err.decode(errors='replace')}")
    return out.decode(errors="replace").strip()


def timed(cmd):
    before = os.times()
    out = run(cmd)
    after = os.times()
    return after.children_user - before.children_user, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sqrun", required=True)
    ap.add_argument("--before", help="an older sqrun to show next to --sqrun")
    ap.add_argument("--lua", default="lua5.4")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("names", nargs="*")
    args = ap.parse_args()
    names = args.names or sorted(f[:-4] for f in os.listdir(HERE) if f.endswith(".nut"))
    rows = []
    for name in names:
        nut, lua = os.path.join(HERE, name + ".nut"), os.path.join(HERE, name + ".lua")
        ours, theirs, older = [], [], []
        same = True
        for _ in range(args.repeat):
            if args.before:
                t, out_old = timed([args.before, nut])
                older.append(t)
            t, out_sq = timed([args.sqrun, nut])
            ours.append(t)
            t, out_lua = timed([args.lua, lua])
            theirs.append(t)
            same = same and out_sq == out_lua
        o, l = statistics.median(ours), statistics.median(theirs)
        b = statistics.median(older) if older else None
        ratio = lambda x: x / l if l > 0 else float("inf")
        rows.append((name, o, l, ratio(o), same, b, ratio(b) if older else None))
    before_head = f" {'before s':>8} {'ratio':>6}" if args.before else ""
    print(f"{'program':<12}{before_head} {'ours s':>8} {'lua s':>8} {'ratio':>6}")
    for name, o, l, r, same, b, br in rows:
        before_cols = f" {b:8.3f} {br:6.2f}" if args.before else ""
        print(f"{name:<12}{before_cols} {o:8.3f} {l:8.3f} {r:6.2f}{'' if same else '  (outputs differ)'}")
    geo = lambda col: math.exp(sum(math.log(row[col]) for row in rows) / len(rows))
    before_geo = f" {'':8} {geo(6):6.2f}" if args.before else ""
    print(f"{'geomean':<12}{before_geo} {'':8} {'':8} {geo(3):6.2f}   (median of {args.repeat} runs, user CPU time)")


if __name__ == "__main__":
    main()
