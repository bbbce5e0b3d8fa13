#!/usr/bin/env python3
"""Checks that src/ keeps its layers: a folder includes only its own headers and those of folders
listed before it in src/CMakeLists.txt, no two files reach each other through their includes, and
each namespace a file opens at the top is its folder's own (nested ones inside it are the folder's
business), with no class defined outside it. A block that only forward-declares may name a lower layer's namespace, for a class that
layer defines, or a library's (`namespace asio { class io_context; }`).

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

# Comments, strings and character literals blanked out (raw strings included), newlines kept, so
# that braces and words in them count for nothing.
code_parts = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def code_of(text):
    text = re.sub(r"^\s*#[^\n]*(?:\\\n[^\n]*)*", "", text, flags=re.M)
    return code_parts.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


defines = re.compile(r"\b(?:class|struct|enum\s+class|enum)\s+(\w+)\s*(?:final\s*)?(?::[^;{()]*)?\{")
forward = re.compile(r"(?:template\s*<[^<>]*>\s*)?(?:class|struct)\s+\w+\s*;|enum\s+class\s+\w+\s*:\s*[\w:]+\s*;")
opening = re.compile(r"\bnamespace\s+([\w:]*)\s*\{|\{|\}")

sources = {}  # folder -> {file name: code}
for folder in order:
    sources[folder] = {name: code_of(open(os.path.join(src, folder, name), encoding="utf-8").read())
                       for name in sorted(os.listdir(os.path.join(src, folder)))
                       if name.endswith((".h", ".cpp", ".in"))}
defined = {folder: {n for code in files.values() for n in defines.findall(code)}
           for folder, files in sources.items()}


class_head = re.compile(r"(?:template\s*<[^<>]*>\s*)?(?:class|struct|union|enum(?:\s+class)?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\b(?!\s*::)")


def top_level(code):
    """(name, body) of each namespace block opened outside every other block, and the names of the
    classes defined there, outside every namespace."""
    depth, start, found, loose, statement = 0, None, [], [], 0
    for m in opening.finditer(code):
        if m.group(0) == "}":
            depth -= 1
            if depth == 0:
                if start is not None:
                    found.append((start[0], code[start[1]:m.start()]))
                    start = None
                statement = m.end()
        else:
            if depth == 0:
                if m.group(0) != "{":
                    start = (m.group(1), m.end())
                else:
                    head = code[statement:m.start()].split(";")[-1].strip()
                    if (c := class_head.match(head)):
                        loose.append(c.group(1))
            depth += 1
    return found, loose


for folder in order:
    for name, code in sources[folder].items():
        spaces, loose = top_level(code)
        for cls in loose:
            faults.append(f"src/{folder}/{name}: defines {cls} outside namespace {folder}")
        for ns, body in spaces:
            first = ns.split("::")[0]
            if first in ("", folder):
                continue  # anonymous (the file's own) or the folder's
            names = re.findall(r"(\w+)\s*(?::\s*[\w:]+\s*)?;", body)
            if forward.sub("", body).strip() or not names:
                faults.append(f"src/{folder}/{name}: opens namespace {ns}, not {folder}")
            elif first in rank and rank[first] >= rank[folder]:
                faults.append(f"src/{folder}/{name}: forward-declares in namespace {ns}, not a layer below {folder}")
            elif first in rank:
                for missing in sorted(set(names) - defined[first]):
                    faults.append(f"src/{folder}/{name}: forward-declares {ns}::{missing}, which src/{first} does not define")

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
