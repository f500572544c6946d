#!/usr/bin/env python3
"""ordered_lines.py ORDER LOG: checks that LOG holds, in order, a match of
every regular expression in ORDER (one a line; a match may span lines, \\n
stands for a line break and . also matches one). Each is searched from the
end of the one before it, so anything may stand between two of them. Prints
how many were found, or the first one missing and the log line where the
search for it began, and fails then.

A long ordered list is checked here rather than as a test's pass pattern:
CTest's matcher backtracks through every way of spreading the list over a
log of many megabytes, and while it does, CTest starts no other test."""
import re
import sys


def main():
    if len(sys.argv) != 3:
        print("usage: ordered_lines.py ORDER LOG")
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        order = [line.rstrip("\n") for line in f if line.strip()]
    with open(sys.argv[2], encoding="utf-8", errors="replace") as f:
        log = f.read()
    pos = 0
    for number, expression in enumerate(order, 1):
        try:
            pattern = re.compile(expression, re.S)
        except re.error as e:
            print(f"ordered lines: line {number} of {sys.argv[1]} is no regular expression ({e}): {expression}")
            return 1
        found = pattern.search(log, pos)
        if found is None:
            line = log.count("\n", 0, pos) + 1
            print(f"ordered lines: line {number} of {sys.argv[1]} not found after log line {line}: {expression}")
            return 1
        pos = found.end()
    print(f"ordered lines: all {len(order)} of {sys.argv[1].rsplit('/', 1)[-1]} found in order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
