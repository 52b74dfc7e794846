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
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SEVENZIP_PACK = ["7zz", "a", "-t7z", "-m0=LZMA", "-mx=7", "-ms=off"]
P7ZIP = "/usr/lib/p7zip/7z"


def run(cmd, shell=False):
    """Wall seconds, CPU seconds and peak KiB of one command. A command that prints "seconds=" (the
    window) reports the time of its operation itself, without the start-up of the toolkit."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, shell=shell, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    output = proc.stdout.read().decode(errors="replace")
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s" % (cmd if shell else " ".join(cmd)))
    for word in output.split():
        if word.startswith("seconds="):
            wall = float(word[len("seconds="):])
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def alternate(contenders, rounds, before=None, per_round=None):
    """Runs each contender once per round, the order turning each round; medians per contender.
    per_round, a dict, receives each contender's figures round by round (for paired())."""
    results = {name: [] for name, _ in contenders}
    for r in range(rounds):
        order = contenders[r % len(contenders):] + contenders[:r % len(contenders)]
        for name, cmd in order:
            if before:
                before(name)
            results[name].append(run(cmd, shell=isinstance(cmd, str)))
    if per_round is not None:
        per_round.update(results)
    return {name: [statistics.median(x[i] for x in v) for i in range(3)] for name, v in results.items()}


def paired(per_round, a, b):
    """The median of a's wall time over b's taken round by round: the contenders of a round run back
    to back, so a drift of the machine's speed between rounds, which moves the medians apart, mostly
    cancels out."""
    return statistics.median(per_round[a][r][0] / per_round[b][r][0] for r in range(len(per_round[a])))


def remover(out):
    """A before-hook for alternate(): removes the contender's archive so each round writes it anew."""
    def remove(name):
        if os.path.exists(out[name]):
            os.remove(out[name])
    return remove


def release_tree(work, name, megabytes):
    """A patch-like tree made by make_tree.py in work/name: its path, bytes and file count."""
    tree = os.path.join(work, name)
    subprocess.check_call([sys.executable, os.path.join(HERE, "make_tree.py"), tree, str(megabytes)])
    total, count = tree_size(tree)
    return tree, total, count


def tree_size(tree):
    files = [os.path.join(d, f) for d, _, fs in os.walk(tree) for f in fs]
    return sum(os.path.getsize(f) for f in files), len(files)


def pack(build, megabytes, rounds, work, quiet=False, with_p7zip=True):
    tree, total, count = release_tree(work, "patch", megabytes)
    out = {"component": os.path.join(work, "component.z"), "window": os.path.join(work, "window.z"),
           "7zz": os.path.join(work, "7zz.7z"), "p7zip-7z": os.path.join(work, "p7zip.7z")}
    contenders = [("component", [os.path.join(build, "bench", "pack_folder"), tree, out["component"]]),
                  ("7zz", SEVENZIP_PACK + [out["7zz"], tree + "/*"])]
    if with_p7zip and os.path.exists(P7ZIP):
        # The command line built on the same library file that the program embeds.
        contenders.append(("p7zip-7z", [P7ZIP] + SEVENZIP_PACK[1:] + [out["p7zip-7z"], tree + "/*"]))
    window = os.path.join(build, "bench", "window_run")
    if os.path.exists(window):
        contenders.insert(1, ("window", [window, "pack", tree, out["window"]]))

    clean = remover(out)

    rounds_of = {}
    med = alternate(contenders, rounds, clean, rounds_of)
    sizes = {name: os.path.getsize(out[name]) for name in med}
    shutil.rmtree(tree)
    result = {"bytes": total, "files": count, "rounds": rounds, "median": med, "archive": sizes}
    if not quiet:
        print("pack: %.1f MB in %d files, %d rounds alternating, medians" % (total / 1e6, count, rounds))
        print("  %-10s %8s %8s %9s %12s" % ("", "wall s", "cpu s", "peak MiB", "archive B"))
        for name in med:
            print("  %-10s %8.2f %8.2f %9.1f %12d" % (name, med[name][0], med[name][1], med[name][2] / 1024,
                                                     sizes[name]))
        for name in med:
            if name != "7zz":
                print("  %s/7zz: wall %.3f (paired by round %.3f)  cpu %.3f  peak memory %.3f  size %.5f" % (
                    name, med[name][0] / med["7zz"][0], paired(rounds_of, name, "7zz"), med[name][1] / med["7zz"][1],
                    med[name][2] / med["7zz"][2], sizes[name] / sizes["7zz"]))
    return result


