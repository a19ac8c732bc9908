"""Makes the Scribus fixture documents in Scribus itself (run inside Scribus):

    QT_QPA_PLATFORM=offscreen scribus -g -ns -py tests/scribus/make_fixtures.py

(Debian's hyphen-en-us gives the hyphenator its patterns.) It writes these documents to
tests/scribus/fixtures/ and the demo's brochure to samples/brochure.sla:

features.sla (and features.sla.gz, the same document saved compressed): three pages
on the master page "Running" whose frame holds a running head with the page number;
a story chained over the three pages with a footnote, character and paragraph styles,
every special character and hyphenation points; a story on the hidden layer "Notes",
one on the locked layer "Fixed", a locked frame and a rectangle.

book6x9.sla: Debian's template Lulu_and_Createspace_6x9_paper_book (a 1.4 document of
23 pages on 4 master pages with chained frames) re-saved by Scribus as 1.5.

content.sla: what users' documents hold beside plain frames. Page 1: the table
"Prices" (2 by 2, text in three cells), the text on a path "Wave", the frame "Menu" whose
first paragraph has the style "Menu" (two tab stops) and whose other paragraphs have
tab stops of their own, and the group "Group1" holding the text frame "InGroup" and a
rectangle. Page 2: the table "Hidden" on the hidden layer "Notes" and the locked table
"Fixed". Scribus's scripting cannot give a paragraph tab stops of its own, so the script
saves the document, writes them into that copy as Scribus itself writes them, opens the
copy in Scribus and saves it again: the fixture is Scribus's own save.

notext.sla: two pages without a text frame: a rectangle, an ellipse, an empty image
frame, a line and a polygon.

Run with --only NAME,... (features, template, brochure, content, notext) to make some
of them only: every run gives frames new ItemIDs.

Scribus's scripting cannot make a footnote; the script selects one character of the
chain and triggers Scribus's own "Foot/Endnote" action (through PyQt5, inside Scribus),
then types the note's text as key events, which is how the note frame's text reaches
the document's notes.
"""
import os
import sys

import scribus
from PyQt5 import QtCore, QtGui, QtWidgets

app = QtWidgets.QApplication.instance()


def action(text):
    for w in app.topLevelWidgets():
        for a in w.findChildren(QtWidgets.QAction):
            if a.text() == text:
                return a
    raise RuntimeError("no action " + text)


def type_keys(text):
    w = app.focusWidget()
    for ch in text:
        for kind in (QtCore.QEvent.KeyPress, QtCore.QEvent.KeyRelease):
            app.sendEvent(w, QtGui.QKeyEvent(kind, 0, QtCore.Qt.NoModifier, ch))
    app.processEvents()


def footnote(frame, at, text):
    """Replaces the placeholder character at `at` of `frame` with a footnote."""
    app.processEvents()
    scribus.deselectAll()
    scribus.selectObject(frame)
    app.processEvents()
    scribus.selectText(at, 1, frame)
    action("Foot/Endnote").trigger()
    app.processEvents()
    type_keys(text)
    action("Select Item").trigger()
    app.processEvents()


def style_range(frame, text, needle, char_style=None, para_style=None):
    at = text.index(needle)
    scribus.selectText(at, len(needle), frame)
    if char_style:
        scribus.setCharacterStyle(char_style, frame)
    if para_style:
        scribus.setParagraphStyle(para_style, frame)


# Scribus's own codes for its special characters in a frame's text.
LINE_BREAK, COLUMN_BREAK, FRAME_BREAK = "\u2028", "\x1a", "\x1b"
PAGE_NUMBER, PAGE_COUNT, NB_HYPHEN = "\x1e", "\x17", "\u2011"
OTHER_CONTROL, SOFT_HYPHEN = "\x1c", "\u00ad"
NB_SPACE, ZW_SPACE, ZW_NB_SPACE = "\u00a0", "\u200b", "\u2060"


