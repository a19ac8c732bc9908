"""Reopens documents in Scribus (run inside Scribus) and tells what Scribus sees:

    QT_QPA_PLATFORM=offscreen scribus -g -ns -py tests/scribus/reopen.py OUT.json FILE...

For every FILE, OUT.json gets the whole text of every chain (getAllText of the chain's
first frame, by the frame's name) and whether a PDF export to FILE.pdf worked, or the
error that opening or exporting gave.
"""
import json
import sys

import scribus

result = {}
for path in sys.argv[2:]:
    entry = {}
    try:
        scribus.openDoc(path)
        entry["stories"] = stories = {}
        followers = set()
        frames = []
        # Master pages first: their frames are reached only while editing them.
        for master in scribus.masterPageNames():
            scribus.editMasterPage(master)
            # getAllObjects lists broken entries here; getPageItems does not.
            texts = [n for n, kind, _ in scribus.getPageItems() if kind == 4]
            masterFollowers = {scribus.getNextLinkedFrame(n) for n in texts}
            for n in texts:
                if n not in masterFollowers:
                    stories[n] = scribus.getAllText(n)
            scribus.closeMasterPage()
        for page in range(1, scribus.pageCount() + 1):
            scribus.gotoPage(page)
            for name, kind, _ in scribus.getPageItems():
                if kind == 4:
                    frames.append(name)
        for name in frames:
            nxt = scribus.getNextLinkedFrame(name)
            if nxt:
                followers.add(nxt)
        for name in frames:
            if name not in followers:
                stories[name] = scribus.getAllText(name)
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
