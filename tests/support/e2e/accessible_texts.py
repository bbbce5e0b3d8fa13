#!/usr/bin/env python3
"""Prints the texts of a program's labels as a screen reader reads them (AT-SPI), each followed by
a NUL byte (a label may hold line ends), in the accessibility tree's order.

    accessible_texts.py PID
"""
import sys

import pyatspi


def labels(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        if node.getRole() == pyatspi.ROLE_LABEL:
            yield node.name or ""
        children = list(node)
    except Exception:  # a window that went away while we read it
        return
    for child in children:
        yield from labels(child, depth + 1)


def main():
    pid = int(sys.argv[1])
    out = sys.stdout.buffer
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        for text in labels(app):
            out.write(text.encode("utf-8") + b"\0")
    out.flush()


if __name__ == "__main__":
    main()
