"""Benchmarks of the component and the Qt window against the 7-Zip command line: packing,
listing, gathering, verifying, overlapping verification with packing, the cost of size and count,
and how packing and listing scale."""
import json
import os
import shutil
import statistics
import subprocess
import sys

from bench_common import HERE, P7ZIP, SEVENZIP_PACK, alternate, many_items_archive, paired, release_tree, remover, small_files_tree, system_calls, tiny_files_tree, tree_size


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
