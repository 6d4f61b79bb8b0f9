#!/usr/bin/env python3
"""Runs clang-tidy (the checks of .clang-tidy) over every product source of a
build tree, with the build's own compile commands, and fails on any finding.

    tests/lint/run-clang-tidy.py BUILD [--jobs N] [--clang-tidy PATH] [FILE_PART...]

The Linux build's sources come from BUILD/compile_commands.json; the Windows
layer's from BUILD/windows/compile_commands.json (the Windows build made in
the Linux build tree), checked as mingw-w64 compiles it: for the Windows
target, with mingw-w64's own C++ library and Windows headers. FILE_PART
limits the run to the sources whose path holds one of them.

A source found clean is not checked again while nothing clang-tidy reads
for it changes: its text as the compiler's preprocessor gives it with the
comments kept (so every header it includes and every NOLINT), its compile
command, the .clang-tidy files and clang-tidy's version. The record of
those is kept in BUILD/tests/lint/clean/; --all checks every source anew.
"""
import argparse
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

# The product's sources, by build; tests, benchmarks and generated files
# are not checked.
LINUX_DIRS = ("metering/", "face/", "meter/", "platform/linux/", "tools/")
WINDOWS_DIRS = ("platform/windows/",)

DIAGNOSTIC = re.compile(r"^\S+:\d+:\d+: (warning|error): ")


def product_sources(database, source_dir, dirs):
    """The product sources of a compile database, each with its entry."""
    with open(database) as f:
        entries = json.load(f)
    sources = {}
    for entry in entries:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        relative = os.path.relpath(path, source_dir)
        if relative.startswith(dirs) and path not in sources:
            sources[path] = entry
    return sources


def preprocessed(entry):
    """The source as its compiler's preprocessor gives it, comments kept, or
    None when that fails."""
    command = entry.get("arguments") or shlex.split(entry["command"])
    arguments = []
    skip = False
    for argument in command:
        if skip:
            skip = False
        elif argument == "-o":
            skip = True
        elif argument != "-c":
            arguments.append(argument)
    result = subprocess.run(arguments + ["-E", "-C"], cwd=entry["directory"], capture_output=True)
    return result.stdout if result.returncode == 0 else None


def mingw_arguments(database):
    """The arguments that make clang parse a source as mingw-w64's g++ does:
    its target, and its system headers in its order, minus GCC's own
    intrinsics headers (clang brings its own)."""
    with open(database) as f:
        entries = json.load(f)
    command = entries[0].get("command") or " ".join(entries[0]["arguments"])
    compiler = command.split()[0]
    triple = os.path.basename(compiler).split("-g++")[0]
    probe = subprocess.run([compiler, "-xc++", "-E", "-v", os.devnull], capture_output=True, text=True, check=True)
    lines = probe.stderr.splitlines()
    start = lines.index("#include <...> search starts here:") + 1
    end = lines.index("End of search list.")
    arguments = ["--target=" + triple, "-nostdinc++", "-nostdlibinc"]
    for line in lines[start:end]:
        directory = os.path.normpath(line.strip())
        if re.search(r"/lib/gcc/[^/]+/[^/]+/include(-fixed)?$", directory):
            continue
        arguments.append("-isystem" + directory)
    return ["--extra-arg=" + a for a in arguments]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--clang-tidy", default="clang-tidy")
    parser.add_argument("--all", action="store_true", help="check the sources found clean before too")
    parser.add_argument("only", nargs="*")
    args = parser.parse_intermixed_args()

    source_dir = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = os.path.abspath(args.build)
    runs = []  # (file, its compile database entry, the database's folder, extra arguments)
    linux_database = os.path.join(build, "compile_commands.json")
    if not os.path.exists(linux_database):
        sys.exit(f"{linux_database} is missing: configure the build first")
    for path, entry in product_sources(linux_database, source_dir, LINUX_DIRS).items():
        runs.append((path, entry, build, []))
    windows_build = os.path.join(build, "windows")
    windows_database = os.path.join(windows_build, "compile_commands.json")
    if os.path.exists(windows_database):
        extra = mingw_arguments(windows_database)
        for path, entry in product_sources(windows_database, source_dir, WINDOWS_DIRS).items():
            runs.append((path, entry, windows_build, extra))
    else:
        print("no Windows build in this build tree: the Windows layer is not checked")
    if args.only:
        runs = [run for run in runs if any(part in run[0] for part in args.only)]

    clean_dir = os.path.join(build, "tests", "lint", "clean")
    os.makedirs(clean_dir, exist_ok=True)
    version = subprocess.run([args.clang_tidy, "--version"], capture_output=True, text=True).stdout

    def configs(path):
        """The .clang-tidy files clang-tidy reads for a source: those of its
        folder and of every folder above it, up to the source tree's."""
        text = b""
        folder = os.path.dirname(path)
        while True:
            config = os.path.join(folder, ".clang-tidy")
            if os.path.exists(config):
                with open(config, "rb") as f:
                    text += config.encode() + f.read()
            if folder == source_dir or os.path.dirname(folder) == folder:
                return text
            folder = os.path.dirname(folder)

    def tidy(run):
        path, entry, database, extra = run
        # The build's options are GCC's: those clang does not know are not findings.
        command = [args.clang_tidy, "--quiet", "--warnings-as-errors=*", "-p", database,
                   "--extra-arg=-Wno-unknown-warning-option", *extra, path]
        text = preprocessed(entry)
        stamp = None
        if text is not None:
            digest = hashlib.sha256(text + configs(path) + version.encode() + json.dumps([entry, command]).encode())
            stamp = os.path.join(clean_dir, digest.hexdigest())
            if os.path.exists(stamp) and not args.all:
                return path, None
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode == 0 and stamp:
            open(stamp, "w").close()
        return path, result

    started = time.monotonic()
    shown = set()
    findings = 0
    failed = []
    unchanged = 0
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for path, result in pool.map(tidy, runs):
            if result is None:
                unchanged += 1
                continue
            if result.returncode != 0:
                failed.append(os.path.relpath(path, source_dir))
            # A finding in a header shows once, however many sources include it.
            block = []
            diagnostics = 0
            for line in result.stdout.splitlines() + [None]:
                if line is None or DIAGNOSTIC.match(line):
                    if block:
                        diagnostics += 1
                        if block[0] not in shown:
                            shown.add(block[0])
                            findings += 1
                            print("\n".join(block))
                    block = [line] if line is not None else []
                elif block:
                    block.append(line)
            if result.returncode != 0 and diagnostics == 0:
                # Not a finding: clang-tidy could not check the source.
                print(f"{os.path.relpath(path, source_dir)}:\n{result.stdout}{result.stderr}")
    elapsed = time.monotonic() - started
    print(f"clang-tidy: {len(runs)} sources ({unchanged} unchanged since found clean) in {elapsed:.1f} s "
          f"on {args.jobs} jobs; {findings} findings; "
          f"{len(failed)} sources failed{': ' + ', '.join(failed) if failed else ''}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
