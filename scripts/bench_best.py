#!/usr/bin/env python3
"""The best of several runs of one target's benchmark, row by row:

    python3 scripts/bench_best.py OUT.tsv RUN.tsv RUN.tsv...

On a shared machine a single run can lose a row to a neighbour's load for
its whole duration; the fastest of a few runs is the machine's own figure.
The candidates of a (job, size) row stay together, taken from the run
whose frame was fastest there, so that their ratios remain ones measured
side by side. Small-call rows take each method's fastest run; everything
else comes from the last run. Render with `make bench-report` after.
"""
import sys


def read(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f]


def main(out, runs):
    tables = [read(path) for path in runs]
    rows = []  # per run: (job, size) -> its rate lines
    for table in tables:
        grouped = {}
        for fields in table:
            if fields[0] == "rate":
                grouped.setdefault((fields[1], fields[2]), []).append(fields)
        rows.append(grouped)
    calls = [{f[1]: f for f in table if f[0] == "call"} for table in tables]

    def frame(lines):
        return max((float(f[5]) for f in lines if f[3] == "frame"), default=0.0)

    settings = []
    for table in tables:
        for f in table:
            if f[:2] == ["run", "settings"] and f[2] not in settings:
                settings.append(f[2])
    merged, taken = [], set()
    for fields in tables[-1]:
        if fields[:2] == ["run", "settings"]:
            fields = fields[:2] + [
                "best of %d runs, row by row (a row's candidates from the run with its "
                "fastest frame); each run: %s" % (len(runs), "; or ".join(settings))
            ]
        elif fields[0] == "rate":
            key = (fields[1], fields[2])
            if key not in taken:
                taken.add(key)
                merged.extend(max((g[key] for g in rows if key in g), key=frame))
            continue
        elif fields[0] == "call":
            fields = max((c[fields[1]] for c in calls if fields[1] in c), key=lambda f: float(f[2]))
        merged.append(fields)
    with open(out, "w", encoding="utf-8") as f:
        for fields in merged:
            f.write("\t".join(fields) + "\n")


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: bench_best.py OUT.tsv RUN.tsv RUN.tsv...")
    main(sys.argv[1], sys.argv[2:])
