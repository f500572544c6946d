#!/usr/bin/env python3
"""Reads Google Benchmark JSON files and the comparison table, prints every
comparison as a ratio of our speed to the counterpart's (its time over ours:
above 1 we are faster) and which goals hold.

usage: bench_report.py GOALS JSON_DIR NAME... [--frame-cost MAIN_JOB_LOG]

GOALS lines: program | our benchmark | counterpart benchmark | counterpart's
name | goal | what is compared. The goal is the least ratio that must hold,
or '-' for a comparison without a goal; '#' starts a comment."""
import json
import os
import re
import sys


def load_times(path):
    """Median real time of every benchmark in one JSON file, in ns."""
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    with open(path) as f:
        data = json.load(f)
    times = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            continue
        times[name] = b["real_time"] * scale.get(b.get("time_unit", "ns"), 1.0)
    return times


def read_goals(path):
    rows = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cells = [c.strip() for c in line.split("|")]
            if len(cells) != 6:
                sys.exit(f"{path}:{number}: expected 6 cells, found {len(cells)}")
            program, ours, theirs, theirs_name, goal, what = cells
            rows.append((program, ours, theirs, theirs_name, None if goal == "-" else float(goal), what))
    return rows


def frame_cost_lines(log):
    with open(log, errors="replace") as f:
        return [l.rstrip() for l in f if re.search(r"stats: .* per frame on the host clock", l)]


def main():
    args = sys.argv[1:]
    frame_log = None
    if "--frame-cost" in args:
        i = args.index("--frame-cost")
        frame_log = args[i + 1]
        del args[i:i + 2]
    goals_path, json_dir, names = args[0], args[1], set(args[2:])
    times = {}
    for name in names:
        path = os.path.join(json_dir, name + ".json")
        if os.path.exists(path):
            times[name] = load_times(path)

    met, missed, absent = [], [], []
    current = None
    for program, ours, theirs, theirs_name, goal, what in read_goals(goals_path):
        if program not in names:
            continue
        if program != current:
            print(f"\n{program}")
            current = program
        t = times.get(program, {})
        if ours not in t or theirs not in t:
            absent.append(f"{program}: {what} (no result for {ours if ours not in t else theirs})")
            print(f"  {what}: no result")
            continue
        ratio = t[theirs] / t[ours]
        verdict = ""
        if goal is not None:
            held = ratio >= goal
            verdict = f"   goal {goal:g}x: {'met' if held else 'MISSED'}"
            (met if held else missed).append(f"{program}: {what}: {ratio:.2f}x {theirs_name} (goal {goal:g}x)")
        print(f"  {what}: {ratio:.2f}x {theirs_name}{verdict}")

    if frame_log:
        print("\nmain job, frame cost")
        for line in frame_cost_lines(frame_log) or ["no frame-cost lines in " + frame_log]:
            print("  " + line)

    print(f"\ngoals: {len(met)} met, {len(missed)} missed")
    for m in missed:
        print("  missed: " + m)
    for a in absent:
        print("  not measured: " + a)
    return 0


if __name__ == "__main__":
    sys.exit(main())
