#!/usr/bin/env python3
"""Runs scripts/check-layers.py on a small tree and compares its faults, one per case, with the
expected lines: a good file with allowed forward declarations says nothing, and each kind of wrong
namespace, and a class outside every namespace, is named."""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
checker = os.path.join(here, "..", "..", "scripts", "check-layers.py")

cases = [
    # (case, the fault line, or None where the file must not be named)
    ("own namespace, nested ones, library and lower-layer forward declarations", "src/high/good.h", None),
    ("a lower layer's class with a brace in its string", "src/low/thing.h", None),
    ("code under a lower layer's name", "src/high/wrong.cpp",
     "src/high/wrong.cpp: opens namespace low, not high"),
    ("a forward declaration of a class the lower layer lacks", "src/high/wrong.cpp",
     "src/high/wrong.cpp: forward-declares low::Window, which src/low does not define"),
    ("a class defined outside every namespace", "src/high/wrong.cpp",
     "src/high/wrong.cpp: defines Loose outside namespace high"),
    ("a forward declaration into a layer above", "src/low/up.h",
     "src/low/up.h: forward-declares in namespace high, not a layer below low"),
]

run = subprocess.run([sys.executable, checker, os.path.join(here, "layers_fixture")], capture_output=True, text=True)
lines = run.stdout.splitlines()
failed = 0
for case, file, fault in cases:
    if fault is None:
        named = [line for line in lines if line.startswith(file + ":")]
        ok = not named
    else:
        ok = fault in lines
    print(("ok   " if ok else "FAIL ") + case)
    failed += not ok
expected = sum(1 for _, _, fault in cases if fault)
if len(lines) != expected + 1 or run.returncode != 1:
    print(f"FAIL the checker printed {len(lines)} lines and ended with {run.returncode}:")
    failed += 1
if failed:
    print(run.stdout + run.stderr)
sys.exit(1 if failed else 0)
