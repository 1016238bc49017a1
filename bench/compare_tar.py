#!/usr/bin/env python3
"""Whole-process benchmark: datrepack against tar on the same trees.

Makes fixed-seed trees in a RAM-backed folder where there is one (/dev/shm):
  big    1 GiB in 2,000 non-empty files of about 4 KiB to 4 MiB (sizes spread evenly on a log
         scale), half of them random bytes and half compressible text-like bytes
  small  20,000 files of 1-8 KiB
  many   100,000 files of 4 KiB
and, for --scaling, 1,000 and 10,000 files of 4 KiB beside the 100,000: the per-file cost of
each side at the three counts shows whether the cost per file stays flat as the tree grows.

Verifies a round trip first, then alternates, pair by pair:
  pack:    datrepack FOLDER           against  tar -cf
  extract: datrepack ARCHIVE          against  tar -xf, then tar -cf
(an archive argument is extracted and then packed again, so tar does both too). Every output
is removed before the run that writes it, so that no run pays for freeing the one before.
Prints the median ratio with min-max per comparison, the medians in seconds and per file, and
each side's peak memory (through GNU time).

--extra LABEL=COMMAND (repeatable) times one more command per tree in every pair, as a ratio
to that pair's tar -cf; COMMAND runs under sh with {tool} (the program), {tree} (the tree's
folder), {name} (its name), {archive} (the tool's archive of it), {work} (the work folder) and
{out} (a path of its own to write, removed before each run) replaced; write {{ and }} for
braces. For example: --extra 'gzip -1=tar -cf - -C {work} {name} | gzip -1 > {out}'.
{changed} is a folder made once per tree, outside the timing, when a command names it: every
file of the tree under its own name, as extracting {archive} gives them, with 1 % of them
(every hundredth) changed in a few bytes and grown by 16 (the rest are hard links). So an
update against a full pack of the same folder:
  --extra 'update={tool} -u -f {archive} -o {out} {changed}' \
  --extra 'create={tool} -c -f {out} {changed}' --ratio update:create
--ratio A:B (repeatable) prints the median over the pairs of extra A's time over extra B's.
What a command leaves at {out} is measured too, against the tree's bytes.
"""
import argparse
import json
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

KIB, MIB, GIB = 1 << 10, 1 << 20, 1 << 30

# name: (label, how many files and how their sizes are drawn), full size and for --quick.
TREES = {
    "big": ("1 GiB tree", {"count": 2000, "total": GIB, "low": 4 * KIB, "high": 4 * MIB}),
    "small": ("20k files", {"count": 20000, "low": 1 * KIB, "high": 8 * KIB}),
    "many": ("100k files", {"count": 100000, "low": 4 * KIB, "high": 4 * KIB}),
    "s1k": ("1k files", {"count": 1000, "low": 4 * KIB, "high": 4 * KIB}),
    "s10k": ("10k files", {"count": 10000, "low": 4 * KIB, "high": 4 * KIB}),
}
QUICK_TREES = {
    "big": ("big tree", {"count": 20, "total": 2 * MIB, "low": 4 * KIB, "high": 200 * KIB}),
    "small": ("small tree", {"count": 50, "low": 1 * KIB, "high": 8 * KIB}),
    "many": ("many files", {"count": 200, "low": 4 * KIB, "high": 4 * KIB}),
    "s1k": ("50 files", {"count": 50, "low": 4 * KIB, "high": 4 * KIB}),
    "s10k": ("100 files", {"count": 100, "low": 4 * KIB, "high": 4 * KIB}),
}
SCALING = ("s1k", "s10k", "many")
SEEDS = {"big": 1, "small": 2, "many": 3, "s1k": 4, "s10k": 5}  # a tree is the same in every run


def file_sizes(rng, count, low, high, total=None):
    """`count` sizes from `low` to `high`: all equal when those are; with `total`, spread
    evenly on a log scale and then scaled so that they add up to `total`; otherwise uniform."""
    if low == high:
        return [low] * count
    if total is None:
        return [rng.randint(low, high) for _ in range(count)]
    drawn = [math.exp(rng.uniform(math.log(low), math.log(high))) for _ in range(count)]
    scale = total / sum(drawn)
    sizes = [max(1, int(s * scale)) for s in drawn]
    sizes[sizes.index(max(sizes))] += total - sum(sizes)
    return sizes


