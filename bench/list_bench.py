#!/usr/bin/env python3
"""Lists one archive of many items through the component (list_archive -q) and with `7zz l`,
alternating, and prints the median wall times and their ratio.
   list_bench.py <build-dir> [items] [rounds]"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def make_archive(work, items):
    tree = os.path.join(work, "items")
    for k in range(items):
        d = os.path.join(tree, "d%03d" % (k // 500))
        if k % 500 == 0:
            os.makedirs(d)
        with open(os.path.join(d, "file%06d.cfg" % k), "wb") as f:
            f.write(b"x" * (k % 7))
    archive = os.path.join(work, "many.z")
    subprocess.run(["7zz", "a", "-t7z", "-m0=LZMA", "-mx=7", "-ms=off", archive, tree + "/*"],
                   stdout=subprocess.DEVNULL, check=True)
    return archive


def main():
    build = sys.argv[1]
    items = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    with tempfile.TemporaryDirectory() as work:
        archive = make_archive(work, items)
        ours, theirs = [], []
        for r in range(rounds):
            order = (0, 1) if r % 2 == 0 else (1, 0)
            for who in order:
                if who == 0:
                    ours.append(timed([os.path.join(build, "bench", "list_archive"), archive, "-q"]))
                else:
                    theirs.append(timed(["7zz", "l", archive]))
        a, b = statistics.median(ours), statistics.median(theirs)
        print("list of %d items (+ %d folders), %d rounds alternating, median wall s: component %.3f  7zz l %.3f"
              "  ratio %.3f" % (items, (items + 499) // 500, rounds, a, b, a / b))


if __name__ == "__main__":
    main()