def features(out):
    scribus.newDocument(scribus.PAPER_A5, (30, 30, 30, 30), scribus.PORTRAIT, 1,
                        scribus.UNIT_POINTS, scribus.PAGE_1, 0, 3)
    scribus.createCharStyle(name="Emph", font="DejaVu Sans Oblique")
    scribus.createCharStyle(name="Small", fontsize=9)
    scribus.createParagraphStyle(name="Caption", alignment=scribus.ALIGN_CENTERED, charstyle="Small")

    scribus.createMasterPage("Running")
    scribus.editMasterPage("Running")
    head = scribus.createText(30, 10, 300, 16, "RunningHead")
    scribus.setText("Running head, page " + PAGE_NUMBER + " of " + PAGE_COUNT, head)
    scribus.closeMasterPage()
    for page in (1, 2, 3):
        scribus.applyMasterPage("Running", page)

    frames = []
    for page in (1, 2, 3):
        scribus.gotoPage(page)
        frames.append(scribus.createText(30, 40, 360, 500, "Chain%d" % page))
    scribus.linkTextFrames(frames[0], frames[1])
    scribus.linkTextFrames(frames[1], frames[2])
    chain = ("The first paragraph has an emphasised word and a note#.\n"
             "Caption: a styled paragraph.\n"
             "Specials: tab\tline" + LINE_BREAK + "nbsp" + NB_SPACE + "nbhyphen" + NB_HYPHEN +
             "zw" + ZW_SPACE + "zwnb" + ZW_NB_SPACE + "ctrl" + OTHER_CONTROL + "end.\n"
             "Before the column break" + COLUMN_BREAK + "after it.\n"
             "Before the frame break" + FRAME_BREAK + "on the second page.\n"
             "This is page " + PAGE_NUMBER + " of " + PAGE_COUNT + ".\n"
             "Hyphenation candidates: extraordinary international responsibilities.")
    scribus.setText(chain, frames[0])
    style_range(frames[0], chain, "emphasised", char_style="Emph")
    style_range(frames[0], chain, "Caption: a styled", para_style="Caption")
    scribus.selectText(chain.index("word and"), 4, frames[0])
    scribus.setFontSize(14, frames[0])
    scribus.setTextColor("Red", frames[0])
    # Hyphenation points become flags on characters; a typed soft hyphen is a character.
    # The hyphenator leaves a text alone that already holds a soft hyphen, so it goes first.
    app.processEvents()
    scribus.selectObject(frames[0])
    scribus.selectText(0, len(chain), frames[0])
    scribus.hyphenateText(frames[0])
    scribus.insertText(SOFT_HYPHEN, chain.index("styled") + 3, frames[0])
    footnote(frames[0], chain.index("#"), "The note's own text.")

    scribus.createLayer("Notes")
    scribus.setActiveLayer("Notes")
    scribus.gotoPage(1)
    hidden = scribus.createText(30, 560, 300, 30, "HiddenNote")
    scribus.setText("Hidden layer text.", hidden)
    scribus.setLayerVisible("Notes", False)

    scribus.createLayer("Fixed")
    scribus.setActiveLayer("Fixed")
    scribus.gotoPage(2)
    fixed = scribus.createText(30, 560, 300, 30, "FixedLayerText")
    scribus.setText("Locked layer text.", fixed)
    # Scribus 1.5.8's scripting reads the lock inverted: False writes EDIT="0".
    scribus.setLayerLocked("Fixed", False)

    scribus.setActiveLayer("Background")
    scribus.gotoPage(3)
    locked = scribus.createText(30, 560, 300, 30, "LockedFrame")
    scribus.setText("Locked frame text.", locked)
    scribus.lockObject(locked)

    scribus.gotoPage(1)
    scribus.createRect(300, 560, 40, 40, "Box")

    scribus.saveDocAs(os.path.join(out, "features.sla"))
    scribus.saveDocAs(os.path.join(out, "features.sla.gz"))
    scribus.closeDoc()


def template(out):
    """Debian's 1.4 template of a 6x9 book, re-saved by Scribus as 1.5."""
    scribus.openDoc("/usr/share/scribus/templates/Lulu_and_Createspace_6x9_paper_book/"
                    "Lulu_and_Createspace_6x9_paper_book.sla.gz")
    scribus.saveDocAs(os.path.join(out, "book6x9.sla"))
    scribus.closeDoc()


