"""Swapwright from Scribus's Script menu: takes the last list run on this document back
(swapwright-host undo), saves the file and opens it again. See swapwright.py beside it."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import swapwright  # noqa: E402 (found beside this script)

swapwright.main(swapwright.undo_last_run)