def many_items_archive(work, items):
    tree = os.path.join(work, "items")
    for k in range(items):
        d = os.path.join(tree, "d%03d" % (k // 1000))
        if k % 1000 == 0:
            os.makedirs(d)
        with open(os.path.join(d, "file%06d.cfg" % k), "wb") as f:
            f.write(b"x" * (k % 7))
    archive = os.path.join(work, "many.z")
    subprocess.run(SEVENZIP_PACK + [archive, tree + "/*"], stdout=subprocess.DEVNULL, check=True)
    shutil.rmtree(tree)
    return archive


def listing(build, items, rounds, work, quiet=False):
    archive = many_items_archive(work, items)
    contenders = [("component", [os.path.join(build, "bench", "list_archive"), archive, "-q"]),
                  ("7zz", "7zz l %s > /dev/null" % archive)]
    window = os.path.join(build, "bench", "window_run")
    if os.path.exists(window):
        contenders.insert(1, ("window", [window, "list", archive]))
    med = alternate(contenders, rounds)
    os.remove(archive)
    if not quiet:
        print("list: %d items, %d rounds alternating, medians" % (items, rounds))
        for name in med:
            print("  %-10s wall %.3f s  cpu %.3f s  peak %.1f MiB  (%.3f of 7zz l)" % (
                name, med[name][0], med[name][1], med[name][2] / 1024, med[name][0] / med["7zz"][0]))
    return {"items": items, "rounds": rounds, "median": med}


def gather(build, files, rounds, work):
    tree = os.path.join(work, "empty")
    for k in range(files):
        d = os.path.join(tree, "d%03d" % (k // 1000))
        if k % 1000 == 0:
            os.makedirs(d)
        open(os.path.join(d, "f%06d" % k), "w").close()
    med = alternate([("component", [os.path.join(build, "bench", "gather_folder"), tree]),
                     ("find", "find %s -printf '%%s %%T@\\n' > /dev/null" % tree)], rounds)
    print("gather: %d empty files, %d rounds alternating, medians" % (files, rounds))
    for name in med:
        print("  %-10s wall %.3f s  peak %.1f MiB  (%.3f of find)" % (name, med[name][0], med[name][2] / 1024,
                                                                     med[name][0] / med["find"][0]))


def cli(build, megabytes, rounds, work):
    import re
    program = os.path.join(build, "app", "patchpacker")
    tree, total, count = release_tree(work, "patch", megabytes)
    out = {"patchpacker": os.path.join(work, "cli.z"), "7zz a": os.path.join(work, "a.7z")}
    verify_times = []

    clean = remover(out)

    # The summary line of pack says how long verification took; the rest is packing.
    def pack_cmd():
        return "%s pack -q %s %s" % (program, tree, out["patchpacker"])

    results = {"patchpacker": [], "7zz a": []}
    for r in range(rounds):
        for name in (["patchpacker", "7zz a"] if r % 2 == 0 else ["7zz a", "patchpacker"]):
            clean(name)
            if name == "7zz a":
                results[name].append(run(" ".join(SEVENZIP_PACK + [out[name], tree + "/*", "> /dev/null"]), shell=True))
            else:
                start = time.perf_counter()
                summary = subprocess.run(pack_cmd(), shell=True, capture_output=True, text=True, check=True).stdout
                wall = time.perf_counter() - start
                verify_times.append(float(re.search(r"verifying ([0-9.]+) s", summary).group(1)))
                results[name].append((wall, 0, 0))
    med = {name: statistics.median(x[0] for x in v) for name, v in results.items()}
    verify_med = statistics.median(verify_times)
    print("cli pack: %.1f MB in %d files, %d rounds alternating, medians" % (total / 1e6, count, rounds))
    print("  patchpacker pack  wall %.2f s  (of which verifying %.2f s)" % (med["patchpacker"], verify_med))
    print("  7zz a             wall %.2f s" % med["7zz a"])
    print("  patchpacker without verifying / 7zz a: %.3f   with: %.3f" % (
        (med["patchpacker"] - verify_med) / med["7zz a"], med["patchpacker"] / med["7zz a"]))
    print("  archive sizes: patchpacker %d, 7zz %d" % (os.path.getsize(out["patchpacker"]), os.path.getsize(out["7zz a"])))
    shutil.rmtree(tree)

    archive = many_items_archive(work, 200000)
    med = alternate([("patchpacker list", "%s list %s > /dev/null" % (program, archive)),
                     ("7zz l", "7zz l %s > /dev/null" % archive)], rounds)
    print("cli list: 200000 items, %d rounds alternating, medians" % rounds)
    for name in med:
        print("  %-16s wall %.3f s  peak %.1f MiB  (%.3f of 7zz l)" % (name, med[name][0], med[name][2] / 1024,
                                                                    med[name][0] / med["7zz l"][0]))


def incremental(build, megabytes, rounds, work):
    program = os.path.join(build, "app", "patchpacker")
    v1, total, count = release_tree(work, "v1", megabytes)
    manifest = os.path.join(work, "v1.json")
    med = alternate([("manifest", "%s manifest %s > %s" % (program, v1, manifest)),
                     ("sha256sum", "cd %s && find . -type f -print0 | xargs -0 sha256sum > /dev/null" % v1)], rounds)
    print("manifest: %.1f MB in %d files, %d rounds alternating, medians" % (total / 1e6, count, rounds))
    for name in med:
        print("  %-10s wall %.2f s  cpu %.2f s  (%.3f of sha256sum)" % (name, med[name][0], med[name][1],
                                                                     med[name][0] / med["sha256sum"][0]))

    # Release 2: the same tree with a few files changed and one added.
    v2 = os.path.join(work, "v2")
    shutil.copytree(v1, v2, symlinks=True)
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(v2) for f in fs)
    for path in files[::max(1, len(files) // 5)][:5]:
        with open(path, "ab") as f:
            f.write(b"changed in release 2")
    with open(os.path.join(v2, "added.txt"), "w") as f:
        f.write("new in release 2\n")
    out = {"pack --since": os.path.join(work, "patch.z"), "full pack": os.path.join(work, "full.z")}

    clean = remover(out)

    med = alternate([("pack --since", "%s pack -q --since %s %s %s > /dev/null" % (program, manifest, v2, out["pack --since"])),
                     ("full pack", "%s pack -q %s %s > /dev/null" % (program, v2, out["full pack"]))], rounds, clean)
    print("pack --since: %d files, 6 new or changed, %d rounds alternating, medians" % (count + 1, rounds))
    for name in med:
        print("  %-12s wall %.2f s  cpu %.2f s  archive %d B" % (name, med[name][0], med[name][1],
                                                             os.path.getsize(out[name])))
    print("  pack --since / full pack: %.3f" % (med["pack --since"][0] / med["full pack"][0]))


def reuse(build, megabytes, rounds, work):
    program = os.path.join(build, "app", "patchpacker")
    print("load before: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    v1, total, count = release_tree(work, "v1", megabytes)
    previous = os.path.join(work, "previous.z")
    previous7 = os.path.join(work, "previous.7z")
    subprocess.check_call([program, "pack", "-q", v1, previous], stdout=subprocess.DEVNULL)
    subprocess.check_call(" ".join(SEVENZIP_PACK + [previous7, v1 + "/*", "> /dev/null"]), shell=True)
    files = sorted(os.path.relpath(os.path.join(d, f), v1) for d, _, fs in os.walk(v1) for f in fs)
    files = [f for f in files if os.path.getsize(os.path.join(v1, f)) > 0]
    out = {"pack --reuse": os.path.join(work, "reuse.z"), "full pack": os.path.join(work, "full.z"),
           "7zz u": os.path.join(work, "u.7z")}

    def before(name):
        if os.path.exists(out[name]):
            os.remove(out[name])
        if name == "7zz u":
            shutil.copyfile(previous7, out[name])  # 7zz u updates a copy of the previous archive

    for share in (0.01, 0.10):
        # Release 2 made afresh: copied without times (every time new), then a share of the files
        # changed at their size (a block of bytes in the middle), spread over the whole tree.
        v2 = os.path.join(work, "v2")
        shutil.rmtree(v2, ignore_errors=True)
        shutil.copytree(v1, v2, copy_function=shutil.copyfile)
        step = int(round(1 / share))
        changed = files[::step]
        changed_bytes = 0
        for rel in changed:
            path = os.path.join(v2, rel)
            size = os.path.getsize(path)
            with open(path, "r+b") as f:
                f.seek(size // 2)
                f.write(os.urandom(min(64, size - size // 2)))
            changed_bytes += size
        med = alternate([("pack --reuse", "%s pack -q --reuse %s %s %s > /dev/null" % (program, previous, v2, out["pack --reuse"])),
                         ("full pack", "%s pack -q %s %s > /dev/null" % (program, v2, out["full pack"])),
                         ("7zz u", "7zz u -t7z -m0=LZMA -mx=7 -ms=off %s %s/* > /dev/null" % (out["7zz u"], v2))],
                        rounds, before)
        summary = subprocess.run([program, "pack", "-q", "--reuse", previous, v2, out["pack --reuse"]],
                                 capture_output=True, text=True, check=True).stdout.strip().splitlines()[-1]
        print("pack --reuse: %.1f MB in %d files made afresh, %d files (%.1f%%, %.1f MB) changed at their size, "
              "%d rounds alternating, medians" % (total / 1e6, count, len(changed), 100.0 * len(changed) / count,
                                                 changed_bytes / 1e6, rounds))
        for name in med:
            print("  %-13s wall %.2f s  cpu %.2f s  archive %d B" % (name, med[name][0], med[name][1],
                                                                  os.path.getsize(out[name])))
        print("  pack --reuse / full pack: %.3f   pack --reuse / 7zz u: %.3f" % (
            med["pack --reuse"][0] / med["full pack"][0], med["pack --reuse"][0] / med["7zz u"][0]))
        print("  " + summary)
    print("load after: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
def overlap(build, rounds, work):
    if not os.environ.get("DISPLAY"):
        print("note: no DISPLAY; the window runs on the offscreen platform (run under xvfb-run)")
    program = os.path.join(build, "app", "patchpacker")
    window = os.path.join(build, "bench", "window_run")
    for kind, megabytes, extra in (("compressed", 69, ["--compressed"]), ("patch-like", 100, [])):
        tree = os.path.join(work, kind)
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_tree.py"), tree, str(megabytes)] + extra)
        total, count = tree_size(tree)
        out = {"pack": os.path.join(work, "pack.z"), "window": os.path.join(work, "window.z"),
               "7zz a": os.path.join(work, "a.7z")}
        med = alternate([("pack", "%s pack -q %s %s > /dev/null" % (program, tree, out["pack"])),
                         ("window", [window, "pack", tree, out["window"]]),
                         ("7zz a", " ".join(SEVENZIP_PACK + [out["7zz a"], tree + "/*", "> /dev/null"]))],
                        rounds, remover(out))
        print("%s tree: %.1f MB in %d files, %d rounds alternating, medians" % (kind, total / 1e6, count, rounds))
        for name in med:
            print("  %-7s wall %.2f s  cpu %.2f s  (%.3f of 7zz a)" % (name, med[name][0], med[name][1],
                                                                     med[name][0] / med["7zz a"][0]))
        shutil.rmtree(tree)


def small_files_tree(root, files=20000, seed=7):
    """Many small files, a few KB each (about 8 MB in all), as a patch of configuration files."""
    import random
    rng = random.Random(seed)
    for k in range(files):
        d = os.path.join(root, "d%03d" % (k // 500))
        if k % 500 == 0:
            os.makedirs(d)
        size = rng.randint(100, 700)
        with open(os.path.join(d, "item%05d.cfg" % k), "w") as f:
            f.write("".join("key%d=%d\n" % (i, rng.randint(0, 10**6)) for i in range(size // 12)))


def verify(build, megabytes, rounds, work):
    if not os.environ.get("DISPLAY"):
        print("note: no DISPLAY; the window runs on the offscreen platform (run under xvfb-run)")
    tree, total, count = release_tree(work, "patch", megabytes)
    window = os.path.join(build, "bench", "window_run")
    pack_folder = os.path.join(build, "bench", "pack_folder")
    lister = os.path.join(build, "bench", "list_archive")
    archive = os.path.join(work, "tested.z")
    subprocess.run([pack_folder, tree, archive], stdout=subprocess.DEVNULL, check=True)

    med = alternate([("Test", [lister, archive, "-t"]), ("7zz t", "7zz t %s > /dev/null" % archive)], rounds)
    print("test: %.1f MB in %d files, %d rounds alternating, medians" % (total / 1e6, count, rounds))
    for name in med:
        print("  %-8s wall %.2f s  cpu %.2f s  (%.3f of 7zz t)" % (name, med[name][0], med[name][1],
                                                                med[name][0] / med["7zz t"][0]))

    out = {"window": os.path.join(work, "window.z"), "7zz a": os.path.join(work, "a.7z"),
           "7zz a+t": os.path.join(work, "at.7z")}

    clean = remover(out)

    rounds_of = {}
    med = alternate([("window", [window, "pack", tree, out["window"]]),
                     ("7zz a", " ".join(SEVENZIP_PACK + [out["7zz a"], tree + "/*", "> /dev/null"])),
                     ("7zz a+t", " ".join(SEVENZIP_PACK + [out["7zz a+t"], tree + "/*", "> /dev/null"]) +
                      " && 7zz t %s > /dev/null" % out["7zz a+t"])], rounds, clean, rounds_of)
    print("window job (pack, verify, list): %d rounds alternating, medians" % rounds)
    for name in med:
        print("  %-8s wall %.2f s  cpu %.2f s" % (name, med[name][0], med[name][1]))
    print("  window/7zz a: %.3f   window/(7zz a + 7zz t): %.3f" % (med["window"][0] / med["7zz a"][0],
                                                                 med["window"][0] / med["7zz a+t"][0]))
    print("  paired by round: window/7zz a: %.3f   window/(7zz a + 7zz t): %.3f" % (
        paired(rounds_of, "window", "7zz a"), paired(rounds_of, "window", "7zz a+t")))
    shutil.rmtree(tree)

    small = os.path.join(work, "small")
    small_files_tree(small)
    total, count = tree_size(small)
    out = {"window": os.path.join(work, "small-window.z"), "Add+Test": os.path.join(work, "small-component.z")}
    clean = remover(out)
    rounds_of = {}
    med = alternate([("window", [window, "pack", small, out["window"]]),
                     ("Add+Test", [pack_folder, small, out["Add+Test"], "0", "--test"])], rounds, clean, rounds_of)
    print("small files: %.1f MB in %d files, %d rounds alternating, medians" % (total / 1e6, count, rounds))
    for name in med:
        print("  %-8s wall %.2f s  cpu %.2f s" % (name, med[name][0], med[name][1]))
    print("  window/(Add + Test): %.3f (paired by round %.3f)" % (med["window"][0] / med["Add+Test"][0],
                                                                 paired(rounds_of, "window", "Add+Test")))


def tiny_files_tree(root, files=200000):
    """Many tiny files (0 to 63 bytes), 500 to a folder: the cost of a file apart from its bytes."""
    for k in range(files):
        d = os.path.join(root, "d%03d" % (k // 500))
        if k % 500 == 0:
            os.makedirs(d)
        with open(os.path.join(d, "t%06d.cfg" % k), "wb") as f:
            f.write(b"%d" % k * (k % 11))


def system_calls(cmd):
    """strace -c -f of a command: calls by name (failed ones included)."""
    table = subprocess.run(["strace", "-f", "-c", "-o", "/dev/stdout", "-U", "name,calls"] + cmd,
                           capture_output=True, text=True).stdout
    calls = {}
    for line in table.splitlines():
        words = line.split()
        if len(words) == 2 and words[1].isdigit() and words[0] != "total":
            calls[words[0]] = int(words[1])
    return calls


def cost(build, gigabytes, rounds, work):
    program = os.path.join(build, "app", "patchpacker")
    window = os.path.join(build, "bench", "window_run")
    print("load before: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())

    # One large file: a block of random bytes repeated, which LZMA packs quickly (the figure
    # here is memory, which the dictionary and the buffers set, not the bytes' kind).
    big = os.path.join(work, "big")
    os.makedirs(big)
    block = os.urandom(1 << 20)
    with open(os.path.join(big, "data.pak"), "wb") as f:
        for _ in range(int(gigabytes * 1024)):
            f.write(block)
    out = {"pack": os.path.join(work, "big.z"), "7zz a": os.path.join(work, "big.7z")}
    rounds_of = {}
    med = alternate([("pack", "%s pack -q %s %s > /dev/null" % (program, big, out["pack"])),
                     ("7zz a", " ".join(SEVENZIP_PACK + [out["7zz a"], big + "/*", "> /dev/null"]))],
                    1, remover(out), rounds_of)
    print("one file of %.2f GiB, 1 round" % gigabytes)
    for name in med:
        print("  %-6s wall %.1f s  cpu %.1f s  peak %.1f MiB" % (name, med[name][0], med[name][1], med[name][2] / 1024))
    print("  pack/7zz a: peak memory %.3f" % (med["pack"][2] / med["7zz a"][2]))
    shutil.rmtree(big)
    for f in out.values():
        os.remove(f)

    tiny = os.path.join(work, "tiny")
    tiny_files_tree(tiny)
    out = {"pack": os.path.join(work, "tiny.z"), "7zz a": os.path.join(work, "tiny.7z")}
    rounds_of = {}
    med = alternate([("pack", "%s pack -q %s %s > /dev/null" % (program, tiny, out["pack"])),
                     ("7zz a", " ".join(SEVENZIP_PACK + [out["7zz a"], tiny + "/*", "> /dev/null"]))],
                    rounds, remover(out), rounds_of)
    print("200,000 tiny files, %d rounds alternating, medians" % rounds)
    for name in med:
        print("  %-6s wall %.1f s  cpu %.1f s  peak %.1f MiB" % (name, med[name][0], med[name][1], med[name][2] / 1024))
    print("  pack/7zz a: wall %.3f (paired by round %.3f)  cpu %.3f  peak memory %.3f" % (
        med["pack"][0] / med["7zz a"][0], paired(rounds_of, "pack", "7zz a"), med["pack"][1] / med["7zz a"][1],
        med["pack"][2] / med["7zz a"][2]))
    shutil.rmtree(tiny)
    for f in out.values():
        os.remove(f)

    small = os.path.join(work, "small")
    small_files_tree(small)
    total, count = tree_size(small)
    out = {"pack": os.path.join(work, "small.z"), "window": os.path.join(work, "small-window.z"),
           "7zz a": os.path.join(work, "small.7z"), "7zz a+t": os.path.join(work, "small-t.7z")}
    if shutil.which("strace"):
        calls = system_calls([program, "pack", "-q", small, out["pack"]])
        os.remove(out["pack"])
        print("small files: %d files; pack's system calls per file (strace -f -c):" % count)
        print("  " + "  ".join("%s %.2f" % (name, n / count) for name, n in
                               sorted(calls.items(), key=lambda kv: -kv[1]) if n >= count / 10))
    rounds_of = {}
    med = alternate([("pack", "%s pack -q %s %s > /dev/null" % (program, small, out["pack"])),
                     ("window", [window, "pack", small, out["window"]]),
                     ("7zz a", " ".join(SEVENZIP_PACK + [out["7zz a"], small + "/*", "> /dev/null"])),
                     ("7zz a+t", " ".join(SEVENZIP_PACK + [out["7zz a+t"], small + "/*", "> /dev/null"]) +
                      " && 7zz t %s > /dev/null" % out["7zz a+t"])], rounds, remover(out), rounds_of)
    print("small files: %.1f MB in %d files, %d rounds alternating, medians" % (total / 1e6, count, rounds))
    for name in med:
        print("  %-8s wall %.2f s  cpu %.2f s  peak %.1f MiB" % (name, med[name][0], med[name][1], med[name][2] / 1024))
    print("  pack/7zz a: %.3f (paired %.3f)   window/(7zz a + 7zz t): %.3f (paired %.3f)" % (
        med["pack"][0] / med["7zz a"][0], paired(rounds_of, "pack", "7zz a"),
        med["window"][0] / med["7zz a+t"][0], paired(rounds_of, "window", "7zz a+t")))
    print("load after: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())


def signing(build, megabytes, rounds, work, verify_gigabytes=1.0):
    """Signing's share of pack, and verify of a large archive against minisign -Vm on the same file."""
    import re
    program = os.path.join(build, "app", "patchpacker")
    pub, key = os.path.join(work, "bench.pub"), os.path.join(work, "bench.key")
    subprocess.run([program, "keygen", "--no-password", "-p", pub, "-s", key], check=True, capture_output=True)
    tree, total, count = release_tree(work, "patch", megabytes)
    out = {"pack": os.path.join(work, "plain.z"), "pack --sign": os.path.join(work, "signed.z")}
    sign_times = []

    def clean(name):
        for path in (out[name], out[name] + ".minisig"):
            if os.path.exists(path):
                os.remove(path)

    results = {name: [] for name in out}
    for r in range(rounds):
        for name in (list(out) if r % 2 == 0 else list(out)[::-1]):
            clean(name)
            sign = " --sign %s" % key if name == "pack --sign" else ""
            start = time.perf_counter()
            summary = subprocess.run("%s pack -q%s %s %s" % (program, sign, tree, out[name]), shell=True,
                                     capture_output=True, text=True, check=True).stdout
            results[name].append(time.perf_counter() - start)
            if sign:
                sign_times.append(float(re.search(r"volume\(s\) with key id \S+ in ([0-9.]+) s", summary).group(1)))
    med = {name: statistics.median(v) for name, v in results.items()}
    print("pack --sign: %.1f MB in %d files, %d rounds alternating, medians" % (total / 1e6, count, rounds))
    for name in med:
        print("  %-12s wall %.2f s" % (name, med[name]))
    print("  signing (hashing and signing the archive of %d B) %.3f s; pack --sign / pack: %.4f" % (
        os.path.getsize(out["pack --sign"]), statistics.median(sign_times), med["pack --sign"] / med["pack"]))
    shutil.rmtree(tree)

    # A stored (uncompressed) archive of incompressible bytes, signed by pack --sign's code path.
    data = os.path.join(work, "data.bin")
    with open(data, "wb") as f:
        for _ in range(int(verify_gigabytes * 1024)):
            f.write(os.urandom(1 << 20))
    archive = os.path.join(work, "big.z")
    subprocess.run(["7zz", "a", "-t7z", "-mx=0", archive, data], check=True, capture_output=True)
    os.remove(data)
    subprocess.run(["minisign", "-S", "-W", "-s", key, "-m", archive], check=True, capture_output=True)
    med = alternate([("patchpacker verify", "%s verify %s -p %s > /dev/null" % (program, archive, pub)),
                     ("minisign -Vm", "minisign -Vm %s -p %s > /dev/null" % (archive, pub))], rounds)
    print("verify: a %d B archive, %d rounds alternating, medians (file in the page cache)" % (
        os.path.getsize(archive), rounds))
    for name in med:
        print("  %-18s wall %.2f s  cpu %.2f s  peak %.1f MiB  (%.3f of minisign -Vm)" % (
            name, med[name][0], med[name][1], med[name][2] / 1024, med[name][0] / med["minisign -Vm"][0]))


def fit(xs, ys):
    """Least-squares line through the points: slope and intercept."""
    mx, my = statistics.mean(xs), statistics.mean(ys)
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    return slope, my - slope * mx


def scaling(build, out, work):
    os.makedirs(out, exist_ok=True)
    rows = []
    for mb in (50, 100, 200):
        r = pack(build, mb, 1, work, quiet=True, with_p7zip=False)
        rows.append(("pack", r["bytes"] / 1e6, r["median"]))
        print("pack %6.1f MB: " % (r["bytes"] / 1e6) +
              "  ".join("%s %.2f s" % (k, v[0]) for k, v in r["median"].items()), flush=True)
    for items in (50000, 100000, 200000):
        r = listing(build, items, 3, work, quiet=True)
        rows.append(("list", items / 1000.0, r["median"]))
        print("list %6d items: " % items + "  ".join("%s %.3f s" % (k, v[0]) for k, v in r["median"].items()),
              flush=True)
    with open(os.path.join(out, "scaling.json"), "w") as f:
        json.dump(rows, f, indent=1)
    for kind, unit in (("pack", "s per MB"), ("list", "s per 1000 items")):
        pts = [(x, m) for k, x, m in rows if k == kind]
        for name in pts[0][1]:
            slope, _ = fit([x for x, _ in pts], [m[name][0] for _, m in pts])
            print("slope %s %-9s %.4f %s" % (kind, name, slope, unit))
    # The plot: time against size, one panel per operation.
    for kind, xlabel in (("pack", "tree size (MB)"), ("list", "archive items (thousands)")):
        pts = [(x, m) for k, x, m in rows if k == kind]
        names = list(pts[0][1])
        with open(os.path.join(work, kind + ".dat"), "w") as f:
            for x, m in pts:
                f.write("%g %s\n" % (x, " ".join("%g" % m[n][0] for n in names)))
        plots = ", ".join("'%s' using 1:%d with linespoints title '%s'" % (os.path.join(work, kind + ".dat"), i + 2, n)
                          for i, n in enumerate(names))
        script = ("set terminal pngcairo size 640,400; set output '%s'; set key left top; set grid;"
                  "set xlabel '%s'; set ylabel 'wall time (s)'; set title '%s: time against size';"
                  "plot %s" % (os.path.join(out, kind + "-scaling.png"), xlabel, kind, plots))
        subprocess.run(["gnuplot", "-e", script], check=True)


def windows(build, megabytes, rounds, work):
    import re
    root = os.path.dirname(HERE)
    program = os.path.join(build, "app", "patchpacker.exe")
    packer = os.path.join(build, "bench", "pack_folder.exe")
    # 7-Zip's console as scripts/build-windows-deps.sh --bench links it into the checkout; a worktree
    # without one names another.
    deps = os.environ.get("PATCHPACKER_WINDOWS_BENCH_DEPS", os.path.join(root, "build-windows", "deps-bench"))
    sevenzip = os.path.join(deps, "bin", "7zz.exe")
    if not os.path.exists(sevenzip):
        sys.exit("7zz.exe is missing: run bash scripts/build-windows-deps.sh --bench")
    wine = os.environ.get("WINE", "/usr/lib/wine/wine64")
    if "WINEPREFIX" not in os.environ:
        sys.exit("source scripts/wine-env.sh first: the benchmark needs a running wineserver")

    def windows_path(path):
        return "Z:" + path.replace("/", "\\")

    # The machine is shared: its load before and after says how far the medians can be trusted.
    print("load before: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    tree, total, count = release_tree(work, "patch", megabytes)
    out = {"patchpacker.exe pack": os.path.join(work, "exe.z"), "7zz.exe a": os.path.join(work, "a.7z"),
           "component, not verifying": os.path.join(work, "component.z")}
    commands = {
        "7zz.exe a": [wine, sevenzip, "a", "-t7z", "-m0=LZMA", "-mx=7", "-ms=off", windows_path(out["7zz.exe a"]),
                      windows_path(tree) + "\\*"],
        "patchpacker.exe pack": [wine, program, "pack", "-q", windows_path(tree),
                                 windows_path(out["patchpacker.exe pack"])],
        "component, not verifying": [wine, packer, windows_path(tree), windows_path(out["component, not verifying"])],
    }
    clean = remover(out)
    results = {name: [] for name in out}
    verify_times = []
    names = list(out)
    for r in range(rounds):
        for name in names[r % len(names):] + names[:r % len(names)]:
            clean(name)
            start = time.perf_counter()
            proc = subprocess.run(commands[name], capture_output=True, text=True)
            results[name].append(time.perf_counter() - start)
            if proc.returncode != 0:
                sys.exit("failed: %s\n%s" % (" ".join(commands[name]), proc.stderr))
            if name == "patchpacker.exe pack":
                verify_times.append(float(re.search(r"verifying ([0-9.]+) s", proc.stdout).group(1)))
    med = {name: statistics.median(v) for name, v in results.items()}
    paired_of = lambda name: statistics.median(results[name][r] / results["7zz.exe a"][r] for r in range(rounds))
    print("windows pack under wine: %.1f MB in %d files, %d rounds, the order turning each round, medians" % (
        total / 1e6, count, rounds))
    print("  patchpacker.exe pack      wall %.2f s  (verifying after the last item %.2f s)" % (
        med["patchpacker.exe pack"], statistics.median(verify_times)))
    print("  component, not verifying  wall %.2f s" % med["component, not verifying"])
    print("  7zz.exe a                 wall %.2f s" % med["7zz.exe a"])
    print("  without verification (component) / 7zz.exe a: %.3f (paired %.3f)" % (
        med["component, not verifying"] / med["7zz.exe a"], paired_of("component, not verifying")))
    print("  with verification (patchpacker.exe pack) / 7zz.exe a: %.3f (paired %.3f)" % (
        med["patchpacker.exe pack"] / med["7zz.exe a"], paired_of("patchpacker.exe pack")))
    print("  archive sizes: " + ", ".join("%s %d" % (name, os.path.getsize(out[name])) for name in names))
    for r in range(rounds):
        print("  round %d: " % (r + 1) + ", ".join("%s %.2f s" % (name, results[name][r]) for name in names))
    print("load after: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    shutil.rmtree(tree)


def window_jobs(build, megabytes, rounds, work):
    """Pairs per round: the window's job and the command line's pack, alternating within the pair."""
    load = lambda: subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()
    print("load before: " + load())
    tree = os.path.join(work, "compressed")
    subprocess.check_call([sys.executable, os.path.join(HERE, "make_tree.py"), tree, str(megabytes), "--compressed"])
    total, count = tree_size(tree)
    out = {name: os.path.join(work, name.replace(" ", "-") + ".z") for name in
           ("qt window", "patchpacker pack", "win32 window", "patchpacker.exe pack")}
    pairs = [("qt window", [os.path.join(build, "bench", "window_run"), "pack", tree, out["qt window"]],
              "patchpacker pack", "%s pack -q %s %s > /dev/null" % (os.path.join(build, "app", "patchpacker"), tree,
                                                                   out["patchpacker pack"]))]
    windows_build = os.environ.get("PATCHPACKER_WINDOWS_BUILD")
    if windows_build:
        wine = os.environ.get("WINE", "/usr/lib/wine/wine64")
        windows_path = lambda path: "Z:" + path.replace("/", "\\")
        pairs.append(("win32 window", [wine, os.path.join(windows_build, "tests", "winwindow", "window_run_win.exe"),
                                       windows_path(tree), windows_path(out["win32 window"])],
                      "patchpacker.exe pack", [wine, os.path.join(windows_build, "app", "patchpacker.exe"), "pack",
                                               "-q", windows_path(tree), windows_path(out["patchpacker.exe pack"])]))
    clean = remover(out)
    # Per contender and round: the process's wall time, and the job's own (the window prints it).
    walls = {name: [] for name in out}
    jobs = {name: [] for name in out}
    for r in range(rounds):
        for window, window_cmd, cli, cli_cmd in pairs:
            for name, cmd in ([(window, window_cmd), (cli, cli_cmd)] if r % 2 == 0 else
                              [(cli, cli_cmd), (window, window_cmd)]):
                clean(name)
                start = time.perf_counter()
                proc = subprocess.run(cmd, shell=isinstance(cmd, str), capture_output=True, text=True)
                wall = time.perf_counter() - start
                if proc.returncode != 0:
                    sys.exit("failed: %s\n%s" % (cmd, proc.stderr))
                job = wall
                for word in proc.stdout.split():
                    if word.startswith("seconds="):
                        job = float(word[len("seconds="):])
                walls[name].append(wall)
                jobs[name].append(job)
    print("window jobs: %.1f MB in %d files, %d rounds, each pair alternating, medians" % (total / 1e6, count, rounds))
    for window, _, cli, _ in pairs:
        if not walls[window]:
            continue
        median = statistics.median
        print("  %-21s job %.2f s, whole process %.2f s, archive %d B" % (
            window, median(jobs[window]), median(walls[window]), os.path.getsize(out[window])))
        print("  %-21s whole process %.2f s, archive %d B" % (cli, median(walls[cli]), os.path.getsize(out[cli])))
        print("  %s / %s: job %.3f (paired %.3f), whole process %.3f (paired %.3f)" % (
            window, cli, median(jobs[window]) / median(walls[cli]),
            median(jobs[window][r] / walls[cli][r] for r in range(rounds)),
            median(walls[window]) / median(walls[cli]), median(walls[window][r] / walls[cli][r] for r in range(rounds))))
        for r in range(rounds):
            print("    round %d: %s job %.2f s (process %.2f s), %s %.2f s" % (
                r + 1, window, jobs[window][r], walls[window][r], cli, walls[cli][r]))
    print("load after: " + load())
    shutil.rmtree(tree)


MANIFEST_HEADER = b'{"format": "patchpacker-manifest", "version": 1, "hash": "sha256", '


def write_manifest(path, size, shape):
    """A manifest of about size bytes: shape "entries" lists files (short paths, as many as fit),
    shape "values" lists none and carries an unused member of that many values."""
    chunk = 1000000
    with open(path, "wb") as f:
        f.write(MANIFEST_HEADER)
        if shape == "entries":
            f.write(b'"folders": [], "files": [\n')
            written, n = 0, 0
            while written < size:
                lines = []
                for _ in range(4096):
                    lines.append(b'{"path": "d%d/f%d", "size": %d, "modified": "2024-01-01T00:00:00.000000000Z", '
                                 b'"sha256": "%064x"}' % (n // 1000, n, n, n))
                    n += 1
                block = b",\n".join(lines)
                f.write((b",\n" if written else b"") + block)
                written += len(block)
            f.write(b"\n]}\n")
            return n
        f.write(b'"folders": [], "files": [], "other": [0')
        block = b",0" * (chunk // 2)
        for _ in range(max(1, size // chunk)):
            f.write(block)
        f.write(b"]}\n")
        return 0


def manifest_memory(build, largest, work):
    """Peak resident memory of diff reading a manifest, against the manifest's size."""
    program = os.path.join(build, "app", "patchpacker")
    empty = os.path.join(work, "empty")
    os.mkdir(empty)
    manifest = os.path.join(work, "m.json")
    print("diff <manifest> <empty folder>: peak resident memory (wait4's ru_maxrss) against the manifest's size")
    print("  %-8s %10s %10s %12s %10s %8s" % ("shape", "MB", "files", "peak MB", "peak/size", "status"))
    for shape in ("entries", "values"):
        megabytes = 2
        while megabytes <= largest:
            files = write_manifest(manifest, megabytes * 1000000, shape)
            size = os.path.getsize(manifest)
            start = time.perf_counter()
            proc = subprocess.Popen([program, "diff", manifest, empty], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            err = proc.stderr.read().decode(errors="replace")
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.perf_counter() - start
            code = os.waitstatus_to_exitcode(status)
            peak = usage.ru_maxrss * 1024
            print("  %-8s %10.1f %10d %12.1f %10.2f %8d   (%.1f s)%s" % (
                shape, size / 1e6, files, peak / 1e6, peak / size, code, wall,
                "" if code in (0, 1) and not err.startswith("terminate") else "  " + err.strip()[:80]))
            os.remove(manifest)
            megabytes *= 2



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
