#!/usr/bin/env python3
"""Benchmarks of the component and the window against the 7-Zip command line, in the same run.

  benchmarks.py pack    <build> [megabytes] [rounds]   pack a patch-like tree: component, window, 7zz
  benchmarks.py list    <build> [items] [rounds]       list an archive: component, window, 7zz l
  benchmarks.py gather  <build> [files] [rounds]       gather a tree of empty files vs find -printf
  benchmarks.py scaling <build> <out-dir>              pack and list at three sizes, fit, plot
  benchmarks.py cli     <build> [megabytes] [rounds]   patchpacker pack against 7zz a (pack and verify apart),
                                                       patchpacker list against 7zz l
  benchmarks.py incremental <build> [megabytes] [rounds]
                                                       manifest against sha256sum over the same tree;
                                                       pack --since a manifest (few changes) against a
                                                       full pack of the same release
  benchmarks.py verify  <build> [megabytes] [rounds]   Test against 7zz t; the window's whole job (pack,
                                                       verify, list) against 7zz a and 7zz a + 7zz t; the
                                                       same on 20,000 small files against Add + Test.
                                                       Run it under xvfb-run: the window then talks to a
                                                       real X server, as an operator's does.
  benchmarks.py reuse   <build> [megabytes] [rounds]   a release made afresh (every time new) with 1% and
                                                       10% of its files changed at their size: pack
                                                       --reuse of the previous archive against a full
                                                       pack and against 7zz u of the previous 7zz archive
  benchmarks.py overlap <build> [rounds]              pack with verification (patchpacker pack, and the
                                                       window's whole job) against 7zz a, on a 69 MB tree of
                                                       mostly compressed game data (about 300 files) and on
                                                       the 100 MB patch-like tree. Run it under xvfb-run.
  benchmarks.py signing <build> [megabytes] [rounds] [verify-gigabytes]
                                                       pack with and without --sign (signing's share);
                                                       verify of a stored archive against minisign -Vm
  benchmarks.py cost    <build> [gigabytes] [rounds]  the cost of size and of count: one large file of the
                                                       given size (peak memory of pack against 7zz a), 200,000
                                                       tiny files (pack against 7zz a: time, CPU, peak), 20,000
                                                       small configuration files (pack's system calls per file,
                                                       pack against 7zz a and 7zz t, the window's whole job
                                                       against 7zz a + 7zz t). Run it under xvfb-run.
  benchmarks.py windows <build-windows/product> [megabytes] [rounds]
                                                       patchpacker.exe pack against 7-Zip's own Windows
                                                       console (7zz.exe, built from the same Debian source
                                                       by scripts/build-windows-deps.sh --bench), both under
                                                       wine: with verification (patchpacker.exe pack always
                                                       verifies) and without it (bench/pack_folder.exe, the
                                                       component with the same settings, not verifying)
  benchmarks.py windowjob <build> [megabytes] [rounds] each window's whole job (pack, verify, publish,
                                                       list) against the command line's pack of the same
                                                       tree (69 MB of mostly compressed data by default):
                                                       the Qt window (bench/window_run) against patchpacker
                                                       pack; with PATCHPACKER_WINDOWS_BUILD set, the Win32
                                                       window (window_run_win.exe) against patchpacker.exe
                                                       pack, both under wine. Run it under xvfb-run with
                                                       tests/winwindow/wine-display.sh sourced.

  benchmarks.py manifest-memory <build> [largest-megabytes]
                                                       peak memory of patchpacker diff reading a manifest
                                                       against the manifest's size (2 MB, doubling, to
                                                       256 MB by default): one of file entries (what a
                                                       manifest describes), one of values it does not use

Contenders run alternately, round by round; medians are reported. Peak memory is the maximum
resident size of the process (wait4's ru_maxrss)."""
import os
import sys
import tempfile

from bench_common import HERE
from bench_component import cost, gather, listing, overlap, pack, scaling, verify
from bench_commands import cli, incremental, manifest_memory, reuse, signing
from bench_windows import window_jobs, windows


def arg(i, default, kind=float):
    """Command-line argument i converted by kind, or default when it is not given."""
    return kind(sys.argv[i]) if len(sys.argv) > i else default


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    what, build = sys.argv[1], os.path.abspath(sys.argv[2])
    # Each benchmark: the function, and its size argument's default and kind (megabytes or items);
    # the rounds follow, then any argument of its own.
    sized = {"pack": (pack, 200, float), "list": (listing, 200000, int), "gather": (gather, 200000, int),
             "cli": (cli, 200, float), "incremental": (incremental, 200, float), "verify": (verify, 200, float),
             "reuse": (reuse, 200, float), "signing": (signing, 100, float), "cost": (cost, 3, float),
             "windows": (windows, 200, float), "windowjob": (window_jobs, 69, float)}
    default_rounds = {"list": 5, "gather": 5}
    with tempfile.TemporaryDirectory(dir=os.environ.get("BENCH_TMP")) as work:
        if what in sized:
            function, size, kind = sized[what]
            extra = [arg(5, 1.0)] if what == "signing" else []
            function(build, arg(3, size, kind), arg(4, default_rounds.get(what, 3), int), work, *extra)
        elif what == "overlap":
            overlap(build, arg(3, 3, int), work)
        elif what == "manifest-memory":
            manifest_memory(build, arg(3, 256, int), work)
        elif what == "scaling":
            scaling(build, arg(3, HERE, str), work)
        else:
            sys.exit(__doc__)


if __name__ == "__main__":
    main()
