"""Writes the small documents of Scribus versions before 1.5's own layout, from the
format as Scribus 1.4 writes it (plain Python, no Scribus needed):

    python3 tests/scribus/make_old_versions.py [FOLDER]

chain14.sla (Version="1.4.6"): three pages on the master page "Normal", whose frame
holds "Page " and the page number. In 1.4 a story's elements stand directly in its
frame and NEXTITEM/BACKITEM give the position of the next/previous frame among the
page objects (0-based, in file order, a rectangle and a path text among them): the
story "Chain" runs over frames on the three pages, its paragraphs with the style
"Price" (a tab stop) and with tab stops of their own. A frame on the hidden layer
"Notes", a locked frame, and the text on a path along a line.

snapshot150.sla (Version="1.5.0svn"): the development snapshot's layout, story
elements directly in the frame as in 1.4, but with ItemIDs that NEXTITEM and BACKITEM
name, a paragraph with a tab stop of its own, and frames in a group, which 1.5 nests.

Scribus 1.5.8 reads both (its 1.4 and 1.5 loaders); the tests check that it shows
the texts the host reads (tests/scribus/reopen.py).
"""
import os
import sys

DOCUMENT = ('<DOCUMENT ANZPAGES="3" PAGEWIDTH="420" PAGEHEIGHT="595" BORDERLEFT="30" '
            'BORDERRIGHT="30" BORDERTOP="30" BORDERBOTTOM="30" ORIENTATION="0" '
            'PAGESIZE="A5" FIRSTNUM="1" BOOK="0" AUTOTEXT="0" UNITS="0" '
            'DFONT="DejaVu Sans Book" DSIZE="12" DCOL="1" DGAP="0" TabFill="" TabWidth="36" '
            'TITLE="" AUTHOR="" LANGUAGE="English" ALAYER="0" GROUPC="1" AUTOL="20" '
            'MINWORDLEN="3" HYCOUNT="2" PEN="Black" BRUSH="None" PENLINE="Black" '
            'PENTEXT="Black" StrokeText="Black">')
PAGE = ('<{tag} PAGEXPOS="20" PAGEYPOS="{y}" PAGEWIDTH="420" PAGEHEIGHT="595" '
        'BORDERLEFT="30" BORDERRIGHT="30" BORDERTOP="30" BORDERBOTTOM="30" NUM="{num}" '
        'NAM="{name}" MNAM="{master}" Size="A5" Orientation="0" LEFT="0" '
        'VerticalGuides="" HorizontalGuides=""/>')
ITEM = ('XPOS="{x}" YPOS="{y}" WIDTH="{w}" HEIGHT="{h}" RADRECT="0" FRTYPE="0" CLIPEDIT="0" '
        'PWIDTH="1" PCOLOR="None" PCOLOR2="None" TXTFILL="Black" TXTSTROKE="Black" '
        'COLUMNS="1" COLGAP="0" NAMEDLST="" SHADE="100" SHADE2="100" GRTYP="0" ROT="0" '
        'PLINEART="1" PLINEEND="0" PLINEJOIN="0" LINESP="15" LINESPMode="0" LOCALSCX="1" '
        'LOCALSCY="1" LOCALX="0" LOCALY="0" PICART="1" PLTSHOW="0" BASEOF="0" '
        'textPathType="0" textPathFlipped="0" FLIPPEDH="0" FLIPPEDV="0" SCALETYPE="1" '
        'RATIO="1" PRINTABLE="1" ANNOTATION="0" ANNAME="{name}" TEXTFLOWMODE="0" '
        'TEXTFLOW="0" TEXTFLOW2="0" TEXTFLOW3="0" AUTOTEXT="0" EXTRA="0" TEXTRA="0" '
        'BEXTRA="0" REXTRA="0" PFILE="" PFILE2="" PFILE3="" PRFILE="" EPROF="" IRENDER="1" '
        'EMBEDDED="1" LOCK="{lock}" LOCKR="0" REVERS="0" TransValue="0" TransValueS="0" '
        'isTableItem="0" TopLine="0" LeftLine="0" RightLine="0" BottomLine="0" '
        'isGroupControl="0" NUMDASH="0" DASHS="" DASHOFF="0" NUMPO="16" '
        'POCOOR="0 0 0 0 {w} 0 {w} 0 {w} 0 {w} 0 {w} {h} {w} {h} {w} {h} {w} {h} 0 {h} 0 {h} '
        '0 {h} 0 {h} 0 0 0 0 " NUMCO="16" '
        'COCOOR="0 0 0 0 {w} 0 {w} 0 {w} 0 {w} 0 {w} {h} {w} {h} {w} {h} {w} {h} 0 {h} 0 {h} '
        '0 {h} 0 {h} 0 0 0 0 " NUMGROUP="{ngroup}" GROUPS="{groups}" LANGUAGE="English" '
        'startArrowIndex="0" endArrowIndex="0" LAYER="{layer}" NEXTITEM="{next}" '
        'BACKITEM="{back}"')


