#!/usr/bin/env python3
"""Runs the commands of the README, so that none of them can rot.

Every ```sh block in the README carries a marker on the line before it saying who runs it:

    <!-- run: PHASE -->

  setup        .ci/run, from the repository's root: the packages to install
  build        .ci/run, from the repository's root: the workflows
  test         .ci/run runs its one line itself, as the README's test command; here it is only
               checked to be exactly `cmake --workflow --preset test`
  installed    .ci/run, in build/packages/ once the packages are built: installing the .deb
  quick        .ci/run, from the repository's root, each line with --quick added: the
               benchmarks, whose full runs take minutes and need gigabytes of RAM disk
  scratch      ctest (readme.examples), in a fresh scratch folder that holds data.dat (a copy
               of the sample archive), with the built datrepack first on PATH
  option-mode  as scratch, but skipped until OPTION_MODE below is True

A block without a marker, or a marker naming no phase above, fails every run: a command that
nobody runs would rot unseen. Each block runs in bash with -e and pipefail; a leading "sudo " is
dropped when already root. Standard input is /dev/null, so nothing can wait for a keypress.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The Scripting examples use the option mode (datrepack -l/-t/-x/-c). Set this to True once the
# tool has it, and readme.examples runs them too.
OPTION_MODE = True

PHASES = ("setup", "build", "test", "installed", "quick", "scratch", "option-mode")
TEST_COMMAND = "cmake --workflow --preset test"
MARKER = re.compile(r"^<!--\s*run:\s*(\S+)\s*-->\s*$")
FENCE = re.compile(r"^(`{3,}|~{3,})\s*(\S*)")


class Block:
    def __init__(self, phase, line, text):
        self.phase, self.line, self.text = phase, line, text


def parse(readme):
    """Returns the README's marked blocks and a list of problems with its markers."""
    blocks, problems = [], []
    lines = open(readme, encoding="utf-8").read().split("\n")
    phase, fence, body, start = None, None, [], 0
    for number, line in enumerate(lines, 1):
        if fence is not None:
            if line.startswith(fence):
                if language in ("sh", "bash", "shell"):
                    if phase is None:
                        problems.append(f"{readme}:{start}: a sh block without a run marker")
                    else:
                        blocks.append(Block(phase, start, "\n".join(body) + "\n"))
                elif phase is not None:
                    problems.append(f"{readme}:{start}: a run marker on a {language or 'bare'} block")
                fence, phase = None, None
            else:
                body.append(line)
            continue
        opening = FENCE.match(line)
        if opening:
            fence, language, body, start = opening.group(1), opening.group(2), [], number
            continue
        marker = MARKER.match(line)
        if phase is not None and line.strip():
            problems.append(f"{readme}:{number - 1}: a run marker not right before a block")
            phase = None
        if marker:
            phase = marker.group(1)
            if phase not in PHASES:
                problems.append(f"{readme}:{number}: unknown phase {phase!r}")
    if fence is not None:
        problems.append(f"{readme}:{start}: a block that is never closed")
    return blocks, problems


def script_for(block):
    text = block.text
    if os.geteuid() == 0:
        text = re.sub(r"(?m)^(\s*)sudo\s+", r"\1", text)
    if block.phase == "setup":
        # CI has no one to answer apt's questions, and installs what is missing, never an upgrade
        # of what the machine already has.
        text = re.sub(r"(?m)^(\s*)apt-get install ", r"\1apt-get install -y --no-upgrade ", text)
    if block.phase == "quick":
        text = "\n".join(line + " --quick" if line.strip() and not line.lstrip().startswith("#")
                         else line for line in text.split("\n"))
    return "set -e -o pipefail\n" + text


def run(block, folder, env):
    print(f"== README line {block.line} ({block.phase}), in {folder}:", flush=True)
    print(block.text.rstrip("\n"), flush=True)
    result = subprocess.run(["bash", "-c", script_for(block)], cwd=folder, env=env,
                            stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        print(f"FAILED: README line {block.line}: status {result.returncode}", flush=True)
    return result.returncode == 0


def scratch_folder(tool, sample):
    """A fresh folder with data.dat, and the tool in bin/ of its own: drag-and-drop mode writes
    its new archives beside the executable, which must not be the build folder."""
    folder = tempfile.mkdtemp(prefix="datrepack-readme-")
    os.makedirs(os.path.join(folder, "bin"))
    shutil.copy(tool, os.path.join(folder, "bin", "datrepack"))
    shutil.copy(sample, os.path.join(folder, "data.dat"))
    return folder


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", default=os.path.join(root, "README.md"))
    parser.add_argument("--phase", action="append", default=[], choices=PHASES,
                        help="run the blocks of this phase (repeatable); none: only check")
    parser.add_argument("--tool", help="the datrepack to run the scratch blocks with")
    parser.add_argument("--sample", default=os.path.join(root, "examples", "sample.dat"))
    parser.add_argument("--require-workflow", action="append", default=[],
                        help="fail unless a build or test block runs cmake --workflow --preset NAME")
    args = parser.parse_args()

    blocks, problems = parse(args.readme)
    built = " ".join(b.text for b in blocks if b.phase in ("build", "test"))
    tests = [b.text.strip() for b in blocks if b.phase == "test"]
    if tests != [TEST_COMMAND]:
        problems.append(f"{args.readme}: the test block must be one block of one line, {TEST_COMMAND}")
    for name in args.require_workflow:
        if not re.search(rf"cmake --workflow --preset {re.escape(name)}(\s|$)", built):
            problems.append(f"{args.readme}: no build block runs the {name} workflow")
    for problem in problems:
        print(problem)
    if problems:
        return 1

    failed = skipped = ran = 0
    for block in blocks:
        if block.phase not in args.phase:
            continue
        if block.phase == "option-mode" and not OPTION_MODE:
            skipped += 1
            continue
        env = dict(os.environ)
        if block.phase in ("scratch", "option-mode"):
            if not args.tool:
                parser.error("scratch blocks need --tool")
            folder = scratch_folder(args.tool, args.sample)
            env["PATH"] = os.path.join(folder, "bin") + os.pathsep + env.get("PATH", "")
        elif block.phase == "installed":
            folder = os.path.join(root, "build", "packages")
        else:
            folder = root
        ran += 1
        if not run(block, folder, env):
            failed += 1
        if block.phase in ("scratch", "option-mode"):
            shutil.rmtree(folder, ignore_errors=True)
    print(f"README: {ran} blocks run, {failed} failed, {skipped} option-mode blocks skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
