#!/usr/bin/env python3
"""-l --json parsed back by Python's JSON parser and compared, field by field, with -l -v's table
and with -l --null's names, on the sample archive and on one packed from files whose names hold
a line break, bytes that are not code page 932, folders and Japanese text."""
import argparse
import json
import os
import subprocess
import sys
import tempfile

# Where -l -v's columns end (see listRow); the name begins two columns after the last.
COLUMNS = [("index", 10), ("size", 21), ("coded_size", 32), ("ratio", 40), ("offset", 51),
           ("checksum", 64), ("reserved1", 75), ("reserved2", 86)]
NAME_AT = 88


def run(tool, *arguments):
    env = dict(os.environ, LC_ALL="C.UTF-8", LANG="", LC_MESSAGES="")
    result = subprocess.run([tool, *arguments], capture_output=True, env=env)
    if result.returncode != 0:
        sys.exit(f"FAILED: {arguments}: status {result.returncode}: {result.stderr!r}")
    return result.stdout


def table(tool, archive):
    lines = run(tool, "-l", "-v", archive).decode("utf-8").split("\n")
    rows = []
    for line in lines[1:-2]:  # the heading, then the total and the last line break
        row, start = {}, 0
        for field, end in COLUMNS:
            row[field] = line[start:end].strip()
            start = end
        row["name"] = line[NAME_AT:]
        rows.append(row)
    return rows


def compare(tool, archive):
    objects = [json.loads(line) for line in run(tool, "-l", "--json", archive).splitlines()]
    rows = table(tool, archive)
    names = run(tool, "-l", "--null", archive).split(b"\0")
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(f"{archive}: {what}")

    check(len(objects) == len(rows) == len(names) - 1, "a different count of entries")
    for entry, row, raw in zip(objects, rows, names):
        where = f"entry {entry['index']}"
        check(str(entry["index"]) == row["index"], f"{where}: index")
        check(str(entry["size"]) == row["size"], f"{where}: size")
        coded = "-" if entry["coded_size"] is None else str(entry["coded_size"])
        check(coded == row["coded_size"], f"{where}: coded size {coded} against {row}")
        if entry["coded_size"] is not None and entry["size"] > 0:
            ratio = f"{entry['coded_size'] * 100 / entry['size']:.1f}%"
            check(abs(float(ratio[:-1]) - float(row["ratio"][:-1])) <= 0.05, f"{where}: ratio")
        check(str(entry["offset"]) == row["offset"], f"{where}: offset")
        check(f"{entry['checksum']:08x}" == row["checksum"], f"{where}: checksum")
        check(str(entry["reserved1"]) == row["reserved1"], f"{where}: reserved1")
        check(str(entry["reserved2"]) == row["reserved2"], f"{where}: reserved2")
        stored = bytes.fromhex(entry["name_hex"])
        if entry["name"] is None:
            check(stored == raw, f"{where}: --null gives {raw!r}, not the stored {stored!r}")
        else:
            check(stored.decode("cp932") == entry["name"], f"{where}: name against its bytes")
            # The JSON name is the stored one; -l -v and --null give the file's path, each
            # separator as the system writes it.
            shown = entry["name"].replace("\\", "/")
            check(raw == shown.encode("utf-8"), f"{where}: --null gives {raw!r}")
            if entry["name"].isprintable():
                check(row["name"] == shown, f"{where}: -l -v shows {row['name']!r}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--sample", required=True)
    args = parser.parse_args()
    failures = compare(args.tool, args.sample)
    with tempfile.TemporaryDirectory() as scratch:
        tree = os.path.join(scratch, "tree")
        os.makedirs(os.path.join(tree, "深い", "sub"))
        for name, data in [(b"line\nbreak.txt", b"x" * 100), (b"\x80raw", b"y"),
                           ("深い/sub/ソフト.txt".encode(), b"text " * 50), (b"empty", b"")]:
            with open(os.path.join(tree.encode(), name), "wb") as f:
                f.write(data)
        archive = os.path.join(scratch, "packed.dat")
        run(args.tool, "-q", "-c", "-f", archive, tree)
        objects = [json.loads(line) for line in run(args.tool, "-l", "--json", archive).splitlines()]
        stored = {bytes.fromhex(o["name_hex"]) for o in objects}
        if b"line\nbreak.txt" not in stored or b"\x80raw" not in stored:
            failures.append(f"packed names missing from the listing: {stored}")
        failures += compare(args.tool, archive)
    for failure in failures:
        print("FAILED:", failure)
    if failures:
        return 1
    print("json listing: every field agrees with -l -v and -l --null")
    return 0


if __name__ == "__main__":
    sys.exit(main())
