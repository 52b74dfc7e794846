"""What the benchmarks share: running a command for its wall time, CPU time and peak memory,
running contenders alternately round by round, and the trees they pack."""
import os
import shutil
import statistics
import subprocess
import sys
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
