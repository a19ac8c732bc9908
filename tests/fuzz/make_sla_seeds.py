#!/usr/bin/env python3
# Makes the seed corpus of the sla_reader fuzz target from the committed Scribus files:
#   python3 tests/fuzz/make_sla_seeds.py
# Each seed keeps what the reader looks at (styles, colours, layers, footnotes, text
# frames, texts on paths, tables and groups with their chain, page and lock attributes,
# and their text: a StoryText, a table's cells, or 1.4's story elements in the frame) and
# drops the rest, so that it stays under the fuzzer's 4096-byte inputs; at most three seeds from
# each file, and one of them again as gzip data.
import gzip
import os
import xml.etree.ElementTree as ET

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
out = os.path.join(root, "tests", "fuzz", "corpus", "sla_reader")
sources = ["tests/scribus/fixtures/features.sla", "tests/scribus/fixtures/book6x9.sla",
           "samples/brochure.sla", "tests/formatting/fixtures/styles.sla",
           "tests/scribus/fixtures/content.sla", "tests/scribus/fixtures/chain14.sla",
           "tests/scribus/fixtures/snapshot150.sla"]
STORY = ("ITEXT", "para", "trail", "tab", "breakline", "breakcol", "breakframe", "nbhyphen",
         "nbspace", "zwspace", "zwnbspace", "var", "MARK")
kept_item = ["PTYPE", "ItemID", "NEXTITEM", "BACKITEM", "OwnPage", "OnMasterPage", "LAYER",
             "LOCK", "ANNAME", "isNoteFrame"]
limit = 3800
per_source = 3


def trimmed(e, parent):
    item = ET.SubElement(parent, e.tag, {k: e.get(k) for k in kept_item if e.get(k) is not None})
    for c in e:
        if c.tag in ("StoryText",) + STORY:
            item.append(c)
        elif c.tag in ("PAGEOBJECT", "MASTEROBJECT"):  # a group's members
            trimmed(c, item)
        elif c.tag == "TableData":
            table = ET.SubElement(item, "TableData")
            for cell in c.findall("Cell"):
                kept = ET.SubElement(table, "Cell", {k: cell.get(k) for k in ("Row", "Column")})
                for st in cell.findall("StoryText"):
                    kept.append(st)


def small(doc, items, version):
    top = ET.Element("SCRIBUSUTF8NEW", {"Version": version})
    d = ET.SubElement(top, "DOCUMENT")
    for e in doc:
        if e.tag in ("CHARSTYLE", "STYLE", "LAYERS", "COLOR", "Marks", "Notes"):
            d.append(e)
    for e in items:
        trimmed(e, d)
    return ET.tostring(top, encoding="utf-8")


def without_extras(doc):
    # Styles keep their name, parents, font and default flag; colours their name.
    for e in doc:
        if e.tag in ("CHARSTYLE", "STYLE"):
            for k in list(e.attrib):
                if k not in ("CNAME", "NAME", "PARENT", "CPARENT", "FONT", "FONTSIZE",
                             "DefaultStyle"):
                    del e.attrib[k]
        elif e.tag == "COLOR":
            e.attrib = {"NAME": e.get("NAME")}
        elif e.tag == "LAYERS":
            e.attrib = {k: e.get(k) for k in ("NUMMER", "NAME", "SICHTBAR", "EDIT") if e.get(k)}


os.makedirs(out, exist_ok=True)
seeds = {}
for src in sources:
    top = ET.parse(os.path.join(root, src)).getroot()
    version = top.get("Version")
    doc = top.find("DOCUMENT")
    without_extras(doc)
    items = [e for e in doc if e.tag in ("PAGEOBJECT", "MASTEROBJECT") and
             e.get("PTYPE") in ("4", "8", "12", "16")]
    name = os.path.basename(src).split(".")[0]
    # As many frames to a seed as fit, in file order, so that chains stay together.
    group, n = [], 0
    for e in items + [None]:
        if e is not None and len(small(doc, group + [e], version)) <= limit:
            group.append(e)
            continue
        if group and n < per_source:
            seeds["%s_%d" % (name, n)] = small(doc, group, version)
            n += 1
        group = [e] if e is not None and len(small(doc, [e], version)) <= limit else []
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
with open(os.path.join(out, "features_0.gz"), "wb") as f:
    f.write(gzip.compress(seeds["features_0"], mtime=0))