def item(tag, ptype, page, name, x, y, w, h, story=(), nxt=-1, back=-1, layer=0, lock=0,
         master="", extra="", groups=(), indent="        "):
    # Scribus lays single pages out one below the other, 40 pt apart: an item is on the
    # page its place is on.
    x, y = 20 + x, 20 + (0 if master else page * 635) + y
    attrs = ITEM.format(x=x, y=y, w=w, h=h, name=name, lock=lock, layer=layer, next=nxt,
                        back=back, ngroup=len(groups), groups=" ".join(map(str, groups)))
    if master:
        attrs += ' OnMasterPage="%s"' % master
    lines = ['%s<%s OwnPage="%d" PTYPE="%d" %s%s>' % (indent, tag, page, ptype, attrs, extra)]
    lines += [indent + "    " + e for e in story]
    lines.append(indent + "    <PageItemAttributes/>")
    lines.append("%s</%s>" % (indent, tag))
    return "\n".join(lines)


def document(version, objects, masters, styles="", layers=None):
    layers = layers or [(0, "Background", 1, 1)]
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<SCRIBUSUTF8NEW Version="%s">' % version, "    " + DOCUMENT,
           '        <COLOR NAME="Black" CMYK="#000000ff" Spot="0" Register="0"/>',
           '        <COLOR NAME="White" CMYK="#00000000" Spot="0" Register="0"/>',
           '        <STYLE NAME="Default Paragraph Style" DefaultStyle="1" ALIGN="0" '
           'LINESPMode="0" LINESP="15" INDENT="0" RMARGIN="0" FIRST="0" VOR="0" NACH="0"/>']
    out += ["        " + s for s in styles]
    out.append('        <CHARSTYLE CNAME="Default Character Style" DefaultStyle="1" '
               'FONT="DejaVu Sans Book" FONTSIZE="12" FCOLOR="Black" FSHADE="100"/>')
    for number, name, visible, editable in layers:
        out.append('        <LAYERS NUMMER="%d" LEVEL="%d" NAME="%s" SICHTBAR="%d" DRUCKEN="1" '
                   'EDIT="%d" FLOW="1" TRANS="1" BLEND="0" OUTL="0" LAYERC="#000000"/>'
                   % (number, number, name, visible, editable))
    out.append('        <PageSets><Set Name="Single Page" FirstPage="0" Rows="1" Columns="1"/>'
               '</PageSets>')
    out.append('        <Sections><Section Number="0" Name="0" From="0" To="2" '
               'Type="Type_1_2_3" Start="1" Reversed="0" Active="1"/></Sections>')
    out.append("        " + PAGE.format(tag="MASTERPAGE", y=20, num=0, name="Normal", master=""))
    for n in range(3):
        out.append("        " + PAGE.format(tag="PAGE", y=20 + 635 * n, num=n, name="",
                                            master="Normal"))
    out += masters
    out += objects
    out += ["    </DOCUMENT>", "</SCRIBUSUTF8NEW>", ""]
    return "\n".join(out)


