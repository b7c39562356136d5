#!/usr/bin/env python3
# The include graph of the product runs one way: each folder includes only
# itself and the folders below it, so check and network never see each other,
# nothing sees cli, and no cycle can form. Tests, fuzz targets and benchmarks
# stand outside the layers and may include any of them. e2e/ holds the tests
# that run the qv process, and nothing else: it stands outside the layers as a
# test does, and nothing may include a file of it.
import pathlib
import re
import sys

# Lowest first; folders of one rank are siblings and may not include each other.
RANKS = {
    "util": 0,
    "document": 1, "scan": 1, "kinds": 1, "redact": 1, "net": 1, "endpoints": 1, "recipe": 1,
    "common": 2,
    "check": 3, "network": 3,
    "diagnose": 4,
    "output": 5,
    "bundle": 6,
    "cli": 7,
    "main.cc": 8,
}
# The end-to-end tests' folder: what they share belongs in testing/.
E2E = "e2e"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder(path):
    return path.parts[0]


def main(root):
    root = pathlib.Path(root)
    faults = []
    for path in sorted(root.rglob("*")):
        rel = path.relative_to(root)
        if path.suffix not in (".h", ".cc"):
            continue
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            if pathlib.PurePath(included).parts[0] == E2E:
                faults.append(f"{rel} includes {included}: nothing is built on an end-to-end test")
        if rel.parts[0] == E2E and not path.name.endswith("_test.cc"):
            faults.append(f"{rel} is no end-to-end test: what tests share goes in testing/")
        if rel.parts[0] not in RANKS:
            continue
        if path.name.endswith("_test.cc") or "testing" in rel.parts:
            continue
        rank = RANKS[folder(rel)]
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            target = pathlib.PurePath(included)
            if target.parts[0] not in RANKS:
                continue  # generated, or a library's
            if folder(target) == folder(rel):
                continue
            if RANKS[folder(target)] >= rank:
                faults.append(f"{rel} includes {included}: {folder(target)}/ is not below {folder(rel)}/")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
