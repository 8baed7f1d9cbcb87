#!/usr/bin/env python3
"""Checks that every label of a folder of report layouts prints whole on its line.

    scripts/check-labels.py LAYOUT_FOLDER [PRINT_LAYOUT]

A label is a memo of fixed text on one line in a box with room for one line only, across the page
or turned on its side (Rotation 90 or 270: measured along the box's height). For each
layout the script lists its labels with `print_layout --labels` (build/bench/report), prints them
all, each in its own row with its own font, box and alignment, into a PDF, and checks each label
twice: its text whole on one line of `pdftotext -raw` (turned labels, which pdftotext splits a word
a line, by their ink only), and its ink as long as that of the same label printed in a box twice as
long and no deeper across (pdftoppm), so that a label clipped at its box edge, or broken onto a
second line, is found too. Labels wider than the tolerance are cut at the box edge; the engine's warning must name each.
Each layout is also printed as it stands, without data: the engine must print it or refuse it with a
message within a minute. It prints the labels that are not whole, those cut but not named, the
layouts that crashed or hung the engine, and the figures: labels,
within their box, within the tolerance, cut at the box edge (and named), and the largest overflow
that printed whole. Exit status 1 when a label within the tolerance is not whole, a cut label is not
named or a layout crashed or hung the engine.

Layouts are read as the engine reads them: bytes that are not UTF-8 (Latin-1 under an
encoding="utf-8" header, as many layouts carry) stand for U+FFFD, which the engine prints, and
what follows the layout's closing tag (designer settings some files carry) is not part of it.
"""
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET

FONT_ATTRS = ("Font.Name", "Font.Height", "Font.Size", "Font.Style", "Font.Charset", "Font.Color")
PRINT_LENGTH = 15000      # screen units of rows on one check page (the engine takes pages up to 5 m long)
DPI = 192                 # two device pixels a screen unit
CUT = 1.0                 # screen units of ink a label may lose to antialiasing before it counts as cut
SECOND_LINE = 2.0         # screen units of ink across a label more than on one line: a second line
CUT_WARNING = "text wider than its box is cut at the box edge: "
PRINT_SECONDS = 60        # a layout printed as it stands must end within this, crashed or not


def printable(text):
    """The text as pdftotext gives it back on one line: control characters print as boxes of hex
    digits (lines of their own), spaces may come and go around them."""
    return re.sub(r"\s+", "", "".join(c for c in text if unicodedata.category(c) != "Cc"))


def layout_text(data):
    """The layout as the engine reads it: the root element only, what is not UTF-8 replaced."""
    text = data.decode("utf-8", errors="replace")
    root = re.search(r"<([A-Za-z_][\w.:-]*)", re.sub(r"<\?.*?\?>|<!--.*?-->", "", text, flags=re.S))
    if root:
        end = text.rfind("</%s>" % root.group(1))
        if end >= 0:
            text = text[:end + len(root.group(1)) + 3]
    return text.encode("utf-8")


def read_layout(path):
    with open(path, "rb") as f:
        return ET.fromstring(layout_text(f.read()))


def run_text(args):
    return subprocess.run(args, capture_output=True, text=True, encoding="utf-8", errors="replace")


def number(attrs, name, default):
    return float(attrs.get(name, default).replace(",", "."))


def turned(attrs):
    return attrs.get("Rotation", "0") in ("90", "270")


def label_rows(root, labels):
    """Each label's memo with its own font (or the band's or page's), frames and fills dropped."""
    parents = {c: p for p in root.iter() for c in p}
    rows = []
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
        for k in [k for k in attrs if k.startswith(("On", "Frame.", "Fill.")) or
                  k in ("Style", "DataField", "DataSet", "DataSetName", "Align", "Color", "Visible")]:
            del attrs[k]
        attrs["Font.Color"] = "0"   # ink to measure, whatever the layout's colours
        rows.append(attrs)
    return rows


def check_report(rows, longer):
    """A page with the rows one under another (`longer`: each box twice as long along its text)."""
    placed, top, widest = [], 20.0, 0.0   # room above the first row for a turned label running over its box
    for attrs in rows:
        a = dict(attrs)
        width, height = number(a, "Width", "100"), number(a, "Height", "18")
        if longer:
            if turned(a):
                height = 2 * height + 40
            else:
                width = 2 * width + 40
            a.update({"Width": "%.4f" % width, "Height": "%.4f" % height})
        a.update({"Left": "10", "Top": "%.2f" % top})
        placed.append((top, height, ET.Element("TfrxMemoView", a)))
        widest = max(widest, width)
        top += max(height, 20) + 20
    page = ET.Element("TfrxReportPage", {"Name": "Labels", "PaperWidth": "%.0f" % max(210, (widest + 80) * 25.4 / 96),
                                         "PaperHeight": "%.0f" % max(297, (top + 40) * 25.4 / 96),
                                         "LeftMargin": "0", "RightMargin": "0", "TopMargin": "0", "BottomMargin": "0"})
    band = ET.SubElement(page, "TfrxReportTitle", {"Name": "T", "Top": "0", "Height": "%.2f" % (top + 20),
                                                   "Width": "%.2f" % (widest + 40)})
    band.extend(e for _, _, e in placed)
    report = ET.Element("TfrxReport")
    report.append(page)
    return report, [(t, h) for t, h, _ in placed]


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        m = re.compile(rb"\s*(#[^\n]*\n\s*)*(\S+)").match(data, pos)
        fields.append(m.group(2))
        pos = m.end()
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:]


INK = bytes(1 if v < 160 else 0 for v in range(256))


