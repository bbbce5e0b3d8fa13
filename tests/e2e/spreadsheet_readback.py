#!/usr/bin/env python3
"""Reads a spreadsheet CSV back as its users' programs do and prints what they saw, as JSON.

usage: spreadsheet_readback.py FILE.csv WORKDIR

- "python": the rows as Python's csv module reads them (UTF-8, its byte order mark dropped);
- "libreoffice": the rows after LibreOffice (headless) has imported the file as UTF-8 and saved it
  as CSV again;
- "pdf_pages", "pdf_text", "pdf": the file printed by LibreOffice to PDF on A4 landscape with its
  default margins of 2 cm (an A4 landscape page style put into the imported sheet), and its text.
"""
import csv
import json
import os
import re
import subprocess
import sys


def soffice(workdir, *args):
    profile = "file://" + os.path.join(os.path.abspath(workdir), "profile")
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", *args],
                   cwd=workdir, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=300)


def main():
    source, workdir = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8-sig", newline="") as f:
        python_rows = list(csv.reader(f))
    # 44: comma, 34: double quote, 76: UTF-8, 1: from the first line, default column types, Korean
    # (1042), quoted fields not forced to text, no dates or times detected (as the import dialog offers).
    soffice(workdir, "--infilter=CSV:44,34,76,1,,1042,false,false", "--convert-to",
            "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", "lo-csv", source)
    base = os.path.splitext(os.path.basename(source))[0]
    with open(os.path.join(workdir, "lo-csv", base + ".csv"), encoding="utf-8", newline="") as f:
        lo_rows = list(csv.reader(f))

    soffice(workdir, "--infilter=CSV:44,34,76,1,,1042,false,false", "--convert-to", "fods", "--outdir", "lo-fods", source)
    fods = os.path.join(workdir, "lo-fods", base + ".fods")
    with open(fods, encoding="utf-8") as f:
        text = f.read()
    landscape = ('fo:page-width="29.7cm" fo:page-height="21cm" style:print-orientation="landscape" '
                 'fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm" ')
    text, n = re.subn(r"<style:page-layout-properties ", "<style:page-layout-properties " + landscape, text)
    if n == 0:
        raise SystemExit("no page layout in the imported sheet")
    with open(fods, "w", encoding="utf-8") as f:
        f.write(text)
    soffice(workdir, "--convert-to", "pdf", "--outdir", "lo-pdf", fods)
    pdf = os.path.join(workdir, "lo-pdf", base + ".pdf")
    info = subprocess.run(["pdfinfo", pdf], check=True, capture_output=True, text=True).stdout
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    pdf_text = subprocess.run(["pdftotext", "-layout", pdf, "-"], check=True, capture_output=True,
                              text=True).stdout
    json.dump({"python": python_rows, "libreoffice": lo_rows, "pdf_pages": pages, "pdf_text": pdf_text,
               "pdf": pdf}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
