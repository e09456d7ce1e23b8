#!/usr/bin/env python3
"""Fails when a production file includes a file of a folder on its own floor or above.

The floors are the table in docs/layers.md. Quoted includes are read; system and
library includes (<...>) are not. Tests, benchmarks, fuzz targets and build
trees are not checked.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = {"tests", "bench", "fuzz", "docs", "scripts", "cmake", "data", ".git", ".ci"}
SOURCE_EXT = (".cpp", ".h", ".hpp", ".cc", ".cxx", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_floors():
    text = open(os.path.join(ROOT, "docs", "layers.md"), encoding="utf-8").read()
    block = re.search(r"```\n(.*?)```", text, re.S).group(1)
    floors = {}
    floor = None
    for line in block.splitlines()[1:]:
        if not line.strip():
            continue
        cells = line.split()
        if re.fullmatch(r"-?\d+", cells[0]):
            floor = int(cells[0])
            cells = cells[1:]
        # Folder names are the cells up to the first one that is not a path.
        for cell in cells:
            if not re.fullmatch(r"[a-z0-9_]+(/[a-z0-9_]+)*", cell) or not os.path.isdir(os.path.join(ROOT, cell)):
                break
            floors[cell] = floor
    return floors


def folder_of(path, floors):
    parts = path.split("/")[:-1]
    while parts:
        key = "/".join(parts)
        if key in floors:
            return key
        parts.pop()
    return None


def main():
    floors = read_floors()
    faults = []
    uncovered = set()
    for top in sorted(os.listdir(ROOT)):
        if top in SKIP or top.startswith(".") or top.startswith("build") or not os.path.isdir(os.path.join(ROOT, top)):
            continue
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, top)):
            for name in filenames:
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), ROOT)
                own = folder_of(path, floors)
                if own is None:
                    uncovered.add(os.path.dirname(path))
                    continue
                with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or "/" not in m.group(1):
                            continue
                        target = m.group(1)
                        if not os.path.exists(os.path.join(ROOT, target)):
                            continue  # a generated file or one beside the includer
                        theirs = folder_of(target, floors)
                        if theirs is None or theirs == own:
                            continue
                        if floors[theirs] >= floors[own]:
                            faults.append(f"{path}:{number}: {own} (floor {floors[own]}) includes {target} "
                                          f"({theirs}, floor {floors[theirs]})")
    for folder in sorted(uncovered):
        faults.append(f"{folder}: no floor in docs/layers.md")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the floors of docs/layers.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
