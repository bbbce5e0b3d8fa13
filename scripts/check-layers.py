#!/usr/bin/env python3
"""Checks that src/ keeps its layers: a folder includes only its own headers and those of folders
listed before it in src/CMakeLists.txt, and no two files reach each other through their includes.

    scripts/check-layers.py [source-root]

Prints each fault on a line of its own and exits 1 when there is one."""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
src = os.path.join(root, "src")

# The layers, bottom up, as the build adds them.
order = re.findall(r"^add_subdirectory\((\w+)\)", open(os.path.join(src, "CMakeLists.txt")).read(), re.M)
rank = {folder: i for i, folder in enumerate(order)}

include = re.compile(r'^\s*#\s*include\s+"([\w/]+\.h)"', re.M)
faults = []
graph = {}  # file (folder/name without extension) -> the files it includes
for folder in order:
    for name in sorted(os.listdir(os.path.join(src, folder))):
        if not name.endswith((".h", ".cpp", ".in")):
            continue
        unit = folder + "/" + name.rsplit(".", 1)[0].replace(".cpp", "")
        text = open(os.path.join(src, folder, name), encoding="utf-8").read()
        for header in include.findall(text):
            if "/" not in header:
                continue  # generated here (forms, moc)
            target = header.split("/")[0]
            if target not in rank:
                faults.append(f"src/{folder}/{name}: includes {header} from no layer")
            elif rank[target] > rank[folder]:
                faults.append(f"src/{folder}/{name}: includes {header}, a layer above {folder}")
            dep = header[:-2]
            if dep != unit:
                graph.setdefault(unit, set()).add(dep)

# A header and its source are one unit: a cycle is two units that reach each other.
state = {}
def visit(unit, path):
    state[unit] = 1
    for dep in sorted(graph.get(unit, ())):
        if state.get(dep) == 1:
            cycle = path[path.index(dep):] + [dep]
            faults.append("include cycle: " + " -> ".join(cycle))
        elif dep not in state:
            visit(dep, path + [dep])
    state[unit] = 2

for unit in sorted(graph):
    if unit not in state:
        visit(unit, [unit])

for fault in faults:
    print(fault)
print(f"{len(order)} layers, {len(graph)} files with includes: {'faults above' if faults else 'no fault'}")
sys.exit(1 if faults else 0)
