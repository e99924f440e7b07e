#!/usr/bin/env python3
"""Compares DC sweeps written by ngspice's wrdata (voltage, current per row) point by point.

usage: compare-sweeps.py VOLTS LABEL=FILE LABEL=FILE...
Every file must hold the same voltages with currents within 1e-6 of each other (relative;
below 1e-12 A, which is solver noise around 0 A, absolute) as the first file. Prints the
current at VOLTS from each file side by side; exit status 1 when they differ.
"""
import sys


def rows(path):
    out = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if words:
                out.append((float(words[0]), float(words[1])))
    return out


def main():
    volts = float(sys.argv[1])
    runs = []
    for arg in sys.argv[2:]:
        label, _, path = arg.partition("=")
        runs.append((label, rows(path)))
    base_label, base = runs[0]
    if len(base) < 2:
        sys.exit(f"compare-sweeps: {base_label} holds {len(base)} points")
    failed = False
    for label, run in runs[1:]:
        if len(run) != len(base):
            print(f"compare-sweeps: {label} holds {len(run)} points, {base_label} {len(base)}", file=sys.stderr)
            failed = True
            continue
        for (va, ia), (vb, ib) in zip(base, run):
            if va != vb or abs(ia - ib) > max(1e-6 * max(abs(ia), abs(ib)), 1e-12):
                print(f"compare-sweeps: at {va:g} V {base_label} has {ia:.9g} A, {label} at {vb:g} V {ib:.9g} A",
                      file=sys.stderr)
                failed = True
                break
        else:
            print(f"{label}: all {len(run)} points agree with {base_label}")
    at = []
    for label, run in runs:
        current = next((i for v, i in run if abs(v - volts) < 1e-9), None)
        at.append(f"{label} {current:.9g} A" if current is not None else f"{label} -")
        failed |= current is None
    print(f"current at {volts:g} V: " + ", ".join(at))
    # Every row of a sweep that read a device parameter holds its last value.
    if len({i for v, i in base}) < 2:
        print(f"compare-sweeps: every point of {base_label} holds the same current", file=sys.stderr)
        failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
