"""Swapwright from Scribus's Script menu: runs a find/change list on the document open
in Scribus, and ("swapwright undo the last list run") takes the last run back.

Run from Script > Scribus Scripts (or Script > Execute Script...), it saves the
document (asking first when it has unsaved changes), opens its file in the host's
default state folder, makes the text frame selected in Scribus the host's selected
frame, starts swapwright and waits for it. After a run that changed the document it
saves it in the host, opens it again in Scribus and shows the counts of each list line.
The programs are looked for on the PATH, then where the install put them, then beside
this script.

For tests only: SWAPWRIGHT_SCRIBUS_TEST_DIR names a folder. The tool then runs in the
terminal with its input from that folder's tool-input; every message box is written to
boxes.jsonl there instead of being shown, and a question takes the next line of answers
("save" or "cancel"; cancel when there is none).
"""
import json
import os
import re
import shutil
import subprocess
import tempfile

import scribus

TITLE = "Swapwright"
# The programs' folder as `cmake --install` put them; the install fills it in.
INSTALLED_BINDIR = None
TEST_SETTING = "SWAPWRIGHT_SCRIBUS_TEST_DIR"
HOST_TIMEOUT = 600  # seconds for one host verb; a run of the tool has none

# QMessageBox's standard buttons, which Scribus's messageBox passes on as they are.
SAVE_BUTTON = 0x800


class Stop(Exception):
    """Ends the entry with a message box; nothing after it runs."""

    def __init__(self, text, icon=scribus.ICON_WARNING):
        Exception.__init__(self, text)
        self.text = text
        self.icon = icon


class HostError(Exception):
    pass


def test_dir():
    return os.environ.get(TEST_SETTING) or None


