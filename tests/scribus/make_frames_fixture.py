"""Makes tests/scribus/fixtures/frames.sla in Scribus itself (run inside Scribus):

    QT_QPA_PLATFORM=offscreen scribus -g -ns -py tests/scribus/make_frames_fixture.py

Two A5 pages whose frames a Scribus user selects before running a list from Scribus's
Script menu. Page 1: a frame Scribus names itself (so the file gives it no name) whose
story goes on in a frame on page 2, and a frame named "Sidebar"; page 2: that second
frame of the chain and another frame Scribus names itself, with a story of its own.
Every story has doubled spaces and spaces before punctuation.
"""
import os

import scribus

here = os.path.dirname(os.path.abspath(__file__))
scribus.newDocument(scribus.PAPER_A5, (30, 30, 30, 30), scribus.PORTRAIT, 1,
                    scribus.UNIT_POINTS, scribus.PAGE_1, 0, 2)
scribus.gotoPage(1)
first = scribus.createText(60, 60, 300, 40)
scribus.setText("The  selected story , chained over two pages .", first)
sidebar = scribus.createText(60, 300, 300, 60, "Sidebar")
scribus.setText("A  sidebar , left as it is .", sidebar)
scribus.gotoPage(2)
second = scribus.createText(60, 60, 300, 100)
scribus.linkTextFrames(first, second)
other = scribus.createText(60, 300, 300, 60)
scribus.setText("Another  story ; also left .", other)
scribus.saveDocAs(os.path.join(here, "fixtures", "frames.sla"))