def chain14():
    price = ['<STYLE NAME="Price" PARENT="Default Paragraph Style" FONTSIZE="11">',
             '            <Tabs Type="1" Pos="300" Fill="."/>', "        </STYLE>"]
    masters = [item("MASTEROBJECT", 4, 0, "Folio", 30, 560, 360, 20, master="Normal", story=[
        '<ITEXT FONT="DejaVu Sans Book" FONTSIZE="9" CH="Page "/>',
        '<var name="pgno" FONT="DejaVu Sans Book" FONTSIZE="9"/>', "<trail/>"])]
    chain = [
        '<ITEXT FONT="DejaVu Sans Bold" FONTSIZE="14" CH="A story over three pages"/>',
        '<para PARENT="Default Paragraph Style"/>',
        '<ITEXT CH="Tea"/>', "<tab/>", '<ITEXT CH="2.50"/>', '<para PARENT="Price"/>',
        '<ITEXT CH="Cake"/>', "<tab/>", '<ITEXT CH="3.20"/>',
        '<para PARENT="Price">', '    <Tabs Type="0" Pos="200" Fill=""/>', "</para>",
        '<ITEXT CH="It goes on to the next frame"/>', "<breakframe/>",
        '<ITEXT CH="and to the last page, where it ends."/>',
        '<trail ALIGN="0">', '    <Tabs Type="2" Pos="150" Fill="-"/>', "</trail>"]
    objects = [
        item("PAGEOBJECT", 6, 0, "Box", 300, 30, 40, 40),                              # 0
        item("PAGEOBJECT", 4, 0, "Chain", 30, 80, 360, 300, story=chain, nxt=4),      # 1
        item("PAGEOBJECT", 4, 0, "Hidden", 30, 400, 360, 40, layer=1,
             story=['<ITEXT CH="Hidden words."/>', "<trail/>"]),                      # 2
        item("PAGEOBJECT", 4, 1, "Locked", 30, 400, 360, 40, lock=1,
             story=['<ITEXT CH="Locked words."/>', "<trail/>"]),                      # 3
        item("PAGEOBJECT", 4, 1, "Chain2", 30, 80, 360, 300, nxt=6, back=1),         # 4
        item("PAGEOBJECT", 8, 2, "Along", 30, 450, 300, 10,
             story=['<ITEXT CH="Along the line"/>', "<trail/>"]),                     # 5
        item("PAGEOBJECT", 4, 2, "Chain3", 30, 80, 360, 300, back=4),                # 6
    ]
    return document("1.4.6", objects, masters, styles=price,
                    layers=[(0, "Background", 1, 1), (1, "Notes", 0, 1)])


def snapshot150():
    def ids(n):
        return ' ItemID="%d"' % (1000 + n)
    objects = [
        item("PAGEOBJECT", 4, 0, "First", 30, 80, 360, 200, nxt=1003, extra=ids(1), story=[
            '<ITEXT CH="A snapshot story"/>', "<para>", '    <Tabs Type="0" Pos="90" Fill=""/>',
            "</para>",
            '<ITEXT CH="that goes on"/>', "<trail/>"]),
        item("PAGEOBJECT", 6, 0, "Box", 300, 300, 40, 40, extra=ids(2)),
        item("PAGEOBJECT", 4, 1, "Second", 30, 80, 360, 200, back=1001, extra=ids(3)),
    ]
    group = item("PAGEOBJECT", 12, 2, "Group", 30, 80, 360, 100, extra=ids(4))
    member = item("PAGEOBJECT", 4, 2, "Member", 30, 80, 360, 100, extra=ids(5),
                  indent="            ", story=['<ITEXT CH="In a group"/>', "<trail/>"])
    group = group.replace("        </PAGEOBJECT>", member + "\n        </PAGEOBJECT>")
    objects.append(group)
    return document("1.5.0svn", objects, [])


folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "fixtures")
for name, make in (("chain14.sla", chain14), ("snapshot150.sla", snapshot150)):
    with open(os.path.join(folder, name), "w", encoding="utf-8", newline="\n") as f:
        f.write(make())