def text_pool(rng, size):
    """Text-like bytes: words of 2-12 bytes drawn from a vocabulary that changes every MiB."""
    parts, length = [], 0
    while length < size:
        words = [rng.randbytes(rng.randint(2, 12)) for _ in range(256)]
        chunk = b"".join(rng.choices(words, k=MIB // 6))[:MIB]
        parts.append(chunk)
        length += len(chunk)
    return b"".join(parts)[:size]


def make_tree(root, layout, seed):
    rng = random.Random(seed)
    sizes = file_sizes(rng, layout["count"], layout["low"], layout["high"], layout.get("total"))
    pool = text_pool(rng, max(sizes) + 8 * MIB)
    os.makedirs(root)
    for i, size in enumerate(sizes):
        folder = os.path.join(root, f"d{i % 37:02d}", f"s{i % 5}")
        os.makedirs(folder, exist_ok=True)
        if rng.random() < 0.5:
            data = rng.randbytes(size)
        else:
            start = rng.randrange(len(pool) - size + 1)
            data = pool[start:start + size]
        with open(os.path.join(folder, f"f{i:06d}.bin"), "wb") as f:
            f.write(data)


def make_tree_apart(root, layout, seed):
    """Makes the tree in a process of its own, so that this process stays small: a child
    forked from it starts with its resident pages, which would count in the child's peak."""
    subprocess.run([sys.executable, __file__, "--make-tree", root, json.dumps(layout), str(seed)],
                   check=True)


def make_changed(tree, changed):
    """The folder of {changed}: the tree's files flat under their names, every hundredth of
    them (in bytewise path order) changed, the others hard links to the tree's."""
    os.makedirs(changed)
    paths = sorted(os.path.join(folder, name) for folder, _, names in os.walk(tree)
                   for name in names)
    for i, path in enumerate(paths):
        target = os.path.join(changed, os.path.basename(path))
        if i % 100:
            os.link(path, target)
            continue
        with open(path, "rb") as f:
            data = bytearray(f.read())
        for k in range(0, len(data), max(1, len(data) // 4)):
            data[k] ^= 0x5A
        with open(target, "wb") as f:
            f.write(bytes(data) + b"changed by bench")


def run(command, cwd):
    subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)


def timed(command, cwd):
    """Runs a command; returns its wall-clock seconds."""
    start = time.perf_counter()
    run(command, cwd)
    return time.perf_counter() - start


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


def remove(*paths):
    for path in paths:
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.remove(path)


def same_tree(a, b):
    """True iff folder b holds every file under a, by name, with the same bytes (the archive
    keeps no folders, and every name in these trees is distinct)."""
    for folder, _, files in os.walk(a):
        for name in files:
            with open(os.path.join(folder, name), "rb") as x:
                with open(os.path.join(b, name), "rb") as y:
                    if x.read() != y.read():
                        return False
    return True


def ratio_line(label, what, ratios, ours, theirs, theirs_name):
    print(f"{label:12} {what:15} median {statistics.median(ratios):5.2f} x {theirs_name} "
          f"(min {min(ratios):.2f}, max {max(ratios):.2f}, {len(ratios)} pairs); "
          f"{statistics.median(ours):.3f} s against {statistics.median(theirs):.3f} s")


def tree_bytes(root):
    return sum(os.path.getsize(os.path.join(folder, name))
               for folder, _, names in os.walk(root) for name in names)


def compare(name, label, count, work, pairs, pin, extras, versus):
    """Compares both sides on one tree. Returns (ok, medians in seconds by measurement)."""
    prog = os.path.join(work, "program")
    tool = os.path.join(prog, "datrepack")
    tree = os.path.join(work, name)
    packed = os.path.join(prog, name + ".dat")  # where packing `tree` puts its archive
    archive = os.path.join(work, "x.dat")
    extracted = os.path.join(work, "x")  # where extracting `archive` puts its files
    repacked = os.path.join(prog, "x.dat.dat")  # and where it packs them again
    tar, tx, t2 = (os.path.join(work, n) for n in ("t.tar", "tx", "t2.tar"))
    out = os.path.join(work, "extra.out")
    changed = os.path.join(work, "changed")
    fields = {"tool": tool, "tree": tree, "name": name, "archive": archive, "work": work,
              "out": out, "changed": changed}

    # The round trip first.
    run(pin + [tool, tree], work)
    shutil.move(packed, archive)
    run(pin + [tool, archive], work)
    if not same_tree(tree, extracted):
        print(f"{label}: ROUND TRIP FAILED", file=sys.stderr)
        return False, {}
    remove(extracted, repacked)
    remove(changed)
    if any("{changed}" in command for _, command in extras):
        make_changed(tree, changed)

    times = {k: [] for k in ("pack", "tar -cf", "extract+repack", "tar -xf + tar -cf")}
    extra_times = {extra_label: [] for extra_label, _ in extras}
    extra_sizes = {extra_label: [] for extra_label, _ in extras}
    pack, extract, tar_pack = [], [], []
    for _ in range(pairs):
        remove(packed, tar)
        t_tool = timed(pin + [tool, tree], work)
        t_tar = timed(pin + ["tar", "-cf", tar, "-C", work, name], work)
        remove(packed)
        times["pack"].append(t_tool)
        times["tar -cf"].append(t_tar)
        pack.append(t_tool / t_tar)
        tar_pack.append(t_tar)
        for extra_label, command in extras:
            remove(out)
            command_line = pin + ["sh", "-c", command.format(**fields)]
            extra_times[extra_label].append(timed(command_line, work))
            if os.path.exists(out):
                extra_sizes[extra_label].append(os.path.getsize(out))
            remove(out)
        remove(extracted, repacked)
        t_tool = timed(pin + [tool, archive], work)
        remove(extracted, repacked, tx, t2)
        os.makedirs(tx)
        t_x = timed(pin + ["tar", "-xf", tar, "-C", tx], work)
        t_c = timed(pin + ["tar", "-cf", t2, "-C", tx, name], work)
        remove(tx, t2)
        times["extract+repack"].append(t_tool)
        times["tar -xf + tar -cf"].append(t_x + t_c)
        extract.append(t_tool / (t_x + t_c))

    mem_pack = peak_of(pin + [tool, tree], work)
    remove(packed)
    mem_tar = peak_of(pin + ["tar", "-cf", tar, "-C", work, name], work)
    mem_extract = peak_of(pin + [tool, archive], work)
    remove(extracted, repacked, tar)

    ratio_line(label, "pack", pack, times["pack"], times["tar -cf"], "tar")
    ratio_line(label, "extract+repack", extract, times["extract+repack"],
               times["tar -xf + tar -cf"], "tar")
    per_file = {k: statistics.median(v) / count * 1e6 for k, v in times.items()}
    print(f"{label:12} per file        pack {per_file['pack']:.1f} us, tar -cf "
          f"{per_file['tar -cf']:.1f} us; extract+repack {per_file['extract+repack']:.1f} us, "
          f"tar -xf + tar -cf {per_file['tar -xf + tar -cf']:.1f} us ({count} files)")
    print(f"{label:12} peak memory     pack {mem_pack / 1024:.1f} MiB, extract+repack "
          f"{mem_extract / 1024:.1f} MiB, tar -cf {mem_tar / 1024:.1f} MiB")
    ok = True
    for extra_label, command in extras:
        try:
            remove(out)
            mem = peak_of(pin + ["sh", "-c", command.format(**fields)], work)
        except subprocess.CalledProcessError as error:
            print(f"{label:12} extra {extra_label}: exit status {error.returncode}",
                  file=sys.stderr)
            ok = False
            continue
        finally:
            remove(out)
        ratios = [t / base for t, base in zip(extra_times[extra_label], tar_pack)]
        ratio_line(label, extra_label, ratios, extra_times[extra_label], tar_pack, "tar -cf")
        sizes = extra_sizes[extra_label]
        size_text = ""
        if sizes:
            size = statistics.median(sizes)
            size_text = (f", output {size / MIB:.1f} MiB "
                         f"({100 * size / tree_bytes(tree):.1f} % of the files' bytes)")
        print(f"{label:12} {extra_label:15} peak memory {mem / 1024:.1f} MiB{size_text}")
    for top, bottom in versus:
        pairwise = [a / b for a, b in zip(extra_times[top], extra_times[bottom])]
        ratio_line(label, top, pairwise, extra_times[top], extra_times[bottom], bottom)
    remove(changed)
    return ok, per_file


def print_scaling(labels, counts, per_file):
    """The per-file medians of each measurement at each tree size, and the largest over the
    smallest: 1.00 is perfectly flat. Then what each file beyond the smaller tree's added,
    which leaves out the cost of starting the process and of anything else done once."""
    measured = ("pack", "tar -cf", "extract+repack", "tar -xf + tar -cf")
    print("per-file cost in us, 4 KiB files (medians)")
    print(f"  {'':20}" + "".join(f"{label:>12}" for label in labels) + f"{'max/min':>10}")
    for what in measured:
        costs = [per_file[label][what] for label in labels]
        print(f"  {what:20}" + "".join(f"{c:12.1f}" for c in costs) +
              f"{max(costs) / min(costs):10.2f}")
    steps = list(zip(labels, counts))
    print("  added per file:     " + "".join(
        f"{f'{a} to {b}':>24}" for (a, _), (b, _) in zip(steps, steps[1:])))
    for what in measured:
        added = [(per_file[b][what] * m - per_file[a][what] * n) / (m - n)
                 for (a, n), (b, m) in zip(steps, steps[1:])]
        print(f"  {what:20}" + "".join(f"{c:24.1f}" for c in added))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", default="build/default/datrepack")
    parser.add_argument("--quick", action="store_true", help="a tiny run, for the tests")
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--one-core", action="store_true",
                        help="pin both sides to one processor with taskset")
    parser.add_argument("--core", type=int, default=0, help="the processor for --one-core")
    parser.add_argument("--tree", default="all",
                        help="comma-separated: big, small, many, scaling (1k, 10k and 100k "
                             "files of 4 KiB), both (big and small) or all (the default)")
    parser.add_argument("--scaling", action="store_true", help="the same as --tree scaling")
    parser.add_argument("--extra", action="append", default=[], metavar="LABEL=COMMAND",
                        help="one more command to time on each tree (see the top of this file)")
    parser.add_argument("--ratio", action="append", default=[], metavar="A:B",
                        help="also the time of extra A over extra B, pair by pair")
    parser.add_argument("--make-tree", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.make_tree:
        root, layout, seed = args.make_tree
        make_tree(root, json.loads(layout), int(seed))
        return 0

    wanted = set()
    for part in ("scaling" if args.scaling else args.tree).split(","):
        expansion = {"all": ["big", "small", "many", "scaling"], "both": ["big", "small"]}
        if part not in ("big", "small", "many", "scaling", "all", "both"):
            parser.error(f"unknown tree {part!r}")
        wanted.update(expansion.get(part, [part]))
    scaling = "scaling" in wanted
    names = [n for n in ("big", "small", "s1k", "s10k", "many")
             if n in wanted or (scaling and n in SCALING)]
    extras = []
    for extra in args.extra:
        extra_label, sep, command = extra.partition("=")
        if not sep or not extra_label or not command:
            parser.error(f"--extra wants LABEL=COMMAND, not {extra!r}")
        extras.append((extra_label, command))
    versus = []
    labels = [extra_label for extra_label, _ in extras]
    for ratio in args.ratio:
        top, sep, bottom = ratio.partition(":")
        if not sep or top not in labels or bottom not in labels:
            parser.error(f"--ratio wants A:B, two labels of --extra, not {ratio!r}")
        versus.append((top, bottom))
    pairs = 1 if args.quick else args.pairs
    if not args.quick and pairs < 7:
        print("warning: fewer than 7 pairs; the medians mean little", file=sys.stderr)

    base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    work = tempfile.mkdtemp(prefix="datrepack-bench-", dir=base)
    if not args.quick:
        room = os.statvfs(work)
        if room.f_bavail * room.f_frsize < 6 * GIB:
            print("warning: less than 6 GiB free where the trees go; a RAM-backed folder short "
                  "of memory slows both sides and the ratios mean little", file=sys.stderr)
    if not os.path.exists("/usr/bin/time"):
        print("warning: no GNU time (/usr/bin/time); peak memory is read from wait4 and includes "
              "what the child inherits from this process", file=sys.stderr)
    try:
        os.makedirs(os.path.join(work, "program"))
        shutil.copy(args.tool, os.path.join(work, "program", "datrepack"))
        trees = QUICK_TREES if args.quick else TREES
        pin = ["taskset", "-c", str(args.core)] if args.one_core else []
        cores = 1 if args.one_core else len(os.sched_getaffinity(0))
        print(f"work folder {work}; {cores} processor(s) in use; pairs {pairs}")
        ok, per_file = True, {}
        for name in names:
            label, layout = trees[name]
            tree = os.path.join(work, name)
            make_tree_apart(tree, layout, SEEDS[name])
            done, per_file[label] = compare(name, label, layout["count"], work, pairs, pin, extras,
                                              versus)
            ok = done and ok
            shutil.rmtree(tree)  # room for the next tree
        if scaling and ok:
            print_scaling([trees[n][0] for n in SCALING], [trees[n][1]["count"] for n in SCALING],
                          per_file)
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
