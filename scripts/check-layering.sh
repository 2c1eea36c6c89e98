#!/usr/bin/env bash
# Fails on an #include "..." that ARCHITECTURE.md's table of folders does not allow. The table
# ("folder | holds | may include") is the rule: this script only reads it. Product folders
# are everything but tests/, bench/ and build output; a file belongs to the deepest folder of
# the table that holds it and may always include its own folder's files.
#   "nothing of ours"   only its own folder
#   "everything above"  every folder in the rows above
#   "`x/` and below"    x/ and whatever x/ may include
#   "`x/` (...)"        x/ (the parenthesis is a note for readers, not checked)
# Beyond the table it names the two faults a refactoring most often brings: an include
# sideways between sibling rooms (folders of one parent, e.g. report/script/ and
# report/objects/, where neither may use the other) and a cycle of includes between folders,
# even one the table would allow edge by edge.
# usage: check-layering.sh [--graph]   (--graph also prints which folders include which)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec python3 - "$root" "$@" <<'PY'
import os, re, sys

root = sys.argv[1]
show_graph = "--graph" in sys.argv[2:]
skip_top = {"tests", "bench", "build", ".deps", ".git"}

rows = []  # (folder, allowed-text) in table order
with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as f:
    in_table = False
    for line in f:
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else None
        if cells and [c.lower() for c in cells] == ["folder", "holds", "may include"]:
            in_table = True
            continue
        if not in_table:
            continue
        if not cells:
            break
        if set(cells[0]) <= set("-: "):
            continue
        if len(cells) != 3:
            sys.exit(f"check-layering: ARCHITECTURE.md: table row without three cells: {line.strip()}")
        for folder in re.findall(r"`([^`]+/)`", cells[0]):
            rows.append((folder, cells[2]))
if not rows:
    sys.exit("check-layering: ARCHITECTURE.md has no table 'folder | holds | may include'")

order = [r[0] for r in rows]
text = dict(rows)
allowed = {}

def allow(folder, seen=()):
    if folder in allowed:
        return allowed[folder]
    if folder in seen:
        sys.exit(f"check-layering: ARCHITECTURE.md: '{folder}' is defined through itself")
    rule = text[folder]
    result = {folder}
    if "everything above" in rule:
        result.update(order[: order.index(folder)])
    for name, below in re.findall(r"`([^`]+/)`( and below)?", rule):
        if name not in text:
            sys.exit(f"check-layering: ARCHITECTURE.md: '{folder}' may include '{name}', which has no row")
        result.add(name)
        if below:
            result |= allow(name, seen + (folder,))
    allowed[folder] = result
    return result

for folder in order:
    allow(folder)

def owner(path):  # deepest table folder holding a repository path
    best = None
    for folder in order:
        if path.startswith(folder) and (best is None or len(folder) > len(best)):
            best = folder
    return best

def parent(folder):
    return folder.rstrip("/").rpartition("/")[0]

include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
faults = []
edges = {}  # (from folder, to folder) -> the first include that makes the edge
for dirpath, dirnames, filenames in os.walk(root):
    rel_dir = os.path.relpath(dirpath, root)
    if rel_dir == ".":
        dirnames[:] = [d for d in dirnames if d not in skip_top and not d.startswith("build")]
    dirnames.sort()
    for name in sorted(filenames):
        if not name.endswith((".h", ".cpp", ".c", ".rc")):
            continue
        rel = os.path.normpath(os.path.join(rel_dir, name))
        mine = owner(rel)
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = include.match(line)
            if not m:
                continue
            target = m.group(1)
            beside = os.path.normpath(os.path.join(rel_dir, target))
            if os.path.exists(os.path.join(root, beside)):
                target = beside
            elif not os.path.exists(os.path.join(root, target)):
                continue  # generated or third-party: not ours to place
            theirs = owner(target)
            if mine is None:
                faults.append(f"{rel}:{number}: the folder of this file has no row in ARCHITECTURE.md's table")
                break
            if theirs is None:
                continue
            if theirs != mine:
                edges.setdefault((mine, theirs), f'{rel}:{number}: "{m.group(1)}"')
            if theirs in allowed[mine]:
                continue
            may = ", ".join(sorted(allowed[mine] - {mine})) or "nothing of ours"
            if mine in allowed[theirs]:
                faults.append(f'{rel}:{number}: includes "{m.group(1)}" upward: {theirs} sits above {mine} '
                              f"and may use it, not the other way round (ARCHITECTURE.md)")
                continue
            if parent(mine) == parent(theirs) and parent(mine):
                faults.append(f'{rel}:{number}: includes "{m.group(1)}" sideways: {mine} and {theirs} are '
                              f"sibling rooms of {parent(mine)}/ and neither may use the other; {mine} may "
                              f"include only {may} (ARCHITECTURE.md)")
                continue
            faults.append(f'{rel}:{number}: includes "{m.group(1)}" from {theirs}, but {mine} may include '
                          f"only {may} (ARCHITECTURE.md, table 'may include')")

# Cycles between folders: the strongly connected parts of the graph of includes (Tarjan).
graph = {}
for a, b in edges:
    graph.setdefault(a, []).append(b)
index, low, stack, on_stack, parts = {}, {}, [], set(), []
def visit(v):
    index[v] = low[v] = len(index)
    stack.append(v)
    on_stack.add(v)
    for w in sorted(graph.get(v, ())):
        if w not in index:
            visit(w)
            low[v] = min(low[v], low[w])
        elif w in on_stack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        part = []
        while True:
            w = stack.pop()
            on_stack.discard(w)
            part.append(w)
            if w == v:
                break
        if len(part) > 1:
            parts.append(sorted(part))
for v in sorted(graph):
    if v not in index:
        visit(v)
for part in parts:
    inside = sorted((a, b) for (a, b) in edges if a in part and b in part)
    faults.append(f"include cycle between the folders {', '.join(part)}: "
                  + "; ".join(f"{a} -> {b} ({edges[(a, b)]})" for a, b in inside))

if show_graph:
    for folder in order:
        used = sorted(b for (a, b) in edges if a == folder)
        if used:
            print(f"{folder} includes {', '.join(used)}")

for fault in faults:
    print(fault, file=sys.stderr)
if faults:
    sys.exit(f"check-layering: {len(faults)} fault(s) against the layering")
print("check-layering: ok")
PY
