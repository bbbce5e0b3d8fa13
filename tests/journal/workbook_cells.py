#!/usr/bin/env python3
"""Reads an .xlsx back from its XML, as a spreadsheet shows it, and prints it as JSON.

usage: workbook_cells.py FILE.xlsx

- "rows": each row's cells as shown: a time format as HH:MM:SS, "#,##0" with thousands separators,
  text as it is; "" for a cell with nothing in it;
- "formats": each cell's number format code ("" for General);
- "page": the first sheet's page set-up (orientation, paperSize, fitToWidth, fitToHeight, fitToPage)
  and its print header.
"""
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
BUILT_IN = {0: "", 1: "0", 3: "#,##0", 21: "h:mm:ss"}


def column_index(ref):
    letters = re.match(r"[A-Z]+", ref).group(0)
    n = 0
    for c in letters:
        n = n * 26 + ord(c) - 64
    return n - 1


def shown(value, fmt):
    if "h" in fmt and "ss" in fmt:
        seconds = round((float(value) % 1) * 86400)
        return "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)
    if fmt == "#,##0":
        return "{:,}".format(int(round(float(value))))
    return value


def main():
    book = zipfile.ZipFile(sys.argv[1])
    strings = []
    if "xl/sharedStrings.xml" in book.namelist():
        for si in ET.fromstring(book.read("xl/sharedStrings.xml")).findall("m:si", NS):
            strings.append("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])))
    styles = ET.fromstring(book.read("xl/styles.xml"))
    codes = dict(BUILT_IN)
    for nf in styles.findall("m:numFmts/m:numFmt", NS):
        codes[int(nf.get("numFmtId"))] = nf.get("formatCode")
    xfs = [codes.get(int(xf.get("numFmtId", "0")), "") for xf in styles.findall("m:cellXfs/m:xf", NS)]

    sheet = ET.fromstring(book.read("xl/worksheets/sheet1.xml"))
    rows, formats = [], []
    for row in sheet.findall("m:sheetData/m:row", NS):
        at = int(row.get("r")) - 1
        while len(rows) <= at:
            rows.append([])
            formats.append([])
        for c in row.findall("m:c", NS):
            col = column_index(c.get("r"))
            fmt = xfs[int(c.get("s", "0"))]
            v = c.find("m:v", NS)
            if c.get("t") == "s":
                text = strings[int(v.text)]
            elif c.get("t") == "inlineStr":
                text = "".join(t.text or "" for t in c.iter("{%s}t" % NS["m"]))
            elif v is not None:
                text = shown(v.text, fmt)
            else:
                text = ""
            while len(rows[at]) <= col:
                rows[at].append("")
                formats[at].append("")
            rows[at][col] = text
            formats[at][col] = fmt
    setup = sheet.find("m:pageSetup", NS)
    page = dict(setup.attrib) if setup is not None else {}
    fit = sheet.find("m:sheetPr/m:pageSetUpPr", NS)
    page["fitToPage"] = fit.get("fitToPage") if fit is not None else None
    header = sheet.find("m:headerFooter/m:oddHeader", NS)
    page["header"] = header.text if header is not None else None
    json.dump({"rows": rows, "formats": formats, "page": page}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
