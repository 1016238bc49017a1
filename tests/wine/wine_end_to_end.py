#!/usr/bin/env python3
"""End-to-end cases for datrepack.exe, run through Wine: the closing message (with the CRLF
line ends of the text-mode console stream), extraction and repacking of the golden archives
(tests/data/golden) and the sample archive, packing a tree and extracting it again, hostile
names refused, a target archive name that is a folder, closed standard handles, the option
mode's commands and exit statuses, and names: the archive's Shift-JIS names reach the disk as
the same Unicode names (UTF-8 on the Unix side) whatever the ANSI code page that LANG gives
Wine, an archive of clean names repacks byte for byte, names without a form on the other side
are reported, and the console, redirected, gets Shift-JIS bytes. Run once per locale. Prints
'N passed, N failed'; exits non-zero on any failure."""
import argparse
import json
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


def golden_archives(folder):
    """The golden table: (name, archive bytes, [(file name, bytes)] in bytewise order)."""
    cases = []
    for entry in sorted(os.listdir(folder)):
        if not entry.endswith(".dat"):
            continue
        name = entry[:-4]
        files = sorted((f, open(os.path.join(folder, name, f), "rb").read())
                       for f in os.listdir(os.path.join(folder, name)) if not f.startswith("."))
        cases.append((name, open(os.path.join(folder, entry), "rb").read(), files))
    return cases


def crlf(text):
    return text.replace(b"\n", b"\r\n")


def progress(i, n, name):
    return b"\b" * 40 + f"({i:3d}/{n:3d})".encode() + name + b" " * 10


def file_count(n):
    return "ファイル数:".encode("cp932") + str(n).encode() + b"\n"


def name_bad(shown):
    return "ファイル名NG(".encode("cp932") + shown + b")\n"


def escaped(text):
    """A name or path with no Shift-JIS form as the console shows it: every byte that is not
    printable ASCII as \\xNN."""
    return b"".join(bytes([b]) if 0x20 <= b < 0x7F else b"\\x%02X" % b for b in text)


