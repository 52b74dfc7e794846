#!/usr/bin/env python3
"""Packs one generated tree through the component (pack_folder) and through
7zz a -t7z -m0=LZMA -mx=7 -ms=off, alternating, and prints the ratios of wall time, CPU time,
peak memory and archive size.   pack_bench.py <build-dir> [megabytes] [rounds]"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(cmd):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    build = sys.argv[1]
    megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 40
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "patch")
        subprocess.check_call([sys.executable, os.path.join(here, "make_tree.py"), tree, str(megabytes)])
        total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(tree) for f in fs)
        ours = os.path.join(work, "ours.z")
        theirs = os.path.join(work, "theirs.7z")
        results = {"component": [], "7zz": []}
        for r in range(rounds):
            for who in (("component", "7zz") if r % 2 == 0 else ("7zz", "component")):
                if who == "component":
                    if os.path.exists(ours):
                        os.remove(ours)
                    results[who].append(run([os.path.join(build, "bench", "pack_folder"), tree, ours]))
                else:
                    if os.path.exists(theirs):
                        os.remove(theirs)
                    results[who].append(run(["7zz", "a", "-t7z", "-m0=LZMA", "-mx=7", "-ms=off", theirs,
                                             tree + "/*"]))
        med = {k: [statistics.median(x[i] for x in v) for i in range(3)] for k, v in results.items()}
        size = {"component": os.path.getsize(ours), "7zz": os.path.getsize(theirs)}
        print("tree: %.1f MB in %d files; %d rounds, alternating; medians" %
              (total / 1e6, sum(len(fs) for _, _, fs in os.walk(tree)), rounds))
        print("%-10s %9s %9s %10s %12s" % ("", "wall s", "cpu s", "peak MiB", "archive B"))
        for k in ("component", "7zz"):
            print("%-10s %9.2f %9.2f %10.1f %12d" % (k, med[k][0], med[k][1], med[k][2] / 1024, size[k]))
        print("ratio component/7zz: wall %.3f  cpu %.3f  peak memory %.3f  size %.4f" %
              (med["component"][0] / med["7zz"][0], med["component"][1] / med["7zz"][1],
               med["component"][2] / med["7zz"][2], size["component"] / size["7zz"]))


if __name__ == "__main__":
    main()