def brochure(out):
    """The demo's brochure: the start of the sample manuscript, with its faults, in a
    story linked over two pages, a running head on the master page, an editor's remark
    on a hidden layer and a footnote."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "samples", "manuscript.txt"), encoding="utf-8") as f:
        manuscript = f.read()
    text = manuscript[:manuscript.index("Tomas carried")].rstrip("\n")
    text = text.replace("Kelmouth", "Kelmouth#", 1)
    scribus.newDocument(scribus.PAPER_A5, (30, 30, 30, 30), scribus.PORTRAIT, 1,
                        scribus.UNIT_POINTS, scribus.PAGE_1, 0, 2)
    scribus.createMasterPage("Brochure")
    scribus.editMasterPage("Brochure")
    head = scribus.createText(30, 10, 360, 16, "Head")
    scribus.setText("The Harbour Clock  --  a sample , page " + PAGE_NUMBER, head)
    scribus.closeMasterPage()
    frames = []
    for page in (1, 2):
        scribus.applyMasterPage("Brochure", page)
        scribus.gotoPage(page)
        frames.append(scribus.createText(30, 40, 360, 300, "Story%d" % page))
    scribus.linkTextFrames(frames[0], frames[1])
    scribus.setText(text, frames[0])
    footnote(frames[0], text.index("#"), "Kelmouth is an invented harbour town .")
    scribus.createLayer("Editor")
    scribus.setActiveLayer("Editor")
    scribus.gotoPage(1)
    remark = scribus.createText(30, 400, 360, 40, "Remark")
    scribus.setText("Editor :  check the clock's  dates .", remark)
    scribus.setLayerVisible("Editor", False)
    scribus.saveDocAs(os.path.join(out, "brochure.sla"))
    scribus.closeDoc()


def content(out):
    scribus.newDocument(scribus.PAPER_A5, (30, 30, 30, 30), scribus.PORTRAIT, 1,
                        scribus.UNIT_POINTS, scribus.PAGE_1, 0, 2)
    scribus.createParagraphStyle(name="Menu", tabs=[(200.0, 1, "."), (300.0, 0)])
    prices = scribus.createTable(30, 40, 300, 80, 2, 2, "Prices")
    scribus.setCellText(0, 0, "Tea", prices)
    scribus.setCellText(0, 1, "Coffee with milk", prices)
    scribus.setCellText(1, 1, "Three euros", prices)
    box = scribus.createText(30, 200, 200, 20, "PathSource")
    scribus.setText("Around the curve we go", box)
    curve = scribus.createBezierLine([30, 300, 30, 300, 200, 250, 200, 250, 350, 300, 350, 300],
                                     "Curve")
    scribus.createPathText(30, 300, box, curve, "Wave")
    menu = scribus.createText(30, 350, 300, 100, "Menu")
    scribus.setText("Soup\t4.50\tdaily\nBread\t1.20\nWater\t0.80", menu)
    scribus.selectText(0, 5, menu)
    scribus.setParagraphStyle("Menu", menu)
    grouped = scribus.createText(30, 470, 100, 30, "InGroup")
    scribus.setText("Grouped words", grouped)
    scribus.groupObjects([grouped, scribus.createRect(140, 470, 30, 30, "GroupBox")])

    scribus.gotoPage(2)
    fixed = scribus.createTable(30, 40, 200, 30, 1, 1, "Fixed")
    scribus.setCellText(0, 0, "Locked cell", fixed)
    scribus.lockObject(fixed)
    scribus.createLayer("Notes")
    scribus.setActiveLayer("Notes")
    hidden = scribus.createTable(30, 100, 200, 30, 1, 2, "Hidden")
    scribus.setCellText(0, 0, "Hidden cell", hidden)
    scribus.setCellText(0, 1, "Also hidden", hidden)
    scribus.setLayerVisible("Notes", False)
    first = os.path.join(out, "content-unpatched.sla")
    scribus.saveDocAs(first)
    scribus.closeDoc()

    # A paragraph's own tab stops, as Scribus writes them: children of its para or trail.
    with open(first, encoding="utf-8") as f:
        sla = f.read()
    os.remove(first)
    bread = sla.index("<para/>", sla.index('CH="1.20"'))
    sla = sla[:bread] + '<para><Tabs Type="0" Pos="120" Fill=""/></para>' + sla[bread + 7:]
    water = sla.index("<trail/>", sla.index('CH="0.80"'))
    sla = (sla[:water] + '<trail LINESP="20"><Tabs Type="2" Pos="150.5" Fill="-"/>'
           '<Tabs Type="1" Pos="250" Fill=""/></trail>' + sla[water + 8:])
    patched = os.path.join(out, "content-patched.sla")
    with open(patched, "w", encoding="utf-8") as f:
        f.write(sla)
    scribus.openDoc(patched)
    scribus.saveDocAs(os.path.join(out, "content.sla"))
    scribus.closeDoc()
    os.remove(patched)


def notext(out):
    scribus.newDocument(scribus.PAPER_A5, (30, 30, 30, 30), scribus.PORTRAIT, 1,
                        scribus.UNIT_POINTS, scribus.PAGE_1, 0, 2)
    scribus.createRect(30, 30, 200, 100, "Cover")
    scribus.createEllipse(30, 200, 100, 100, "Dot")
    scribus.createImage(150, 200, 150, 100, "Picture")
    scribus.gotoPage(2)
    scribus.createLine(30, 30, 300, 300, "Rule")
    scribus.createPolyLine([30, 400, 100, 450, 200, 400], "Zigzag")
    scribus.saveDocAs(os.path.join(out, "notext.sla"))
    scribus.closeDoc()


here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
only = None
if "--only" in args:
    at = args.index("--only")
    only = set(args[at + 1].split(","))
    del args[at:at + 2]
fixtures = args[0] if len(args) > 0 else os.path.join(here, "fixtures")
samples = args[1] if len(args) > 1 else os.path.join(here, "..", "..", "samples")
for name, make, folder in (("features", features, fixtures), ("template", template, fixtures),
                           ("brochure", brochure, samples), ("content", content, fixtures),
                           ("notext", notext, fixtures)):
    if only is None or name in only:
        make(folder)
