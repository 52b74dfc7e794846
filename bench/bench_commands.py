"""Benchmarks of the command line against 7-Zip's and the tools it stands beside: pack and list,
manifests and packs since a release, reuse of a previous archive, signing, and the memory of
reading a manifest."""
import os
import shutil
import statistics
import subprocess
import time

from bench_common import SEVENZIP_PACK, alternate, many_items_archive, release_tree, remover, run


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
