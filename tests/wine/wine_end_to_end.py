#!/usr/bin/env python3
"""End-to-end cases for datrepack.exe, run through Wine: the closing message (with the CRLF
line ends of the text-mode console stream), extraction of the worked and sample archives,
packing a tree and extracting it again, hostile names refused, a target archive name that
is a folder, and the option mode's commands and exit statuses. Prints 'N passed, N failed'; exits non-zero on any failure.

Names in Shift-JIS are left to the POSIX suite: Wine maps the 8-bit file-system calls through
its own code page (not 932 here), so such a name cannot reach the disk unchanged."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

CLOSING = "全ての処理が終了しました\nEnterを押すと終了します\n".encode("cp932")
EXTRACT_START = "NorvelSekkara用datファイルの展開を開始します\n".encode("cp932")
EXTRACT_DONE = "\n展開を完了しました\n".encode("cp932")
PACK_START = "Sekkara用datファイルの作成を開始します\n".encode("cp932")
WRITING_TABLE = "\n格納ファイル情報を書き込み中\n".encode("cp932")
PACK_DONE = "datファイルを作成しました\n".encode("cp932")
ONE_FILE = bytes.fromhex("5A564B33 0040F000 00000000 00A08000 00040480 0D00584B 9D1E1D00 00")
TWO_FILES = bytes.fromhex("5A564B33 00810000 00000000 00A0D080 00000407 C00D0098 40000000"
                          " 00040006 2000")


def crlf(text):
    return text.replace(b"\n", b"\r\n")


def progress(i, n, name):
    return b"\b" * 40 + f"({i:3d}/{n:3d})".encode() + name + b" " * 10


def file_count(n):
    return "ファイル数:".encode("cp932") + str(n).encode() + b"\n"


class Runner:
    def __init__(self, exe, wine):
        self.exe, self.wine = exe, wine
        self.passed, self.failed = 0, 0

    def fresh(self):
        work = tempfile.mkdtemp(prefix="datrepack-wine-")
        os.makedirs(os.path.join(work, "program"))
        shutil.copy(self.exe, os.path.join(work, "program", "datrepack.exe"))
        return work

    def run(self, work, *arguments):
        env = dict(os.environ, WINEDEBUG="-all")
        result = subprocess.run([self.wine, os.path.join(work, "program", "datrepack.exe"), *arguments],
                                cwd=work, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                                timeout=300)
        return result.returncode, result.stdout

    def run_option_mode(self, work, *arguments):
        """Runs in option mode, in English; returns the status, standard output and error."""
        env = dict(os.environ, WINEDEBUG="-all", LC_ALL="en_US.UTF-8", LANG="en_US.UTF-8")
        result = subprocess.run([self.wine, os.path.join(work, "program", "datrepack.exe"), *arguments],
                                cwd=work, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                                timeout=300)
        return result.returncode, result.stdout, result.stderr

    def run_closed(self, work, closed, *arguments):
        """Runs with the standard descriptors in `closed` closed; returns the exit status."""
        env = dict(os.environ, WINEDEBUG="-all")
        def close():
            for fd in closed:
                os.close(fd)
        result = subprocess.run([self.wine, os.path.join(work, "program", "datrepack.exe"), *arguments],
                                cwd=work, preexec_fn=close, env=env, timeout=300)
        return result.returncode

    def check(self, what, condition):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAILED: {what}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine", default=shutil.which("wine64") or shutil.which("wine") or "wine")
    parser.add_argument("--sample", required=True)
    args = parser.parse_args()
    r = Runner(args.exe, args.wine)

    work = r.fresh()
    status, out = r.run(work)
    r.check("no arguments: status 0", status == 0)
    r.check("no arguments: the closing message with CRLF", out == crlf(CLOSING))

    program = os.path.join(work, "program")
    with open(os.path.join(program, "a.dat"), "wb") as f:
        f.write(ONE_FILE)
    status, out = r.run(work, "a.dat")
    r.check("one-file archive: console", out == crlf(EXTRACT_START + progress(1, 1, b"a.txt") + EXTRACT_DONE
                                                    + file_count(1) + PACK_START + progress(1, 1, b"a.txt")
                                                    + WRITING_TABLE + PACK_DONE + CLOSING))
    r.check("one-file archive: a.txt", open(os.path.join(program, "a", "a.txt"), "rb").read() == b"A")
    r.check("one-file archive: repacked byte for byte",
            open(os.path.join(program, "a.dat.dat"), "rb").read() == ONE_FILE)

    with open(os.path.join(program, "two.dat"), "wb") as f:
        f.write(TWO_FILES)
    r.run(work, "two.dat")
    r.check("two-file archive", open(os.path.join(program, "two", "a"), "rb").read() == b"AB"
            and os.path.getsize(os.path.join(program, "two", "b")) == 0)

    shutil.copy(args.sample, os.path.join(program, "sample.dat"))
    r.run(work, "sample.dat")
    names = sorted(n for n in os.listdir(os.path.join(program, "sample")))
    r.check("sample archive extracts its ASCII-named files",
            {"image.bin", "readme.txt", "script.txt"} <= set(names))

    # Pack a tree, then extract the archive elsewhere and compare.
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "sub"))
    files = {"x.bin": bytes(range(256)) * 40, "sub/y.txt": b"hello\r\nworld\n", "empty": b""}
    for name, content in files.items():
        with open(os.path.join(tree, name), "wb") as f:
            f.write(content)
    r.run(work, "Z:" + tree.replace("/", "\\"))
    r.check("packing a tree writes tree.dat", os.path.exists(os.path.join(program, "tree.dat")))
    shutil.move(os.path.join(program, "tree.dat"), os.path.join(work, "copy.dat"))
    r.run(work, os.path.join(work, "copy.dat"))
    for name, content in files.items():
        base = name.split("/")[-1]
        path = os.path.join(work, "copy", base)
        r.check(f"round trip: {base}", os.path.exists(path) and open(path, "rb").read() == content)

    # Hostile names, and the device names Windows reserves.
    hostile = [b"..\\x", b"/x", b"C:x", b"a\\..\\..\\x", b"CON", b"nul.txt", b"COM1", b"lpt9.log",
               b"dot.", b"space "]
    rows = b""
    bits = []
    def put(value, count):
        for i in range(count - 1, -1, -1):
            bits.append((value >> i) & 1)
    def varint(v):
        c = 0 if v <= 0xFF else 1 if v <= 0xFFFF else 2 if v <= 0xFFFFFF else 3
        put(c, 2)
        put(v, 8 * (c + 1))
    for name in hostile + [b"ok"]:
        for v in (0, 0, 0x1A0, 13, 1):  # the literal code for 'P' at offset 13
            varint(v)
        for byte in name + b"\0":
            put(byte, 8)
    while len(bits) % 8:
        bits.append(0)
    table = bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
    header = []
    bits = []
    put(0x5A564B33, 32)
    varint(len(hostile) + 1)
    varint(15)
    while len(bits) < 104:
        bits.append(0)
    head = bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, 104, 8))
    with open(os.path.join(program, "hostile.dat"), "wb") as f:
        f.write(head + bytes([0xA8, 0x00]) + table)
    status, out = r.run(work, "hostile.dat")
    refused = "ファイル名NG".encode("cp932")
    r.check("hostile names refused", out.count(refused) == len(hostile))
    r.check("hostile names: only ok extracted", os.listdir(os.path.join(program, "hostile")) == ["ok"])
    r.check("hostile names: nothing outside", not os.path.exists(os.path.join(work, "x"))
            and not os.path.exists(os.path.join(program, "x")))

    # The target archive name is a folder.
    os.makedirs(os.path.join(program, "blocked.dat"))
    os.makedirs(os.path.join(work, "blocked"))
    status, out = r.run(work, os.path.join(work, "blocked"))
    r.check("target that is a folder", crlf("blocked.dat ファイル作成失敗\n".encode("cp932")) in out
            and PACK_DONE not in out.replace(b"\r\n", b"\n"))

    # Standard handles closed: the run ends, and the archive being packed gets none of the
    # console text (enough progress lines to fill the console's buffer). Not 0 and 1 together:
    # Wine then puts its own server connection on the lowest free Unix descriptors and hands it
    # to the program as its standard output, which no Windows program meets (the process is
    # ended with "Protocol error", with or without datrepack's own measures).
    many = os.path.join(work, "many")
    os.makedirs(many)
    for i in range(300):
        with open(os.path.join(many, f"f{i:03d}.txt"), "wb") as f:
            f.write(b"a" * (100 + i))
    r.run(work, many)
    r.run(work, "many.dat")
    repacked = open(os.path.join(program, "many.dat.dat"), "rb").read()
    for closed in ([0], [1], [2], [0, 2], [1, 2]):
        shutil.rmtree(os.path.join(program, "many"))
        os.remove(os.path.join(program, "many.dat.dat"))
        status = r.run_closed(work, closed, "many.dat")
        r.check(f"closed {closed}: status 0", status == 0)
        path = os.path.join(program, "many.dat.dat")
        r.check(f"closed {closed}: the archive is whole",
                os.path.exists(path) and open(path, "rb").read() == repacked)

    shutil.rmtree(work, ignore_errors=True)

    # Option mode: paths from the current folder, results on standard output, the exit status,
    # and nothing written beside the executable.
    work = r.fresh()
    with open(os.path.join(work, "a.dat"), "wb") as f:
        f.write(ONE_FILE)
    with open(os.path.join(work, "two.dat"), "wb") as f:
        f.write(TWO_FILES)
    status, out, err = r.run_option_mode(work, "-t", "a.dat")
    r.check("-t: status 0 and the summary",
            status == 0 and out == crlf(b"a.dat: tested 1, damaged 0, checksum differs 0\n")
            and err == b"")
    status, out, err = r.run_option_mode(work, "-l", "-v", "two.dat")
    r.check("-l -v: the table", status == 0 and out == crlf(
        b"     index       size     offset     checksum  reserved1  reserved2  name\n"
        b"         0          2         13     000001f0          0          0  a\n"
        b"         1          0         16     00000000          0          0  b\n"
        b"entries: 2, bytes: 2\n"))
    status, out, err = r.run_option_mode(work, "-x", "a.dat", "-C", "out")
    r.check("-x -C: into the folder given", status == 0
            and open(os.path.join(work, "out", "a.txt"), "rb").read() == b"A")
    tree = os.path.join(work, "tree")
    os.makedirs(tree)
    with open(os.path.join(tree, "x.bin"), "wb") as f:
        f.write(bytes(range(256)))
    status, out, err = r.run_option_mode(work, "-c", "-f", "new.dat", "tree")
    r.check("-c -f: the archive where -f says", status == 0
            and os.path.exists(os.path.join(work, "new.dat")))
    r.run_option_mode(work, "-x", "new.dat")
    r.check("-c then -x: round trip",
            open(os.path.join(work, "new", "x.bin"), "rb").read() == bytes(range(256)))
    status, out, err = r.run_option_mode(work, "-t", "missing.dat")
    r.check("-t of a missing archive: status 2, a message on standard error",
            status == 2 and out == b"" and b"missing.dat" in err)
    status, out, err = r.run_option_mode(work, "--bogus")
    r.check("a usage error: status 2", status == 2 and b"--help" in err)
    r.check("option mode: nothing beside the executable",
            os.listdir(os.path.join(work, "program")) == ["datrepack.exe"])

    shutil.rmtree(work, ignore_errors=True)
    print(f"{r.passed} passed, {r.failed} failed")
    return 1 if r.failed else 0


if __name__ == "__main__":
    sys.exit(main())
