#!/usr/bin/env python3
"""Fails when an #include crosses the table of layers.

Every "layer/..." include of a source under src/<layer>/ must name the layer
itself or one it may use; the volume engine and the save may use only the
platform headers named for them. A test under tests/<layer>/ may include its
layer and every layer below it (what the layers it may use use, and so on).

    scripts/check-layers.py [SOURCE_DIR]
"""
import os
import re
import sys

# What each layer may use (the layers of src/ and their table).
USES = {
    "platform": [],
    "util": [],
    "xms": ["util"],
    "disk": ["platform", "util"],
    "ui": ["platform", "util", "xms"],
    "ntfs": ["disk", "xms", "platform", "util"],
    "save": ["ntfs", "xms", "platform", "util"],
    "explorer": ["ntfs", "save", "ui", "xms", "util", "platform"],
    "app": ["explorer", "save", "ntfs", "ui", "disk", "xms", "platform", "util"],
}
# The platform headers a layer that uses only part of the platform may include.
PLATFORM_PART = {
    "disk": {"rofile.h"},                              # files
    "ntfs": {"cp437.h"},                               # code page 437 only
    "save": {"dosfiles.h", "dostarget.h", "cp437.h"},  # DOS files
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"')


def below(layer):
    """The layers a test of `layer` may use: its own and all below it."""
    seen, todo = {layer}, [layer]
    while todo:
        for u in USES[todo.pop()]:
            if u not in seen:
                seen.add(u)
                todo.append(u)
    return seen


def check(root):
    problems = []
    for top, strict in (("src", True), ("tests", False)):
        for layer in USES:
            base = os.path.join(root, top, layer)
            if not os.path.isdir(base):
                continue
            allowed = ({layer} | set(USES[layer])) if strict else below(layer)
            for dirpath, _, files in os.walk(base):
                for name in sorted(files):
                    if not name.endswith((".cpp", ".h")):
                        continue
                    path = os.path.join(dirpath, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        for n, line in enumerate(f, 1):
                            m = INCLUDE.match(line)
                            if not m or m.group(1) not in USES:
                                continue
                            used, header = m.group(1), m.group(2)
                            rel = os.path.relpath(path, root)
                            if used not in allowed:
                                problems.append("%s:%d: %s includes %s/%s" % (rel, n, layer, used, header))
                            elif (strict and used == "platform" and layer in PLATFORM_PART
                                  and header not in PLATFORM_PART[layer]):
                                problems.append("%s:%d: %s may use only %s of platform, not %s"
                                                % (rel, n, layer, ", ".join(sorted(PLATFORM_PART[layer])), header))
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print("check-layers: %d include(s) cross the table of layers" % len(problems))
        return 1
    print("check-layers: every include keeps to the table of layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
