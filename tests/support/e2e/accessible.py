#!/usr/bin/env python3
"""What a screen reader reads of one program: every object of its accessibility tree (AT-SPI) with
its role, its name (a label's text), whether it is showing, and where it is on the screen.

    accessible.py PID

One line per object: role, showing (1 or 0), x, y, width, height and the name, separated by tabs;
a backslash, a tab and a line end inside the name are written \\\\, \\t and \\n.
"""
import sys

import pyatspi


def escaped(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def walk(node, depth=0):
    if node is None or depth > 64:
        return
    try:
        role = node.getRoleName()
        name = node.name or ""
        showing = node.getState().contains(pyatspi.STATE_SHOWING)
        try:
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            where = (box.x, box.y, box.width, box.height)
        except NotImplementedError:
            where = (0, 0, 0, 0)
        print("\t".join([role.replace(" ", "_"), "1" if showing else "0"] + [str(v) for v in where] + [escaped(name)]))
        for child in node:
            walk(child, depth + 1)
    except Exception:  # an object gone while it was read: the next read sees the tree anew
        return


def main():
    pid = int(sys.argv[1])
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        walk(app)
    return 0


if __name__ == "__main__":
    sys.exit(main())
