#!/usr/bin/env python3
"""Checks of the bindings exporter and of the TypeScript it writes, run by CTest.

    check_bindings.py exporter --exporter PATH --project-dir DIR [--wine WINE]
        Runs the exporter program (built with DIR as its project folder) through its
        success and failure paths; leaves DIR/../src/bindings.ts written.
    check_bindings.py up-to-date --generated FILE --committed FILE
        The committed bindings are byte for byte what the exporter writes.
    check_bindings.py typescript --repo DIR --generated FILE --shell FILE --cases DIR
        The TypeScript compiler accepts the bindings, and the case files compile
        (*.pass.ts) or fail with exactly the errors their lines announce (*.fail.ts).
"""
import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from hostlib import Checks  # noqa: E402

REPORT = "failed to export TypeScript bindings: "
TSC_FLAGS = ["--noEmit", "--strict", "--target", "es2020", "--module", "esnext", "--moduleResolution", "node"]


# --- the exporter program ------------------------------------------------------------

class Exporter:
    def __init__(self, program, project_dir, wine):
        self.program = program
        self.wine = wine
        self.project_dir = project_dir
        self.src_dir = os.path.normpath(os.path.join(project_dir, "..", "src"))
        self.output = os.path.join(self.src_dir, "bindings.ts")
        sep = "\\" if wine else "/"
        self.path_tail = f"{sep}..{sep}src{sep}bindings.ts"

    def run(self, stdout=subprocess.PIPE):
        command = [self.wine, self.program] if self.wine else [self.program]
        env = dict(os.environ)
        if self.wine:
            env.setdefault("WINEDEBUG", "-all")
        proc = subprocess.run(command, stdout=stdout, stderr=subprocess.PIPE, env=env, timeout=240)
        out = proc.stdout.decode("utf-8", "replace") if proc.stdout is not None else ""
        return proc.returncode, out, proc.stderr.decode("utf-8", "replace")

    def ended_abnormally(self, code):
        # Natively the process dies of SIGABRT; under Wine the fail-fast status shows
        # truncated to its low byte. Either way it is never 0.
        return code < 0 if not self.wine else code != 0


def check_success(checks, exporter, name):
    code, out, err = exporter.run()
    checks.true(f"{name}: exit status 0", code == 0, f"status {code}, stderr {err!r}")
    lines = out.splitlines(keepends=True)
    checks.true(f"{name}: exactly one line on standard output", len(lines) == 1, repr(out))
    if lines:
        checks.true(f"{name}: the line names the written path", lines[0].startswith("Wrote ") and
                    lines[0].rstrip("\n").endswith(exporter.path_tail) and lines[0].endswith("\n"), repr(lines[0]))
    if not exporter.wine:
        checks.true(f"{name}: nothing on standard error", err == "", repr(err))
    checks.true(f"{name}: no failure report", REPORT not in err, repr(err))
    return read_bytes(exporter.output)


def check_failure(checks, exporter, name, expected_reason, **run_args):
    code, out, err = exporter.run(**run_args)
    checks.true(f"{name}: the process ends abnormally", exporter.ended_abnormally(code), f"status {code}")
    checks.true(f"{name}: nothing on standard output", out == "", repr(out))
    checks.true(f"{name}: the report on standard error", REPORT in err and expected_reason in err, repr(err))


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def run_exporter_checks(args):
    checks = Checks()
    exporter = Exporter(args.exporter, args.project_dir, args.wine)
    os.makedirs(exporter.project_dir, exist_ok=True)
    shutil.rmtree(exporter.src_dir, ignore_errors=True)

    first = check_success(checks, exporter, "missing src folder")
    checks.true("missing src folder: the folder and the file are created", first is not None and
                first.startswith(b"// This file is generated"), repr(first[:80] if first else first))

    with open(exporter.output, "wb") as f:
        f.write(b"stale\n" * (len(first or b"") + 1000))
    replaced = check_success(checks, exporter, "older file")
    checks.true("older file: replaced completely", replaced == first,
                f"{len(replaced or b'')} bytes, expected {len(first or b'')}")

    os.remove(exporter.output)
    os.makedirs(os.path.join(exporter.output, "in-the-way"))
    check_failure(checks, exporter, "folder at the output path", "bindings.ts")
    shutil.rmtree(exporter.output)

    # Under Wine too: the Windows program's standard output is then the same full device.
    with open("/dev/full", "wb") as full:
        check_failure(checks, exporter, "standard output cannot be written", "standard output", stdout=full)

    check_success(checks, exporter, "final export")
    return checks.finish()


