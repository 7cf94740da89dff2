#!/usr/bin/env python3
"""Checks the arrows between the code's rooms, from its #include lines.

    app -> game -> console -> console/platform/vt
    console/platform/<host> -> console/platform/vt, console

A host (posix, web, windows, ...) is any folder of console/platform other
than vt.  The shared layer, vt, includes no host's headers and no header of
an operating system; no host includes another's; the game never reaches the
platform; and no two modules (a .h with its .cpp) include each other,
directly or around a circle.  Prints each breach and exits 1, or prints
"layers: N modules, no breach".

Usage: check_layers.py [SOURCE_DIR]
"""
import os
import re
import sys

ROOMS = ("app", "game", "console")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# Headers that belong to one operating system or host, never to vt.
OS_HEADERS = re.compile(
    r"^(unistd\.h|poll\.h|termios\.h|fcntl\.h|signal\.h|langinfo\.h|pty\.h|util\.h|"
    r"sys/.*|windows\.h|winbase\.h|wincon\.h|io\.h|conio\.h|emscripten\.h|emscripten/.*)$")


def room_of(path):
    """The room of a file: 'game', 'console', 'platform/vt', 'platform/posix', ..."""
    parts = path.split("/")
    if parts[:2] == ["console", "platform"] and len(parts) > 3:
        return "platform/" + parts[2]
    return parts[0]


def allowed(src, dst):
    if src == dst:
        return True
    if src == "app":
        return dst in ("game", "console") or dst.startswith("platform/")
    if src == "game":
        return dst == "console"
    if src == "console":
        return False
    if src == "platform/vt":
        return dst == "console"
    if src.startswith("platform/"):  # a host
        return dst in ("console", "platform/vt")
    return True


def module_of(path):
    return os.path.splitext(path)[0]


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    files = []
    for room in ROOMS:
        for folder, _, names in os.walk(os.path.join(root, room)):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    files.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    breaches = []
    edges = {}
    for path in sorted(files):
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        src = room_of(path)
        for kind, target in INCLUDE.findall(text):
            if kind == "<":
                if src == "platform/vt" and OS_HEADERS.match(target):
                    breaches.append(f"{path}: the shared layer includes the system header <{target}>")
                continue
            if not os.path.exists(os.path.join(root, target)):
                continue  # a header found through the include path (a stand-in's own)
            dst = room_of(target)
            if not allowed(src, dst):
                breaches.append(f"{path}: {src} may not include {target} ({dst})")
            a, b = module_of(path), module_of(target)
            if a != b:
                edges.setdefault(a, set()).add(b)
    # Circles between modules, by depth-first search.
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                breaches.append("a circle: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    modules = sorted({module_of(p) for p in files})
    for m in modules:
        if m not in state:
            visit(m)
    for b in breaches:
        print(b)
    if breaches:
        return 1
    print(f"layers: {len(modules)} modules, no breach")
    return 0


if __name__ == "__main__":
    sys.exit(main())
