#!/usr/bin/env python3
"""Generates a deterministic patch-like folder: text, executables, incompressible data, many
small files, a few large ones.  make_tree.py <folder> <megabytes> [small-files] [--compressed]

With --compressed, a game's patch as it often is: about 300 files, most of the bytes game data that is
already compressed (.pak), some executables and scripts."""
import os
import random
import shutil
import sys


def words(rng, n):
    vocab = ["patch", "launcher", "version", "server", "update", "item", "skill", "map", "npc", "quest",
             "level", "guild", "market", "config", "texture", "sound", "effect", "monster", "drop", "rate"]
    return " ".join(rng.choice(vocab) + str(rng.randint(0, 999)) for _ in range(n))


def executables():
    """Real machine code from this system, to stand in for a patch's programs."""
    found = []
    for d in ("/usr/bin", "/usr/lib/x86_64-linux-gnu"):
        for name in sorted(os.listdir(d)):
            path = os.path.join(d, name)
            if os.path.isfile(path) and not os.path.islink(path) and 200_000 < os.path.getsize(path) < 4_000_000:
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        found.append(path)
    return found


def main():
    args = [a for a in sys.argv[1:] if a != "--compressed"]
    compressed = len(args) < len(sys.argv) - 1
    root, megabytes = args[0], float(args[1])
    small = int(args[2]) if len(args) > 2 else (210 if compressed else 2000)
    budget = int(megabytes * 1024 * 1024)
    rng = random.Random(20261212)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    share = ({"text": 0.07, "exe": 0.18, "random": 0.72} if compressed else
             {"text": 0.30, "exe": 0.35, "random": 0.25})
    pak_sizes = (150_000, 1_200_000) if compressed else (50_000, 800_000)
    # Text: scripts, configs, notes.
    used = 0
    i = 0
    while used < budget * share["text"]:
        d = os.path.join(root, "data", "text%02d" % (i % 12))
        os.makedirs(d, exist_ok=True)
        body = "\n".join(words(rng, 12) for _ in range(rng.randint(200, 4000))).encode()
        with open(os.path.join(d, "script%04d.txt" % i), "wb") as f:
            f.write(body)
        used += len(body)
        i += 1
    # Executables and libraries.
    exes = executables()
    used = 0
    i = 0
    while used < budget * share["exe"] and exes:
        src = exes[i % len(exes)]
        name = ("bin/module%03d.dll" if i % 3 else "bin/program%03d.exe") % i
        os.makedirs(os.path.join(root, "bin"), exist_ok=True)
        shutil.copyfile(src, os.path.join(root, name))
        used += os.path.getsize(src)
        i += 1
    # Incompressible: packed media, with a few large ones.
    used = 0
    i = 0
    os.makedirs(os.path.join(root, "media"), exist_ok=True)
    while used < budget * share["random"]:
        size = 6 * 1024 * 1024 if i < 2 else rng.randint(*pak_sizes)
        with open(os.path.join(root, "media", "pack%03d.pak" % i), "wb") as f:
            f.write(rng.randbytes(size))
        used += size
        i += 1
    # Many small files in a deeper tree, a few empty ones and an empty folder.
    for k in range(small):
        d = os.path.join(root, "ui", "skin%02d" % (k % 40), "part%d" % (k % 7))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "item%05d.cfg" % k), "wb") as f:
            f.write(words(rng, rng.randint(0, 300)).encode() if k % 50 else b"")
    os.makedirs(os.path.join(root, "logs", "empty"), exist_ok=True)


if __name__ == "__main__":
    main()
