#!/usr/bin/env python3
"""The trees of bench/save's floor runs.

  save-floor-tree.py list TOP LIST EXPECT    the list save-floor takes, of the tree
                                             TOP/VOLUME1 (parents before children),
                                             and its file count and bytes in EXPECT
  save-floor-tree.py check T EXPECT          T/VOLUME1 holds those files and bytes
  save-floor-tree.py prepare T EXPECT STATE  hyperfine's --prepare: checks the tree the
                                             run before left (once STATE exists, against
                                             the EXPECT of the prepare before it), then
                                             empties T and syncs (one --prepare a
                                             command, each with its own EXPECT, may
                                             share one STATE)
  save-floor-tree.py ratios JSON LABEL FS EXPECT   the medians of one hyperfine run and
                                             their ratios (with another build's, named
                                             before, when it ran); status 2 when quorvel
                                             takes more than 1.5 times the 8-thread floor
  save-floor-tree.py versus JSON LABEL FS PEER LIMIT   the medians of one hyperfine
                                             run, each against PEER's; status 2 when
                                             quorvel takes more than LIMIT times PEER
"""
import json
import os
import shutil
import statistics
import subprocess
import sys


def tree_sum(top):
    files = size = 0
    for d, _, names in os.walk(os.path.join(top, "VOLUME1")):
        for n in names:
            st = os.lstat(os.path.join(d, n))
            files += 1
            size += st.st_size
    return "%d %d" % (files, size)


def make_list(top, out, expect):
    with open(out, "w") as f:
        for d, subdirs, names in os.walk(os.path.join(top, "VOLUME1")):
            subdirs.sort()
            rel = os.path.relpath(d, top)
            f.write("d %s\n" % rel)
            for n in sorted(names):
                st = os.lstat(os.path.join(d, n))
                f.write("f %d %d %d %s/%s\n" % (st.st_size, st.st_mtime_ns // 10**9,
                                                 st.st_mtime_ns % 10**9, rel, n))
    with open(expect, "w") as f:
        f.write(tree_sum(top) + "\n")


def check(target, expect):
    want = open(expect).read().strip()
    got = tree_sum(target)
    if got != want:
        sys.exit("save: the tree in %s is not whole: %s files and bytes, not %s" %
                 (target, got, want))


def prepare(target, expect, state):
    if os.path.exists(state):
        check(target, open(state).read() or expect)
    shutil.rmtree(target, ignore_errors=True)
    os.mkdir(target)
    subprocess.run(["sync"], check=True)
    with open(state, "w") as f:
        f.write(expect)


def versus(path, label, fs, peer, limit):
    res = {r["command"]: r for r in json.load(open(path))["results"]}
    med = {k: r["median"] for k, r in res.items()}
    print("%s (%s), medians of one hyperfine run:" % (label, fs))
    for k, r in res.items():
        print("  %-12s %.3f s (sigma %2.0f %%, %.3f-%.3f)  /%s %.3f" %
              (k, med[k], 100 * statistics.pstdev(r["times"]) / r["mean"],
               min(r["times"]), max(r["times"]), peer, med[k] / med[peer]))
    r = med["quorvel"] / med[peer]
    print("  quorvel/%s %.3f (target <= %s)%s" % (peer, r, limit, "" if r <= float(limit) else "  NOT met"))
    return 0 if r <= float(limit) else 2


def ratios(path, label, fs, expect):
    res = {r["command"]: r for r in json.load(open(path))["results"]}
    med = {k: r["median"] for k, r in res.items()}
    files, size = open(expect).read().split()
    print("floor, %s (%s), %s files, %s bytes, medians of one hyperfine run:" %
          (label, fs, files, size))
    for k in ("quorvel", "quorvel-1", "floor-8", "floor-1", "before"):
        if k not in res:
            continue
        r = res[k]
        print("  %-10s %.3f s (sigma %2.0f %%)" % (k, med[k], 100 * statistics.pstdev(r["times"]) / r["mean"]))
    r8 = med["quorvel"] / med["floor-8"]
    print("  quorvel/floor-8 %.2f (target <= 1.5), quorvel/floor-1 %.2f, "
          "quorvel-1/floor-1 %.2f" % (r8, med["quorvel"] / med["floor-1"],
                                      med["quorvel-1"] / med["floor-1"]))
    if "before" in med:
        print("  before/floor-8 %.2f, quorvel/before %.2f" %
              (med["before"] / med["floor-8"], med["quorvel"] / med["before"]))
    return 0 if r8 <= 1.5 else 2


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "list":
        make_list(*args)
    elif cmd == "check":
        check(*args)
    elif cmd == "prepare":
        prepare(*args)
    elif cmd == "ratios":
        sys.exit(ratios(*args))
    elif cmd == "versus":
        sys.exit(versus(*args))
    else:
        sys.exit(__doc__)
