"""Plays a Scribus user who runs Swapwright's scripts from the Script menu (run inside
Scribus, with SWAPWRIGHT_SCRIBUS_TEST_DIR set for the scripts):

    QT_QPA_PLATFORM=offscreen scribus -g -ns -py tests/scribus/client.py CASE.json OUT.json

CASE.json says what the user does first: "open" a file, or make a "new" document that
was never saved; "move" a frame by 10 points (an unsaved change, marked as Scribus marks
one made by hand);
"select" a frame by its name. Then each of "scripts" is run as Scribus runs a script
of its menu. OUT.json gets, after each script, what Scribus shows: the document's file
name and the text of every story by the name of each of its frames.
"""
import json
import os
import runpy
import sys

import scribus


def shown():
    if not scribus.haveDoc():
        return {"document": None}
    texts = {}
    current = scribus.currentPage()
    for page in range(1, scribus.pageCount() + 1):
        scribus.gotoPage(page)
        for name, kind, _ in scribus.getPageItems():
            if kind == 4:
                texts[name] = scribus.getAllText(name)
    scribus.gotoPage(current)
    return {"document": scribus.getDocName(), "texts": texts}


def main():
    # Opening and closing documents moves the working folder: the paths are taken first.
    case_path, out_path = (os.path.abspath(a) for a in sys.argv[1:3])
    with open(case_path, encoding="utf-8") as f:
        case = json.load(f)
    if case.get("open"):
        scribus.openDoc(case["open"])
    if case.get("new"):
        scribus.newDocument(scribus.PAPER_A4, (40, 40, 40, 40), scribus.PORTRAIT, 1,
                            scribus.UNIT_POINTS, scribus.PAGE_1, 0, 1)
        scribus.setText("Never  saved .", scribus.createText(50, 50, 200, 100))
    if case.get("move"):
        scribus.moveObject(10, 10, case["move"])
        scribus.docChanged(True)  # as an edit in the window marks the document
    if case.get("select"):
        scribus.deselectAll()
        scribus.selectObject(case["select"])
    out = []
    for script in case.get("scripts", []):
        entry = {"script": script}
        try:
            runpy.run_path(script, run_name="__main__")
        except BaseException as e:  # the test reports what escaped the script
            entry["escaped"] = "%s: %s" % (type(e).__name__, e)
        entry.update(shown())
        out.append(entry)
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(out, f, ensure_ascii=False, indent=1)


main()