class Bits:
    """Bits most significant first, as the archive's fields are."""
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def varint(self, value):
        width = 0 if value <= 0xFF else 1 if value <= 0xFFFF else 2 if value <= 0xFFFFFF else 3
        self.put(width, 2)
        self.put(value, 8 * (width + 1))

    def bytes(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def archive(entries):
    """The archive the tool writes for (name as stored, content) pairs, in their order."""
    data, rows = b"", []
    for name, content in entries:
        coded = Bits()
        for byte in content:
            coded.put(0x100 | byte, 9)  # a literal code
        coded = coded.bytes()
        rows.append((name, 13 + len(data), len(content), sum(coded)))
        data += coded
    table = Bits()
    for name, offset, size, checksum in rows:
        for value in (0, 0, checksum, offset, size):
            table.varint(value)
        for byte in name + b"\0":
            table.put(byte, 8)
    head = Bits()
    head.put(0x5A564B33, 32)
    head.varint(len(rows))
    head.varint(13 + len(data))
    head = head.bytes()
    return head + bytes(13 - len(head)) + data + table.bytes()


def read(path):
    """The bytes of the file at `path`; None when there is none."""
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def names_in(folder):
    """The names in `folder` as bytes, sorted; None when it is no folder."""
    folder = folder.encode() if isinstance(folder, str) else folder
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


def listing_order(name):
    """Where a name comes in a listing of the Windows file system (NTFS, and Wine): by its
    upper-cased UTF-16 form."""
    return name.upper().encode("utf-16-be")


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

    def run_option_mode(self, work, *arguments, locale="en_US.UTF-8", output=None):
        """Runs in option mode, in English; returns the status, standard output and error.
        Names beyond ASCII reach the Unix side only in a locale the system has. With `output`,
        standard output goes to that file instead of being captured."""
        env = dict(os.environ, WINEDEBUG="-all", LC_ALL=locale, LANG=locale)
        with open(output or os.devnull, "wb") as sink:
            result = subprocess.run([self.wine, os.path.join(work, "program", "datrepack.exe"), *arguments],
                                    cwd=work, stdin=subprocess.DEVNULL, env=env, timeout=300,
                                    stdout=sink if output else subprocess.PIPE,
                                    stderr=subprocess.PIPE)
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
    parser.add_argument("--golden", required=True, help="the folder of golden archives")
    args = parser.parse_args()
    r = Runner(args.exe, args.wine)

    work = r.fresh()
    status, out = r.run(work)
    r.check("no arguments: status 0", status == 0)
    r.check("no arguments: the closing message with CRLF", out == crlf(CLOSING))

    program = os.path.join(work, "program")
    for name, golden_bytes, files in golden_archives(args.golden):
        with open(os.path.join(program, name + ".dat"), "wb") as f:
            f.write(golden_bytes)
        status, out = r.run(work, name + ".dat")
        lines = b"".join(progress(i + 1, len(files), f.encode()) for i, (f, _) in enumerate(files))
        r.check(f"{name}: console", out == crlf(EXTRACT_START + lines + EXTRACT_DONE + file_count(len(files))
                                                + PACK_START + lines + WRITING_TABLE + PACK_DONE + CLOSING))
        r.check(f"{name}: files", sorted(os.listdir(os.path.join(program, name))) == [f for f, _ in files]
                and all(open(os.path.join(program, name, f), "rb").read() == c for f, c in files))
        r.check(f"{name}: repacked byte for byte",
                open(os.path.join(program, name + ".dat.dat"), "rb").read() == golden_bytes)

    shutil.copy(args.sample, os.path.join(program, "sample.dat"))
    r.run(work, "sample.dat")
    names = sorted(n for n in os.listdir(os.path.join(program, "sample")))
    r.check("sample archive extracts its files, ソフト.txt too",
            {"image.bin", "readme.txt", "script.txt", "ソフト.txt"} <= set(names))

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
    # Spaces before the extension leave a device name the device; CONIN$ and CONOUT$ are the
    # console's; no Windows name holds a wildcard, a redirection or a quote. ポ (83 7C), whose
    # second byte is '|', is a name as any.
    hostile = [b"..\\x", b"/x", b"C:x", b"a\\..\\..\\x", b"CON", b"nul.txt", b"COM1", b"lpt9.log",
               b"dot.", b"space ", b"NUL .txt", b"con  .log", b"CONIN$", b"conout$.txt", b"a?b.txt",
               b"a*b", b"a<b", b"a>b", b'a"b', b"a|b"]
    fine = [b"ok", "ポ.txt".encode("cp932")]
    rows = b""
    bits = []
    def put(value, count):
        for i in range(count - 1, -1, -1):
            bits.append((value >> i) & 1)
    def varint(v):
        c = 0 if v <= 0xFF else 1 if v <= 0xFFFF else 2 if v <= 0xFFFFFF else 3
        put(c, 2)
        put(v, 8 * (c + 1))
    for name in hostile + fine:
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
    varint(len(hostile) + len(fine))
    varint(15)
    while len(bits) < 104:
        bits.append(0)
    head = bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, 104, 8))
    with open(os.path.join(program, "hostile.dat"), "wb") as f:
        f.write(head + bytes([0xA8, 0x00]) + table)
    status, out = r.run(work, "hostile.dat")
    refused = "ファイル名NG".encode("cp932")
    r.check("hostile names refused", out.count(refused) == len(hostile))
    r.check("hostile names: only the fine ones extracted",
            sorted(os.listdir(os.path.join(program, "hostile"))) == ["ok", "ポ.txt"])
    r.check("hostile names: nothing outside", not os.path.exists(os.path.join(work, "x"))
            and not os.path.exists(os.path.join(program, "x")))

    # The target archive name is a folder.
    os.makedirs(os.path.join(program, "blocked.dat"))
    os.makedirs(os.path.join(work, "blocked"))
    with open(os.path.join(work, "blocked", "f.txt"), "wb") as f:
        f.write(b"f")
    status, out = r.run(work, os.path.join(work, "blocked"))
    r.check("target that is a folder", crlf("blocked.dat ファイル作成失敗\n".encode("cp932")) in out
            and PACK_DONE not in out.replace(b"\r\n", b"\n"))

    # Names. The same Unicode names on the disk in every locale, UTF-8 on the Unix side.
    clean = sorted(["readme.txt", "ソフト.txt", "表.txt", "日本語.txt"], key=listing_order)
    entries = [(n.encode("cp932"), f"content of {n}".encode()) for n in clean]
    original = archive(entries)
    with open(os.path.join(program, "names.dat"), "wb") as f:
        f.write(original)
    status, out = r.run(work, "names.dat")
    folder = os.path.join(program, "names").encode()
    r.check("Shift-JIS names: their UTF-8 names on the disk",
            names_in(folder) == sorted(n.encode() for n in clean))
    r.check("Shift-JIS names: their contents",
            all(read(os.path.join(folder, n.encode())) == c for n, (_, c) in zip(clean, entries)))
    r.check("Shift-JIS names: the archive repacked byte for byte",
            read(os.path.join(program, "names.dat.dat")) == original)
    lines = b"".join(progress(i + 1, 4, name) for i, (name, _) in enumerate(entries))
    r.check("Shift-JIS names: the redirected console gets Shift-JIS bytes",
            out == crlf(EXTRACT_START + lines + EXTRACT_DONE + file_count(4) + PACK_START + lines
                        + WRITING_TABLE + PACK_DONE + CLOSING))

    # The NEC and IBM codes take their Unicode form, as on a Japanese Windows; a name that is not
    # Shift-JIS, and one with a control character, which the system refuses, are refused.
    odd = [(b"\x87\x90.txt", b"n"), (b"\xEE\xEF.txt", b"i"), (b"a\x80.txt", b"x"),
           (b"a\x1B[2J.txt", b"e")]
    with open(os.path.join(program, "odd.dat"), "wb") as f:
        f.write(archive(odd))
    status, out = r.run(work, "odd.dat")
    r.check("NEC and IBM codes: their Unicode names",
            names_in(os.path.join(program, "odd")) == sorted(["≒.txt".encode(), "ⅰ.txt".encode()]))
    r.check("a name that is not Shift-JIS is refused", crlf(name_bad(b"a\x80.txt")) in out)
    r.check("a name with a control character is refused, shown escaped",
            crlf(name_bad(b"a\\x1B[2J.txt")) in out and b"\x1B" not in out)
    r.check("NEC and IBM codes: packed as the codes Windows prefers for ⅰ and ≒",
            read(os.path.join(program, "odd.dat.dat"))
            == archive([(b"\xFA\x40.txt", b"i"), (b"\x81\xE0.txt", b"n")]))

    # Files named in Unicode are packed under their Shift-JIS names; those without one are
    # reported with their paths and get no row.
    named = os.path.join(work, "named")
    os.makedirs(named)
    stored = sorted(["readme.txt", "ソフト.txt", "表.txt", "日本語.txt"], key=listing_order)
    for name in stored + ["한국어.txt", "café.txt"]:
        with open(os.path.join(named, name), "wb") as f:
            f.write(name.encode())
    windows_named = "Z:" + named.replace("/", "\\")
    status, out = r.run(work, windows_named)
    r.check("Unicode names: Shift-JIS rows",
            read(os.path.join(program, "named.dat"))
            == archive([(n.encode("cp932"), n.encode()) for n in stored]))
    r.check("Unicode names: six files found", crlf(file_count(6)) in out)
    for name in ["한국어.txt", "café.txt"]:
        r.check(f"no Shift-JIS form: {name} reported",
                crlf(name_bad(escaped((windows_named + "/" + name).encode()))) in out)

    # Entry names with folder parts: each lands in folders made inside the destination; a
    # folder part that stands as a file or a link is reported and left alone; nothing lands
    # outside. Both modes; the drag-and-drop repack holds every file under its bare name.
    folder_cases = [  # (name as stored, where it lands or None, what is reported)
        (b"a.txt", "a.txt", None),
        (b"sub\\b.txt", "sub/b.txt", None),
        (b"sub/c.txt", "sub/c.txt", None),
        (b"m\\n/d.txt", "m/n/d.txt", None),
        (b"p/q\\r\\e.txt", "p/q/r/e.txt", None),
        ("ソ\\f.txt".encode("cp932"), "ソ/f.txt", None),  # ソ ends in 0x5C
        (b"file\\g.txt", None, "file"),
        (b"link\\h.txt", None, "link"),
        (b"sub\\..\\..\\i.txt", None, "refused"),
        (b"e\\\\j.txt", "e/j.txt", None),
        (b"none\\", None, "no file name"),
    ]
    folder_archive = archive([(n, b"row %d" % i) for i, (n, _, _) in enumerate(folder_cases)])
    outside = os.path.join(work, "outside")
    os.makedirs(outside)
    with open(os.path.join(outside, "keep.txt"), "wb") as f:
        f.write(b"keep")

    def prepare(destination):
        os.makedirs(destination)
        with open(os.path.join(destination, "file"), "wb") as f:
            f.write(b"mine")
        os.symlink(outside, os.path.join(destination, "link"))

    def tree(root):
        found = set()
        for top, folders, files in os.walk(root):
            for name in folders + files:
                path = os.path.relpath(os.path.join(top, name), root)
                found.add(path + ("@" if os.path.islink(os.path.join(top, name)) else
                                  "/" if name in folders else ""))
        return found

    def check_landed(what, destination):
        expected = {"file", "link@"}
        for i, (name, lands, _) in enumerate(folder_cases):
            if lands is None:
                continue
            parts = lands.split("/")
            expected |= {"/".join(parts[:k]) + "/" for k in range(1, len(parts))}
            expected.add(lands)
            r.check(f"{what}: {lands} holds its row",
                    read(os.path.join(destination, lands)) == b"row %d" % i)
        r.check(f"{what}: the tree", tree(destination) == expected)
        r.check(f"{what}: the file in the way is left alone",
                read(os.path.join(destination, "file")) == b"mine")
        r.check(f"{what}: nothing outside", os.listdir(outside) == ["keep.txt"]
                and not os.path.exists(os.path.join(work, "i.txt")))

    with open(os.path.join(program, "folders.dat"), "wb") as f:
        f.write(folder_archive)
    prepare(os.path.join(program, "folders"))
    status, out = r.run(work, "folders.dat")
    extraction = EXTRACT_START
    for i, (name, _, reported) in enumerate(folder_cases):
        extraction += progress(i + 1, len(folder_cases), name)
        if reported == "refused":
            extraction += b"\n" + name_bad(name)
        elif reported:
            extraction += b"\n" + name + " ファイル作成失敗\n".encode("cp932")
    extraction += EXTRACT_DONE
    r.check("folder names, drag and drop: the console", out.startswith(crlf(extraction)))
    check_landed("folder names, drag and drop", os.path.join(program, "folders"))
    landed = sum(1 for _, lands, _ in folder_cases if lands)
    r.check("folder names, drag and drop: every file repacked",
            crlf(file_count(landed + 2)) in out and PACK_DONE in out.replace(b"\r\n", b"\n"))

    with open(os.path.join(work, "folders.dat"), "wb") as f:
        f.write(folder_archive)
    prepare(os.path.join(work, "out"))
    status, out, err = r.run_option_mode(work, "-x", "folders.dat", "-C", "out", locale="C.UTF-8")
    expected_err = b""
    for name, _, reported in folder_cases:
        shown = name.replace(b"/", b"\\")
        if reported == "refused":
            expected_err += b"datrepack: " + shown + b": name refused\n"
        elif reported == "file":
            expected_err += b"datrepack: cannot write '" + shown + b"': 'out\\file' is a file, not a folder\n"
        elif reported == "link":
            expected_err += b"datrepack: cannot write '" + shown + b"': 'out\\link' is a link, not followed\n"
        elif reported:
            expected_err += b"datrepack: cannot write '" + shown + b"': Invalid name\n"
    r.check("folder names, -x: status 1 and each failure on standard error",
            status == 1 and err.replace(b"\r\n", b"\n") == expected_err)
    check_landed("folder names, -x", os.path.join(work, "out"))

    # -x then -c gives back every name with '\\' for each separator; -u finds a row's file in
    # its folder, and gives what -c makes of the edited tree.
    game = [(b"a.txt", b"top"), ("graphics\\立ち絵\\ヒロイン.bmp".encode("cp932"), b"heroine"),
            (b"one\\x.txt", b"first x"), (b"two/deep\\x.txt", b"second x"),
            ("ソ\\z.txt".encode("cp932"), b"so")]
    with open(os.path.join(work, "game.dat"), "wb") as f:
        f.write(archive(game))
    r.run_option_mode(work, "-x", "game.dat", "-C", "game", locale="C.UTF-8")
    status, out, err = r.run_option_mode(work, "-c", "--level=store", "-f", "again.dat", "game",
                                         locale="C.UTF-8")
    status, listed, err = r.run_option_mode(work, "-l", "again.dat", locale="C.UTF-8")
    r.check("folder names: -x then -c gives back every name",
            sorted(listed.replace(b"\r\n", b"\n").split(b"\n")[:-1])
            == sorted(n.replace(b"/", b"\\") for n, _ in game))
    with open(os.path.join(work, "game", "two", "deep", "x.txt"), "wb") as f:
        f.write(b"second x, edited")
    status, out, err = r.run_option_mode(work, "-u", "--level=store", "-f", "again.dat", "game",
                                         locale="C.UTF-8")
    r.check("folder names: -u replaces the edited file in its folder", status == 0
            and out.replace(b"\r\n", b"\n") == b"kept: 4, replaced: 1, added: 0, damaged: 0\n")
    r.run_option_mode(work, "-c", "--level=store", "-f", "edited.dat", "game", locale="C.UTF-8")
    r.check("folder names: -u gives what -c makes of the edited tree",
            read(os.path.join(work, "again.dat")) == read(os.path.join(work, "edited.dat")))

    # Names in other letter case reach one file on Windows: -x reports the earlier row, the
    # file holds the later one, and -u with nothing edited gives the archive back.
    cased = archive([(b"Readme.txt", b"earlier"), (b"readme.txt", b"the later row")])
    with open(os.path.join(work, "cased.dat"), "wb") as f:
        f.write(cased)
    status, out, err = r.run_option_mode(work, "-x", "cased.dat", "-C", "cased")
    landed = names_in(os.path.join(work, "cased")) or []
    r.check("names in other case, -x: the earlier row reported, status 1", status == 1
            and err.replace(b"\r\n", b"\n") == b"datrepack: Readme.txt: replaced by the later "
            b"entry 'readme.txt', which reaches the same file\n")
    r.check("names in other case, -x: one file, with the later row",
            len(landed) == 1 and landed[0].lower() == b"readme.txt"
            and read(os.path.join(work, "cased", landed[0].decode())) == b"the later row")
    status, out, err = r.run_option_mode(work, "-u", "-f", "cased.dat", "cased")
    r.check("names in other case: -u with nothing edited gives the archive byte for byte",
            status == 0
            and out.replace(b"\r\n", b"\n") == b"kept: 2, replaced: 0, added: 0, damaged: 0\n"
            and read(os.path.join(work, "cased.dat")) == cased)

    # A folder deeper than MAX_PATH (260 characters), named in Japanese.
    deep = os.path.join(work, *(["フォルダ" + "x" * 46] * 6))
    os.makedirs(deep)
    shutil.copy(os.path.join(program, "names.dat"), os.path.join(deep, "deep.dat"))
    windows_deep = "Z:" + os.path.join(deep, "deep.dat").replace("/", "\\")
    r.run(work, windows_deep)
    r.check("beyond MAX_PATH: extracted",
            names_in(os.path.join(deep, "deep")) == sorted(n.encode() for n in clean))
    r.check("beyond MAX_PATH: packed again", read(os.path.join(program, "deep.dat.dat")) == original)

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
    golden = {name: golden_bytes for name, golden_bytes, _ in golden_archives(args.golden)}
    with open(os.path.join(work, "a.dat"), "wb") as f:
        f.write(golden["one_file"])
    with open(os.path.join(work, "two.dat"), "wb") as f:
        f.write(golden["two_files"])
    status, out, err = r.run_option_mode(work, "-t", "a.dat")
    r.check("-t: status 0 and the summary",
            status == 0 and out == crlf(b"a.dat: tested 1, damaged 0, checksum differs 0\n")
            and err == b"")
    status, out, err = r.run_option_mode(work, "-l", "-v", "two.dat")
    r.check("-l -v: the table", status == 0 and out == crlf(
        b"     index       size      coded   ratio     offset     checksum  reserved1  reserved2  name\n"
        b"         0          2          3  150.0%         13     000001f0          0          0  a\n"
        b"         1          0          0       -         16     00000000          0          0  b\n"
        b"entries: 2, bytes: 2, coded: 3 (150.0%)\n"))
    status, out, err = r.run_option_mode(work, "-l", "--json", "two.dat")
    r.check("-l --json: the rows, read back", status == 0 and [
        (o["name"], o["size"], o["coded_size"], o["offset"], o["checksum"])
        for o in map(json.loads, out.splitlines())] == [("a", 2, 3, 13, 0x1F0), ("b", 0, 0, 16, 0)])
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
    # -u in place: the open archive is replaced by the updated one, with only the changed
    # entry changed; with nothing changed it stays as it was.
    with open(os.path.join(work, "new", "x.bin"), "wb") as f:
        f.write(b"changed")
    before = open(os.path.join(work, "new.dat"), "rb").read()
    status, out, err = r.run_option_mode(work, "-u", "-f", "new.dat", "new")
    r.check("-u: status 0 and the summary", status == 0 and out == crlf(
        b"kept: 0, replaced: 1, added: 0, damaged: 0\n"))
    r.run_option_mode(work, "-x", "new.dat", "-C", "again")
    updated = open(os.path.join(work, "new.dat"), "rb").read()
    r.check("-u then -x: the changed file", updated != before and
            open(os.path.join(work, "again", "x.bin"), "rb").read() == b"changed")
    status, out, err = r.run_option_mode(work, "-u", "-f", "new.dat", "new")
    r.check("-u with nothing changed: the archive as it was", status == 0 and
            open(os.path.join(work, "new.dat"), "rb").read() == updated)
    r.check("-u: no temporary file left",
            not [n for n in os.listdir(work) if n.startswith(".datrepack-")])
    # Standard output that cannot be written: the system's own reason (never the C library's
    # error number read as another system error), said once, status 2. A character device that
    # is no console (/dev/full here, NUL on Windows) is no terminal: an archive may go there.
    if os.path.exists("/dev/full"):
        for arguments in (("-x", "-O", "new.dat"), ("-c", "-f", "-", "tree")):
            status, out, err = r.run_option_mode(work, *arguments, output="/dev/full")
            r.check(f"{' '.join(arguments)} into a full standard output: its reason, once",
                    status == 2 and err.replace(b"\r\n", b"\n") ==
                    b"datrepack: cannot write 'stdout': Disk full\n"
                    b"datrepack: free some space there and run the command again; no earlier file "
                    b"was replaced\n")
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
