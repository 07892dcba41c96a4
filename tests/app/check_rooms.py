#!/usr/bin/env python3
"""The app layer's house rules, read from its #include lines:
- a feature room includes only its own files, session/, ui/, the core and the simulator;
- no unit (a header and its source) includes one that includes it back, directly or through
  others.
The root (main.cpp, the shell, the command line) may include any room: it builds them."""
import os
import re
import sys

app = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src", "app")
app = os.path.normpath(app)
shared = {"session", "ui"}
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

files = {}
for root, _, names in os.walk(app):
    for name in names:
        if name.endswith((".h", ".cpp")):
            path = os.path.relpath(os.path.join(root, name), app)
            with open(os.path.join(app, path), encoding="utf-8") as f:
                files[path] = include.findall(f.read())

def resolve(path, inc):
    # As the compiler looks: beside the including file first, then from the app's root.
    for candidate in (os.path.normpath(os.path.join(os.path.dirname(path), inc)), inc):
        if candidate in files:
            return candidate
    return None

def unit(path):
    return os.path.splitext(path)[0]

def room(path):
    parts = path.split(os.sep)
    return parts[0] if len(parts) > 1 else None

problems = []
edges = {}
for path, includes in sorted(files.items()):
    mine = room(path)
    for inc in includes:
        target = resolve(path, inc)
        if target is None:
            continue  # the core, the simulator, Qt
        if unit(target) != unit(path):
            edges.setdefault(unit(path), set()).add(unit(target))
        theirs = room(target)
        if mine is None or theirs is None or theirs == mine or theirs in shared:
            continue
        problems.append(f"{path} includes {target}: a room uses only its own files, session/ and ui/")

# A file that reaches itself again through the includes.
state = {}
def visit(node, trail):
    state[node] = "open"
    for nxt in sorted(edges.get(node, ())):
        if state.get(nxt) == "open":
            loop = trail[trail.index(nxt):] + [nxt]
            problems.append("include loop: " + " -> ".join(loop))
        elif nxt not in state:
            visit(nxt, trail + [nxt])
    state[node] = "done"

for node in sorted({unit(f) for f in files}):
    if node not in state:
        visit(node, [node])

for p in problems:
    print(p)
print(f"{len(files)} files of the app layer, {sum(len(v) for v in edges.values())} links between their units, "
      f"{len(problems)} problem(s)")
sys.exit(1 if problems else 0)