def record(entry):
    with open(os.path.join(test_dir(), "boxes.jsonl"), "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def message(text, icon=scribus.ICON_INFORMATION):
    if test_dir():
        record({"title": TITLE, "text": text, "icon": icon})
        return
    scribus.messageBox(TITLE, text, icon, scribus.BUTTON_OK | scribus.BUTTON_DEFAULT)


def ask_save(text):
    """True when the user chose Save."""
    if test_dir():
        answers_path = os.path.join(test_dir(), "answers")
        answers = []
        if os.path.exists(answers_path):
            with open(answers_path, encoding="utf-8") as f:
                answers = f.read().split()
        answer = answers.pop(0) if answers else "cancel"
        with open(answers_path, "w", encoding="utf-8") as f:
            f.write("\n".join(answers))
        record({"title": TITLE, "text": text, "question": ["Save", "Cancel"], "answer": answer})
        return answer == "save"
    pressed = scribus.messageBox(
        TITLE,
        text,
        scribus.ICON_WARNING,
        SAVE_BUTTON | scribus.BUTTON_DEFAULT,
        scribus.BUTTON_CANCEL | scribus.BUTTON_ESCAPE,
    )
    return pressed & SAVE_BUTTON != 0


def status_bar(text):
    if test_dir():
        record({"statusBar": text})
    scribus.statusMessage(text)


# -- the programs


def script_dir():
    return os.path.dirname(os.path.abspath(__file__))


def find_program(name):
    found = shutil.which(name)
    if found:
        return found
    for folder in (INSTALLED_BINDIR, script_dir()):
        if folder:
            candidate = os.path.join(folder, name)
            if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
                return candidate
    return None


def find_programs(names):
    found = {name: find_program(name) for name in names}
    missing = [name for name in names if not found[name]]
    if missing:
        places = ["the folders of the PATH"]
        if INSTALLED_BINDIR:
            places.append(INSTALLED_BINDIR)
        places.append(script_dir())
        raise Stop(
            "%s %s not found. %s looked in %s.\n\nInstall Swapwright (cmake --install), or put "
            "swapwright and swapwright-host in one of these folders, and try again."
            % (" and ".join(missing), "was" if len(missing) == 1 else "were", TITLE,
               ", ".join(places)),
            scribus.ICON_CRITICAL,
        )
    return found


class Host:
    """swapwright-host, one verb at a time, on the default state folder."""

    def __init__(self, program):
        self.program = program

    def __call__(self, *args):
        try:
            done = subprocess.run(
                [self.program] + list(args),
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                timeout=HOST_TIMEOUT,
            )
        except (OSError, subprocess.TimeoutExpired) as e:
            raise HostError("swapwright-host %s: %s" % (" ".join(args), e))
        out = done.stdout.decode("utf-8", "replace")
        if done.returncode != 0:
            err = done.stderr.decode("utf-8", "replace").strip()
            if err.startswith("swapwright-host: "):
                err = err[len("swapwright-host: "):]
            raise HostError(err or "swapwright-host %s ended with status %d"
                            % (" ".join(args), done.returncode))
        return out

    def status(self):
        return json.loads(self("status", "--json"))

    def document(self, path):
        """The host's document of this file (its number from 1 and its entry), or None."""
        for entry in self.status().get("documents", []):
            if entry.get("path") and same_file(entry["path"], path):
                return entry["number"], entry
        return None


# -- the document in Scribus


def document_path():
    if not scribus.haveDoc():
        raise Stop("No documents are open. Please open a document and try again.")
    path = scribus.getDocName()
    if not path:
        raise Stop(
            "The document has never been saved, so it has no file for a list to run on. "
            "Save it (File > Save As...) and try again."
        )
    return os.path.abspath(path)


def main_window():
    try:
        from PyQt5 import QtWidgets
    except ImportError:
        return None
    app = QtWidgets.QApplication.instance()
    for w in app.topLevelWidgets() if app else []:
        if w.metaObject().className() == "ScribusMainWindow":
            return w
    return None


def has_unsaved_changes():
    # Scribus marks a changed document with a star in its window's title; where that
    # cannot be read, the document is taken as changed, so the user is asked.
    window = main_window()
    if window is None:
        return True
    return window.windowTitle().rstrip("]").endswith("*")


def save_in_scribus(path):
    if not has_unsaved_changes():
        return
    if not ask_save(
        "Document:\n%s\nhas been changed since the last save.\n\nSave it now? The list runs "
        "on the file, so it must hold what you see." % path
    ):
        raise Stop("Nothing was run; the document is as it was.", scribus.ICON_INFORMATION)
    before = stat_of(path)
    scribus.saveDoc()
    if has_unsaved_changes() or stat_of(path) == before:
        raise Stop("Scribus could not save the document, so no list was run on it.")


def stat_of(path):
    try:
        s = os.stat(path)
        return (s.st_size, s.st_mtime_ns, s.st_ino)
    except OSError:
        return None


def selected_frame():
    """The first selected item when it is text: its name, page (from 1) and place."""
    if scribus.selectionCount() < 1:
        return None
    name = scribus.getSelectedObject(0)
    if scribus.getObjectType(name) not in ("TextFrame", "PathText"):
        return None
    frame = {"name": name, "page": None}
    frame["x"] = scribus.getProperty(name, "xPos")
    frame["y"] = scribus.getProperty(name, "yPos")
    current = scribus.currentPage()
    try:
        for page in range(1, scribus.pageCount() + 1):
            scribus.gotoPage(page)
            if any(item[0] == name for item in scribus.getPageItems()):
                frame["page"] = page
                break
    finally:
        scribus.gotoPage(current)
    return frame


def reopen(path, frame):
    """Opens the file again in Scribus, as Revert to Saved does (without its question:
    the document has no unsaved changes); selects the frame again when it is there."""
    count = scribus.haveDoc()
    activate(path)
    scribus.closeDoc()
    settle()
    if scribus.haveDoc() >= count:
        raise RuntimeError("Scribus did not close the document")
    scribus.openDoc(path)
    if scribus.haveDoc() != count or not same_file(scribus.getDocName(), path):
        raise RuntimeError("Scribus did not open it")
    if frame and scribus.objectExists(frame["name"]):
        scribus.selectObject(frame["name"])


def activate(path):
    # While the tool's window had the focus Scribus let go of its active document window,
    # and closeDoc closes the active one: this file's window is made the active one again.
    window = main_window()
    if window is None:
        return
    from PyQt5 import QtWidgets

    for area in window.findChildren(QtWidgets.QMdiArea):
        for sub in area.subWindowList():
            if same_file(sub.windowTitle().rstrip("*"), path):
                window.activateWindow()
                area.setActiveSubWindow(sub)
    settle()


def settle():
    try:
        from PyQt5 import QtCore
    except ImportError:
        return
    QtCore.QCoreApplication.processEvents(QtCore.QEventLoop.ExcludeUserInputEvents)


def same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


# -- a run


def open_in_host(host, path):
    # A copy left from an earlier run may be older than the file Scribus just saved.
    held = host.document(path)
    if held:
        host("close", "--discard", str(held[0]))
    host("open", path)


def select_in_host(host, frame):
    if not frame:
        host("select", "none")
        return
    args = ["select", "frame", "--name", frame["name"]]
    if frame["page"]:
        args += ["--page", str(frame["page"])]
    args += ["--at", "%r,%r" % (float(frame["x"]), float(frame["y"]))]
    try:
        host(*args)
    except HostError as e:
        raise Stop(
            "The frame selected in Scribus (\"%s\") is not one the host can select: %s.\n\nNo "
            "list was run. Select a frame of the story to run the list on, or nothing (Edit > "
            "Deselect All) to run it on the whole document." % (frame["name"], e)
        )


def run_tool(program):
    """Starts swapwright and waits for it: its status, standard output and error."""
    env = dict(os.environ)
    stdin = subprocess.DEVNULL
    if test_dir():
        env["SWAPWRIGHT_UI"] = "terminal"
        stdin = open(os.path.join(test_dir(), "tool-input"), "rb")
    else:
        env["SWAPWRIGHT_UI"] = "qt"
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        try:
            tool = subprocess.Popen([program], stdin=stdin, stdout=out, stderr=err, env=env)
        finally:
            if stdin is not subprocess.DEVNULL:
                stdin.close()
        wait_painting(tool)
        out.seek(0)
        err.seek(0)
        return (tool.returncode, out.read().decode("utf-8", "replace"),
                err.read().decode("utf-8", "replace"))


def wait_painting(process):
    # Scribus keeps drawing its window under the tool's, but takes no input meanwhile.
    try:
        from PyQt5 import QtCore
    except ImportError:
        process.wait()
        return
    while True:
        try:
            process.wait(timeout=0.05)
            return
        except subprocess.TimeoutExpired:
            QtCore.QCoreApplication.processEvents(QtCore.QEventLoop.ExcludeUserInputEvents)


REPORT_START = re.compile(r"^(.*): in the (document|selected story|selected text)$")


def report_of(*outputs):
    """The lines the tool printed as the list ran: its target, each line's count, the
    totals."""
    for text in outputs:
        lines = text.splitlines()
        for i, line in enumerate(lines):
            m = REPORT_START.match(line)
            if not m:
                continue
            prefix = m.group(1) + ":"
            report = [line]
            for follow in lines[i + 1:]:
                if not follow.startswith(prefix):
                    break
                report.append(follow)
            return report
    return []


STOP_BOX = re.compile(r"^\*\*\* (.*) \*\*\*$")


def failure_of(*outputs):
    """The text of the last stop box the tool showed (it prints each one, as the
    terminal shows it, on its output or standard error)."""
    found = None
    for text in outputs:
        lines = text.splitlines()
        for i, line in enumerate(lines):
            if STOP_BOX.match(line):
                body = []
                for follow in lines[i + 1:]:
                    if not follow or follow.startswith("swapwright: ") or STOP_BOX.match(follow):
                        break
                    body.append(follow)
                found = "\n".join(body)
    return found


def run_list():
    path = document_path()
    programs = find_programs(["swapwright", "swapwright-host"])
    save_in_scribus(path)
    host = Host(programs["swapwright-host"])
    try:
        open_in_host(host, path)
    except HostError as e:
        raise Stop("The host could not open the document: %s\n\nNo list was run." % e)
    frame = selected_frame()
    select_in_host(host, frame)

    status, out, err = run_tool(programs["swapwright"])
    report = report_of(out, err)
    try:
        held = host.document(path)
    except HostError as e:
        raise Stop("The host could not say what the run did: %s\nYour file is as it was." % e)
    changed = bool(held and held[1].get("modified"))

    if status != 0:
        failure = failure_of(out, err) or err.strip() or "swapwright ended with status %d" % status
        if changed:
            after = (
                "Your file is as it was: the changes of the lines that ran are only in the "
                "host's copy. swapwright-host diff shows them, swapwright-host save writes "
                "them to the file, swapwright-host undo takes them back."
            )
        else:
            after = "Your document was not changed."
        raise Stop("The list run failed:\n%s\n\n%s" % (failure, after), scribus.ICON_CRITICAL)
    if not changed:
        if report:
            message("\n".join(report) + "\n\nThe document was not changed.")
            status_bar(report[-1])
        return

    try:
        host("save")
    except HostError as e:
        raise Stop(
            "The run's changes could not be saved: %s\n\nYour file is as the host last saved "
            "it, without this run. The changes are in the host's copy: once the cause is "
            "fixed, swapwright-host save writes them (then open the file again in Scribus); "
            "swapwright-host undo takes the run back." % e,
            scribus.ICON_CRITICAL,
        )
    try:
        reopen(path, frame)
    except Exception as e:  # whatever Scribus says, the file holds the run
        raise Stop(
            "The file holds the run's changes, but Scribus could not open it again: %s\n\n"
            "Open it with File > Open. To take the run back: swapwright-host undo, then "
            "swapwright-host save." % e,
            scribus.ICON_CRITICAL,
        )
    message("\n".join(report) + "\n\nThe document was saved and opened again with the changes.")
    status_bar(report[-1] if report else "The list run changed the document.")


# -- undo


def undo_last_run():
    path = document_path()
    programs = find_programs(["swapwright-host"])
    if has_unsaved_changes():
        raise Stop(
            "Document:\n%s\nhas been changed since the last save.\n\nUndoing the last list run "
            "puts the file back as it was before the run and opens it again, so these changes "
            "would be lost. Drop them first (File > Revert to Saved), then try again." % path
        )
    host = Host(programs["swapwright-host"])
    held = host.document(path)
    if not held:
        raise Stop("The host holds no list run of this document, so there is nothing to undo.")
    number, entry = held
    if entry.get("modified"):
        raise Stop(
            "The host's copy of this document has changes that are not in the file "
            "(swapwright-host diff shows them). Save or revert them there first."
        )
    if host.status().get("activeDocument") != number:
        host("activate", str(number))
    try:
        undone = host("undo").strip()
    except HostError as e:
        raise Stop("Nothing was undone: %s" % e)
    held = host.document(path)
    if not (held and held[1].get("modified")):
        host("redo")
        raise Stop(
            "The host's last list run was not on this document (%s), so nothing here was "
            "undone." % undone
        )
    try:
        host("save")
    except HostError as e:
        try:
            host("redo")
            state = "The document and the host are as they were: the run stays."
        except HostError as again:
            state = ("The host's copy is undone but the file is not: swapwright-host redo "
                     "brings the run back (it said: %s)." % again)
        raise Stop("The undone document could not be saved: %s\n\n%s" % (e, state),
                   scribus.ICON_CRITICAL)
    try:
        reopen(path, None)
    except Exception as e:  # whatever Scribus says, the file is back as it was
        raise Stop(
            "The file is back as it was before the run, but Scribus could not open it again: "
            "%s\n\nOpen it with File > Open. To bring the run back: swapwright-host redo, then "
            "swapwright-host save." % e,
            scribus.ICON_CRITICAL,
        )
    message("The last list run was undone, and the document opened again as it was before it:"
            "\n%s" % describe_run(host, undone))
    status_bar("Undone: " + undone)


def describe_run(host, undone):
    # "undid run 5 (swapwright, 2027-...): ..." names the run; the log says what it did.
    m = re.match(r"undid run (\d+) ", undone)
    try:
        log = host("log").splitlines() if m else []
    except HostError:
        log = []
    lines = []
    for line in log:
        if line.startswith("run "):
            if lines:
                break
            if line.split()[1] == m.group(1):
                lines.append(line)
        elif lines:
            lines.append(line)
    if not lines:
        return undone
    return "\n".join(lines[:11] + (["  ..."] if len(lines) > 11 else []))


def main(entry):
    try:
        entry()
    except Stop as stop:
        message(stop.text, stop.icon)
    except HostError as e:
        message("The host failed: %s" % e, scribus.ICON_CRITICAL)


if __name__ == "__main__":
    main(run_list)
