#!/usr/bin/env python3
"""Checks that every label of a folder of report layouts prints whole on its line.

    scripts/check-labels.py LAYOUT_FOLDER [PRINT_LAYOUT]

A label is a memo of fixed text on one line in a box with room for one line only, across the page
or turned on its side (Rotation 90 or 270: measured along the box's height). For each
layout the script lists its labels with `print_layout --labels` (build/bench/report), prints them
all, each in its own row with its own font, box and alignment, into a PDF, and looks for each
label's text whole on one line of `pdftotext -raw`. It prints the labels that are not found
whole, and the figures: labels, within their box, within the tolerance, cut at the box edge
(wider than the tolerance: named in the engine's warnings), and the largest overflow that printed
whole. Exit status 1 when a label within the tolerance is not found whole.

Layouts are read as the engine reads them: bytes that are not UTF-8 (Latin-1 under an
encoding="utf-8" header, as many layouts carry) stand for U+FFFD, which the engine prints.
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

FONT_ATTRS = ("Font.Name", "Font.Height", "Font.Size", "Font.Style", "Font.Charset", "Font.Color")


def norm(text):
    return re.sub(r"\s+", " ", text).strip()


def read_layout(path):
    """The layout's element tree, with what is not UTF-8 in it replaced as the engine does."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        return ET.fromstring(data)
    except ET.ParseError:
        return ET.fromstring(data.decode("utf-8", errors="replace").encode("utf-8"))


def run_text(args):
    return subprocess.run(args, capture_output=True, text=True, encoding="utf-8", errors="replace")


def check_layout(path, tool, work):
    listing = run_text([tool, "--labels", path])
    if listing.returncode != 0:
        return None, listing.stderr.strip()
    labels = {}
    for line in listing.stdout.splitlines():
        name, how, ratio, text = line.split("\t", 3)
        labels[name] = (how, float(ratio), text)
    if not labels:
        return [], ""
    try:
        root = read_layout(path)
    except ET.ParseError as e:
        return None, "not readable as XML: %s" % e
    parents = {c: p for p in root.iter() for c in p}
    rows, top, widest = [], 0.0, 0.0
    for node in root.iter("TfrxMemoView"):
        name = node.get("Name", "")
        if name not in labels:
            continue
        attrs = dict(node.attrib)
        if "Font.Name" not in attrs:   # a parent font: the band's or the page's
            p = parents.get(node)
            while p is not None and "Font.Name" not in p.attrib:
                p = parents.get(p)
            if p is not None:
                attrs.update({k: v for k, v in p.attrib.items() if k in FONT_ATTRS})
        for k in [k for k in attrs if k.startswith("On") or k in ("Style", "DataField", "DataSet", "DataSetName", "Align")]:
            del attrs[k]
        height = float(attrs.get("Height", "18").replace(",", "."))
        width = float(attrs.get("Width", "100").replace(",", "."))
        attrs.update({"Left": "10", "Top": "%.2f" % top})
        rows.append(ET.Element("TfrxMemoView", attrs))
        widest = max(widest, width)
        top += max(height, 20) + 20
    page = ET.Element("TfrxReportPage", {"Name": "Labels", "PaperWidth": "%.0f" % max(210, (widest + 80) * 25.4 / 96),
                                         "PaperHeight": "297"})
    band = ET.SubElement(page, "TfrxReportTitle", {"Name": "T", "Top": "0", "Height": "%.2f" % (top + 20),
                                                   "Width": "%.2f" % (widest + 40), "AllowSplit": "True"})
    band.extend(rows)
    report = ET.Element("TfrxReport")
    report.append(page)
    check = os.path.join(work, "check.fr3")
    pdf = os.path.join(work, "check.pdf")
    ET.ElementTree(report).write(check, encoding="utf-8", xml_declaration=True)
    printed = run_text([tool, check, pdf])
    if printed.returncode != 0:
        return None, printed.stderr.strip()
    lines = [norm(l) for l in run_text(["pdftotext", "-raw", pdf, "-"]).stdout.splitlines()]
    results = []
    for name, (how, ratio, text) in labels.items():
        want = norm(text)
        whole = any(want in l for l in lines)
        results.append((name, how, ratio, text, whole))
    return results, printed.stderr


def main():
    folder = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    tool = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "build", "bench", "report", "print_layout")
    counts = {"fits": 0, "tolerance": 0, "clipped": 0}
    layouts = bad = cut_within = 0
    largest_whole = 0.0
    with tempfile.TemporaryDirectory() as work:
        for file in sorted(os.listdir(folder)):
            if not file.lower().endswith(".fr3"):
                continue
            path = os.path.join(folder, file)
            results, problem = check_layout(path, tool, work)
            if results is None:
                bad += 1
                print("%s: not printed: %s" % (file, problem.splitlines()[-1] if problem else "?"))
                continue
            layouts += 1
            for name, how, ratio, text, whole in results:
                counts[how] += 1
                if whole and how != "clipped":
                    largest_whole = max(largest_whole, ratio)
                if not whole:
                    print("%s: %s %s (%.3f of its box): %r not found whole" % (file, name, how, ratio, text))
                    if how != "clipped":
                        cut_within += 1
                elif how == "clipped":
                    print("%s: %s clipped at the box edge (%.3f of its box): %r" % (file, name, ratio, text))
    total = sum(counts.values())
    print("layouts %d (not printed %d), labels %d: within the box %d, within the tolerance %d, "
          "cut at the box edge %d; cut within the tolerance %d; widest printed whole %.3f of its box"
          % (layouts, bad, total, counts["fits"], counts["tolerance"], counts["clipped"], cut_within, largest_whole))
    return 1 if cut_within else 0


if __name__ == "__main__":
    sys.exit(main())