def ink_extents(pgm, slots, rows):
    """For each row, the length of its ink along the label's text and across it, in screen units."""
    width, height, pixels = pgm
    scale = DPI / 96.0
    out = []
    for (top, h), attrs in zip(slots, rows):
        y0, y1 = max(0, int((top - 10) * scale)), min(height, int((top + max(h, 20) + 10) * scale))
        first_x, last_x, first_y, last_y = width, -1, None, None
        for y in range(y0, y1):
            line = pixels[y * width:(y + 1) * width].translate(INK)
            a = line.find(1)
            if a < 0:
                continue
            first_x, last_x = min(first_x, a), max(last_x, line.rfind(1))
            first_y = y if first_y is None else first_y
            last_y = y
        if last_x < 0:
            out.append((0.0, 0.0))
            continue
        across_page, down_page = (last_x - first_x + 1) / scale, (last_y - first_y + 1) / scale
        out.append((down_page, across_page) if turned(attrs) else (across_page, down_page))
    return out


def chunks(rows):
    """The rows in groups that fit one check page, each box twice as long as in the layout."""
    group, length = [], 0.0
    for attrs in rows:
        h = number(attrs, "Height", "18")
        h = 2 * h + 40 if turned(attrs) else h
        if group and length + max(h, 20) + 20 > PRINT_LENGTH:
            yield group
            group, length = [], 0.0
        group.append(attrs)
        length += max(h, 20) + 20
    if group:
        yield group


def print_rows(tool, rows, longer, work, tag):
    report, slots = check_report(rows, longer)
    check = os.path.join(work, "check-%s.fr3" % tag)
    pdf = os.path.join(work, "check-%s.pdf" % tag)
    ET.ElementTree(report).write(check, encoding="utf-8", xml_declaration=True)
    printed = run_text([tool, check, pdf])
    if printed.returncode != 0:
        return None, printed.stderr.strip()
    base = os.path.join(work, "ink-%s" % tag)
    subprocess.run(["pdftoppm", "-gray", "-r", str(DPI), "-singlefile", pdf, base], check=True)
    text = run_text(["pdftotext", "-raw", pdf, "-"]).stdout
    return (slots, read_pgm(base + ".pgm"), text, printed.stderr), ""


def named_cut(warnings):
    names = set()
    for line in warnings.splitlines():
        if CUT_WARNING in line:
            names.update(n.strip() for n in line.split(CUT_WARNING, 1)[1].split(","))
    return names


def print_as_it_stands(path, tool, work):
    """None when the engine prints the layout, or refuses it with a message, within the time;
    otherwise what went wrong (a crash or a hang)."""
    try:
        printed = subprocess.run([tool, path, os.path.join(work, "as-it-stands.pdf")], capture_output=True,
                                 timeout=PRINT_SECONDS)
    except subprocess.TimeoutExpired:
        return "hung (no end within %d s)" % PRINT_SECONDS
    if printed.returncode < 0 or printed.returncode > 2:
        return "crashed (status %d)" % printed.returncode
    return None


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
    rows = label_rows(root, labels)
    results = []
    for chunk in chunks(rows):
        normal, problem = print_rows(tool, chunk, False, work, "normal")
        if normal is None:
            return None, problem
        longer, problem = print_rows(tool, chunk, True, work, "longer")
        if longer is None:
            return None, problem
        slots, pgm, text, warnings = normal
        lines = [printable(l) for l in text.splitlines()]
        inks = ink_extents(pgm, slots, chunk)
        full = ink_extents(longer[1], longer[0], chunk)
        named = named_cut(warnings)
        for attrs, (along, across), (whole_along, one_line) in zip(chunk, inks, full):
            name = attrs.get("Name", "")
            how, ratio, label = labels[name]
            # Turned text comes back from pdftotext a word a line: its ink alone tells.
            on_one_line = turned(attrs) or any(printable(label) in l for l in lines)
            whole = on_one_line and along >= whole_along - CUT and across <= one_line + SECOND_LINE
            results.append((name, how, ratio, label, whole, name in named, along, whole_along))
    return results, ""


def main():
    folder = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    tool = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "build", "bench", "report", "print_layout")
    counts = {"fits": 0, "tolerance": 0, "clipped": 0}
    layouts = bad = cut_within = named = unnamed = broke = 0
    largest_whole = 0.0
    with tempfile.TemporaryDirectory() as work:
        for file in sorted(os.listdir(folder)):
            if not file.lower().endswith(".fr3"):
                continue
            path = os.path.join(folder, file)
            fault = print_as_it_stands(path, tool, work)
            if fault:
                broke += 1
                print("%s: the engine %s" % (file, fault))
            results, problem = check_layout(path, tool, work)
            if results is None:
                bad += 1
                print("%s: not printed: %s" % (file, problem.splitlines()[-1] if problem else "?"))
                continue
            layouts += 1
            for name, how, ratio, text, whole, is_named, ink, whole_ink in results:
                counts[how] += 1
                if how == "clipped":
                    named += is_named
                    unnamed += not is_named
                    print("%s: %s cut at the box edge (%.3f of its box)%s: %r"
                          % (file, name, ratio, "" if is_named else ", NOT NAMED", text))
                    continue
                if whole:
                    largest_whole = max(largest_whole, ratio)
                else:
                    cut_within += 1
                    print("%s: %s %s (%.3f of its box): %r not whole (ink %.1f of %.1f)"
                          % (file, name, how, ratio, text, ink, whole_ink))
    total = sum(counts.values())
    print("layouts %d (not printed %d, crashed or hung %d), labels %d: within the box %d, within the tolerance %d, "
          "cut at the box edge %d (named %d); cut within the tolerance %d; widest printed whole %.3f of its box"
          % (layouts, bad, broke, total, counts["fits"], counts["tolerance"], counts["clipped"], named, cut_within,
             largest_whole))
    return 1 if cut_within or unnamed or broke else 0


if __name__ == "__main__":
    sys.exit(main())
