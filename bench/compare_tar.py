#!/usr/bin/env python3
"""Whole-process benchmark: datrepack against tar on the same trees.

Makes fixed-seed trees in a RAM-backed folder where there is one (/dev/shm): by default 1 GiB
in about 2,000 files of 4 KiB to 4 MiB (random and compressible content mixed), and 20,000
files of 1-8 KiB. Verifies a round trip first, then alternates, pair by pair:
  pack:    datrepack FOLDER           against  tar -cf
  extract: datrepack ARCHIVE          against  tar -xf, then tar -cf
(an archive argument is extracted and then packed again, so tar does both too). Prints the
median ratio with min-max per comparison, and each side's peak memory.
"""
import argparse
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def make_tree(root, total_bytes, count, low, high, seed):
    rng = random.Random(seed)
    os.makedirs(root)
    written = 0
    for i in range(count):
        size = rng.randint(low, high)
        if total_bytes and written + size > total_bytes:
            size = max(0, total_bytes - written)
        folder = os.path.join(root, f"d{i % 37:02d}", f"s{i % 5}")
        os.makedirs(folder, exist_ok=True)
        if rng.random() < 0.5:
            data = rng.randbytes(size)
        else:
            words = [rng.randbytes(rng.randint(2, 12)) for _ in range(64)]
            parts, n = [], 0
            while n < size:
                w = words[rng.randrange(64)]
                parts.append(w)
                n += len(w)
            data = b"".join(parts)[:size]
        with open(os.path.join(folder, f"f{i:05d}.bin"), "wb") as f:
            f.write(data)
        written += size


def make_tree_apart(root, total_bytes, count, low, high, seed):
    """Makes the tree in a process of its own, so that this process stays small: a child
    forked from it starts with its resident pages, which would count in the child's peak."""
    subprocess.run([sys.executable, __file__, "--make-tree", root, str(total_bytes), str(count),
                    str(low), str(high), str(seed)], check=True)


def timed(command, cwd):
    """Runs a command; returns (seconds, peak resident KiB of the child)."""
    start = time.perf_counter()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return seconds, max(after.ru_maxrss, before.ru_maxrss)


def peak_of(command, cwd):
    """Peak resident KiB of one run. GNU time forks the command from its own small process;
    a child forked from this one would start with this process's resident pages."""
    if os.path.exists("/usr/bin/time"):
        result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, check=True)
        return int(result.stderr.strip().splitlines()[-1])
    process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(process.pid, 0)
    return usage.ru_maxrss


def same_tree(a, b):
    """True iff folder b holds every file under a, by name, with the same bytes."""
    for folder, _, files in os.walk(a):
        for name in files:
            with open(os.path.join(folder, name), "rb") as x, open(os.path.join(b, name), "rb") as y:
                if x.read() != y.read():
                    return False
    return True


def compare(label, tree_name, work, tool, pairs, taskset):
    prog = os.path.join(work, "program")
    tree = os.path.join(work, tree_name)
    pin = ["taskset", "-c", "0"] if taskset else []
    # The round trip first.
    subprocess.run(pin + [os.path.join(prog, "datrepack"), tree], cwd=work,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    archive = os.path.join(work, "x.dat")
    shutil.move(os.path.join(prog, tree_name + ".dat"), archive)
    subprocess.run(pin + [os.path.join(prog, "datrepack"), archive], cwd=work,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    if not same_tree(tree, os.path.join(work, "x")):
        print(f"{label}: ROUND TRIP FAILED", file=sys.stderr)
        return False
    shutil.rmtree(os.path.join(work, "x"))
    pack, extract = [], []
    for _ in range(pairs):
        t_tool, _ = timed(pin + [os.path.join(prog, "datrepack"), tree], work)
        t_tar, _ = timed(pin + ["tar", "-cf", os.path.join(work, "t.tar"), "-C", work, tree_name], work)
        pack.append(t_tool / t_tar)
        os.makedirs(os.path.join(work, "tx"))
        t_tool, _ = timed(pin + [os.path.join(prog, "datrepack"), archive], work)
        t_x, _ = timed(pin + ["tar", "-xf", os.path.join(work, "t.tar"), "-C", os.path.join(work, "tx")], work)
        t_c, _ = timed(pin + ["tar", "-cf", os.path.join(work, "t2.tar"), "-C", os.path.join(work, "tx"), tree_name], work)
        extract.append(t_tool / (t_x + t_c))
        shutil.rmtree(os.path.join(work, "x"))
        shutil.rmtree(os.path.join(work, "tx"))
    mem_pack = peak_of(pin + [os.path.join(prog, "datrepack"), tree], work)
    mem_tar = peak_of(pin + ["tar", "-cf", os.path.join(work, "t.tar"), "-C", work, tree_name], work)
    mem_extract = peak_of(pin + [os.path.join(prog, "datrepack"), archive], work)
    shutil.rmtree(os.path.join(work, "x"))
    for name, ratios in (("pack", pack), ("extract+repack", extract)):
        print(f"{label:12} {name:15} median {statistics.median(ratios):5.2f} x tar "
              f"(min {min(ratios):.2f}, max {max(ratios):.2f}, {len(ratios)} pairs)")
    print(f"{label:12} peak memory     pack {mem_pack / 1024:.1f} MiB, extract+repack "
          f"{mem_extract / 1024:.1f} MiB, tar -cf {mem_tar / 1024:.1f} MiB")
    for leftover in ("t.tar", "t2.tar"):
        if os.path.exists(os.path.join(work, leftover)):
            os.remove(os.path.join(work, leftover))
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default="build/default/datrepack")
    parser.add_argument("--quick", action="store_true", help="a tiny run, for the tests")
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--one-core", action="store_true", help="pin both sides with taskset -c 0")
    parser.add_argument("--tree", choices=("both", "big", "small"), default="both",
                        help="which tree to compare")
    parser.add_argument("--make-tree", nargs=6, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.make_tree:
        root, *numbers = args.make_tree
        make_tree(root, *map(int, numbers))
        return 0
    base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    work = tempfile.mkdtemp(prefix="datrepack-bench-", dir=base)
    if not args.quick:
        room = os.statvfs(work)
        if room.f_bavail * room.f_frsize < 6 << 30:
            print("warning: less than 6 GiB free where the trees go; a RAM-backed folder short "
                  "of memory slows both sides and the ratios mean little", file=sys.stderr)
    try:
        os.makedirs(os.path.join(work, "program"))
        shutil.copy(args.tool, os.path.join(work, "program", "datrepack"))
        big, small = args.tree in ("both", "big"), args.tree in ("both", "small")
        if args.quick:
            if big:
                make_tree_apart(os.path.join(work, "big"), 2 << 20, 20, 4096, 200 << 10, 1)
            if small:
                make_tree_apart(os.path.join(work, "small"), 0, 50, 1024, 8192, 2)
            pairs = 1
        else:
            if big:
                make_tree_apart(os.path.join(work, "big"), 1 << 30, 2000, 4096, 4 << 20, 1)
            if small:
                make_tree_apart(os.path.join(work, "small"), 0, 20000, 1024, 8192, 2)
            pairs = args.pairs
        cores = 1 if args.one_core else len(os.sched_getaffinity(0))
        print(f"work folder {work}; {cores} processor(s) in use; pairs {pairs}")
        ok = True
        if big:
            ok = compare("1 GiB tree" if not args.quick else "big tree", "big", work, args.tool,
                         pairs, args.one_core) and ok
        if small:
            ok = compare("20k files" if not args.quick else "small tree", "small", work,
                         args.tool, pairs, args.one_core) and ok
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
