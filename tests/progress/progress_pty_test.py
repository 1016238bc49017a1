#!/usr/bin/env python3
"""The option mode's progress line under a pseudo-terminal: count, total and name at once, and
once the run has gone on for a second (here: the tool is stopped for a while early on) the bytes
done and in all, percent, rate and time left; redrawn at most ten times a second; never when
standard error is a pipe, never with -q; inside one large entry the bytes move on."""
import argparse
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def run_on_terminal(arguments, cwd, pause):
    """Runs the tool with standard error on a pseudo-terminal; once its first progress line is
    read, stops it for `pause` seconds. Returns what the terminal got and the seconds taken."""
    leader, follower = pty.openpty()
    env = dict(os.environ, LC_ALL="C.UTF-8", LANG="", LC_MESSAGES="")
    started = time.monotonic()
    child = subprocess.Popen(arguments, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=follower, env=env)
    os.close(follower)
    got, paused = b"", False
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:
            break
        if not chunk:
            break
        got += chunk
        if not paused and b"\r(" in got:
            paused = True
            child.send_signal(signal.SIGSTOP)
            time.sleep(pause)
            child.send_signal(signal.SIGCONT)
    child.wait()
    os.close(leader)
    return child.returncode, got, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        tree = os.path.join(scratch, "tree")
        os.makedirs(tree)
        for i in range(3000):
            with open(os.path.join(tree, f"f{i:04}.bin"), "wb") as f:
                f.write(os.urandom(16384))
        archive = os.path.join(scratch, "a.dat")
        subprocess.run([args.tool, "-q", "-c", "--level=store", "-f", archive, tree], check=True)

        status, got, seconds = run_on_terminal(
            [args.tool, "-x", archive, "-C", "out", "-j", "1"], scratch, 1.5)
        lines = got.decode("utf-8", "replace").split("\r")
        drawn = [line for line in lines if line.startswith("(")]
        if status != 0:
            failures.append(f"-x on a terminal: status {status}")
        if not drawn or not re.match(r"\(\s*1/3000\) f0000\.bin", drawn[0]):
            failures.append(f"the first line is not count, total and name: {drawn[:1]!r}")
        detail = re.compile(r"\(\s*\d+/3000\) [\d.]+ (B|KiB|MiB)/46\.9 MiB \d+% [\d.]+ "
                            r"(B|KiB|MiB)/s \d+:\d\d f\d{4}\.bin")
        if not any(detail.match(line) for line in drawn):
            failures.append(f"no line with bytes, percent, rate and time left: {drawn[-3:]!r}")
        if not drawn[-1].startswith("(3000/3000)"):
            failures.append(f"the last line drawn is not the last item: {drawn[-1]!r}")
        # At most ten a second, give or take the first and the last.
        if len(drawn) > 10 * seconds + 3:
            failures.append(f"{len(drawn)} redraws in {seconds:.1f} s")

        # Inside one large entry the bytes move too: 200 MiB of zeros (a sparse file, stored as
        # copy codes) after a small entry; the run is stopped on the small one's line, so that
        # the large one is decoded after the first second.
        large = os.path.join(scratch, "large")
        os.makedirs(large)
        with open(os.path.join(large, "a.txt"), "wb") as f:
            f.write(b"small\n")
        with open(os.path.join(large, "big.bin"), "wb") as f:
            f.truncate(200 << 20)
        big = os.path.join(scratch, "big.dat")
        subprocess.run([args.tool, "-q", "-c", "-f", big, large], check=True)
        for command in (["-x", big, "-C", "bigout"], ["-t", big]):
            status, got, seconds = run_on_terminal(
                [args.tool, *command, "-j", "1"], scratch, 1.5)
            lines = got.decode("utf-8", "replace").split("\r")
            figures = {m.group(1) for m in (re.match(
                r"\(2/2\) ([\d.]+ (?:B|KiB|MiB))/200\.0 MiB \d+% .* big\.bin", line)
                for line in lines) if m}
            if status != 0 or len(figures) < 2:
                failures.append(f"{command[0]}: the bytes do not move inside one entry "
                                f"(status {status}): {lines[-4:]!r}")
            if len([line for line in lines if line.startswith("(")]) > 10 * seconds + 3:
                failures.append(f"{command[0]}: {len(lines)} redraws in {seconds:.1f} s")
        shutil.rmtree(os.path.join(scratch, "bigout"), ignore_errors=True)

        status, got, _ = run_on_terminal(
            [args.tool, "-q", "-x", archive, "-C", "quiet", "-j", "1"], scratch, 0)
        if status != 0 or got:
            failures.append(f"-q drew on the terminal: {got[:80]!r}")
        piped = subprocess.run([args.tool, "-x", archive, "-C", "piped"], cwd=scratch,
                               capture_output=True)
        if piped.returncode != 0 or piped.stderr:
            failures.append(f"a progress line in a pipe: {piped.stderr[:80]!r}")
    for failure in failures:
        print("FAILED:", failure)
    if failures:
        return 1
    print("progress: count and name at once, bytes, percent, rate and time left after a second")
    return 0


if __name__ == "__main__":
    sys.exit(main())
