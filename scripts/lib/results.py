#!/usr/bin/env python3
"""Sums the test cases of JUnit XML files (CTest's and GoogleTest's) into one line."""
import sys
import xml.etree.ElementTree as ET


def count(path):
    passed = failed = 0
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"{path}: unreadable results ({e})", file=sys.stderr)
        return 0, 1
    for case in root.iter("testcase"):
        status = case.get("status", "run")
        result = case.get("result", "")
        if case.find("skipped") is not None or status in ("notrun", "disabled") or result == "skipped":
            continue
        if case.find("failure") is not None or case.find("error") is not None or status == "fail":
            failed += 1
        else:
            passed += 1
    return passed, failed


def main():
    total_passed = total_failed = 0
    for path in sys.argv[1:]:
        p, f = count(path)
        total_passed += p
        total_failed += f
    print(f"{total_passed} passed, {total_failed} failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