# --- the committed file ------------------------------------------------------------

def run_up_to_date(args):
    generated, committed = read_bytes(args.generated), read_bytes(args.committed)
    if generated is None:
        print(f"FAIL {args.generated} was not written")
        return 1
    if generated == committed:
        print(f"{args.committed} is up to date")
        return 0
    print(f"FAIL {args.committed} is not what export_bindings writes. Run scripts/demo.sh (or "
          "build/native/export_bindings) and commit src/bindings.ts.")
    old = (committed or b"").decode("utf-8", "replace").splitlines()
    new = generated.decode("utf-8", "replace").splitlines()
    for line in list(difflib.unified_diff(old, new, "committed", "generated", lineterm=""))[:80]:
        print(line)
    return 1


# --- the TypeScript compiler --------------------------------------------------------

def run_tsc(tsc, files, cwd):
    proc = subprocess.run([tsc] + TSC_FLAGS + files, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=240)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def expected_errors(case_path):
    """(line, code) of every line that ends with "// error: TSnnnn"."""
    wanted = set()
    with open(case_path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = re.search(r"//\s*error:\s*(TS\d+)\s*$", line)
            if m:
                wanted.add((number, m.group(1)))
    return wanted


def reported_errors(output, case_name):
    found = set()
    for m in re.finditer(r"^(?:.*[/\\])?" + re.escape(case_name) + r"\((\d+),\d+\): error (TS\d+)", output, re.M):
        found.add((int(m.group(1)), m.group(2)))
    return found


def run_typescript(args):
    checks = Checks()
    tsc = os.path.join(args.repo, "tools", "node_modules", ".bin", "tsc")
    if not os.access(tsc, os.X_OK):
        print(f"FAIL no TypeScript compiler at {tsc}: run scripts/setup.sh")
        return 1
    shell = os.path.relpath(args.shell, args.repo)

    committed = os.path.join("src", "bindings.ts")
    code, out = run_tsc(tsc, [committed, shell], args.repo)
    checks.true(f"tsc {committed} {shell}", code == 0, out)
    code, out = run_tsc(tsc, [args.generated, args.shell], args.repo)
    checks.true("tsc on the freshly generated bindings", code == 0, out)

    for case in sorted(os.listdir(args.cases)):
        if not case.endswith(".ts"):
            continue
        with tempfile.TemporaryDirectory(prefix="morlinex-ts-") as work:
            shutil.copy(args.generated, os.path.join(work, "bindings.ts"))
            shutil.copy(os.path.join(args.cases, case), os.path.join(work, case))
            code, out = run_tsc(tsc, [case, "bindings.ts", args.shell], work)
        if case.endswith(".pass.ts"):
            checks.true(f"{case} compiles", code == 0, out)
        elif case.endswith(".fail.ts"):
            wanted = expected_errors(os.path.join(args.cases, case))
            found = reported_errors(out, case)
            checks.true(f"{case} does not compile", code != 0 and wanted, out)
            checks.true(f"{case} fails with exactly the announced errors", found == wanted,
                        f"announced {sorted(wanted)}, reported {sorted(found)}\n{out}")
    return checks.finish()


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="check", required=True)
    p = sub.add_parser("exporter")
    p.add_argument("--exporter", required=True)
    p.add_argument("--project-dir", required=True)
    p.add_argument("--wine")
    p = sub.add_parser("up-to-date")
    p.add_argument("--generated", required=True)
    p.add_argument("--committed", required=True)
    p = sub.add_parser("typescript")
    p.add_argument("--repo", required=True)
    p.add_argument("--generated", required=True)
    p.add_argument("--shell", required=True)
    p.add_argument("--cases", required=True)
    args = parser.parse_args()
    return {"exporter": run_exporter_checks, "up-to-date": run_up_to_date, "typescript": run_typescript}[args.check](args)


if __name__ == "__main__":
    sys.exit(main())
