#!/usr/bin/env python3
"""Opens a workbook in LibreOffice (headless) as a user would, with no import options, and prints
what it saw, as JSON.

usage: workbook_readback.py FILE.xlsx WORKDIR

- "cells": the first sheet as LibreOffice shows it, saved as CSV (UTF-8);
- "pdf_pages", "pdf_width", "pdf_height", "pdf_text", "pdf": the workbook printed to PDF with its
  own page set-up, and the text of the print.
"""
import csv
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from spreadsheet_readback import soffice  # noqa: E402  (one way of starting LibreOffice)


def main():
    source, workdir = os.path.abspath(sys.argv[1]), sys.argv[2]
    base = os.path.splitext(os.path.basename(source))[0]
    # 44: comma, 34: double quote, 76: UTF-8 — only how the CSV is written; the workbook is opened
    # as it is.
    soffice(workdir, "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", "wb-csv", source)
    with open(os.path.join(workdir, "wb-csv", base + ".csv"), encoding="utf-8", newline="") as f:
        cells = list(csv.reader(f))
    soffice(workdir, "--convert-to", "pdf", "--outdir", "wb-pdf", source)
    pdf = os.path.join(workdir, "wb-pdf", base + ".pdf")
    info = subprocess.run(["pdfinfo", pdf], check=True, capture_output=True, text=True).stdout
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    size = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+) pts", info, re.M)
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], check=True, capture_output=True,
                          text=True).stdout
    json.dump({"cells": cells, "pdf_pages": pages, "pdf_width": float(size.group(1)),
               "pdf_height": float(size.group(2)), "pdf_text": text, "pdf": pdf}, sys.stdout,
              ensure_ascii=False)


if __name__ == "__main__":
    main()
