"""Reopens documents in Scribus (run inside Scribus) and tells what Scribus sees:

    QT_QPA_PLATFORM=offscreen scribus -g -ns -py tests/scribus/reopen.py OUT.json FILE...

For every FILE, OUT.json gets the whole text of every story by its frame's name:
getAllText of each chain's first frame and of each text on a path, and getCellText of
every table cell as "TABLE[row,column]" (groups are ungrouped first, so that the frames
in them are reached; nothing is saved); and whether a PDF export to FILE.pdf worked,
or the error that opening or exporting gave.
"""
import json
import sys

import scribus

TEXT, PATH_TEXT, GROUP, TABLE = 4, 8, 12, 16


def items():
    """The items of the current page (or master page), groups opened."""
    listed = scribus.getPageItems()
    while any(kind == GROUP for _, kind, _ in listed):
        for name, kind, _ in listed:
            if kind == GROUP:
                scribus.unGroupObject(name)
        listed = scribus.getPageItems()
    return [(name, kind) for name, kind, _ in listed]


def read(listed, stories):
    texts = [n for n, kind in listed if kind == TEXT]
    followers = {scribus.getNextLinkedFrame(n) for n in texts}
    for name, kind in listed:
        if (kind == TEXT and name not in followers) or kind == PATH_TEXT:
            stories[name] = scribus.getAllText(name)
        elif kind == TABLE:
            for row in range(scribus.getTableRows(name)):
                for column in range(scribus.getTableColumns(name)):
                    stories["%s[%d,%d]" % (name, row, column)] = scribus.getCellText(
                        row, column, name)


result = {}
for path in sys.argv[2:]:
    entry = {}
    try:
        scribus.openDoc(path)
        entry["stories"] = stories = {}
        # Master pages first: their frames are reached only while editing them.
        for master in scribus.masterPageNames():
            scribus.editMasterPage(master)
            # getAllObjects lists broken entries here; getPageItems does not.
            read(items(), stories)
            scribus.closeMasterPage()
        listed = []
        for page in range(1, scribus.pageCount() + 1):
            scribus.gotoPage(page)
            listed += items()
        read(listed, stories)
        pdf = scribus.PDFfile()
        pdf.file = path + ".pdf"
        pdf.save()
        entry["pdf"] = True
        scribus.closeDoc()
    except Exception as e:  # the test reports what Scribus said
        entry["error"] = str(e)
        try:
            scribus.closeDoc()
        except Exception:
            pass
    result[path] = entry
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(result, f, ensure_ascii=True, indent=1)
