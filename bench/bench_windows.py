"""Benchmarks of the Windows program under wine: patchpacker.exe pack against 7-Zip's own Windows
console, and each window's whole job against the command line's pack."""
import os
import shutil
import statistics
import subprocess
import sys
import time

from bench_common import HERE, release_tree, remover, tree_size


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
