// The Win32 window under a real window manager (Wine's, in CI): its layout and
// styles, what File1 lists, the loop's events, and the two kinds of message box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "ui/win32/win32_toolkit.h"

namespace {

namespace fs = std::filesystem;
using ui::win32::Layout;
using ui::win32::Win32Toolkit;

// Copied unit by unit: on Windows wchar_t and char16_t are both 16-bit UTF-16 units, so surrogate
// pairs come through unchanged.
std::u16string u16(const fs::path& p) {
  std::wstring w = p.wstring();
  return std::u16string(w.begin(), w.end());
}

// Text longer than 255 characters is cut to fit the buffer. A window without text, or a failed
// call, gives length 0 and so an empty string.
std::wstring textOf(HWND h) {
  wchar_t buf[256];
  int n = GetWindowTextW(h, buf, 256);
  return std::wstring(buf, n);
}

/// A folder of its own under the temporary folder, removed afterwards.
struct Folder {
  Folder() {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    // The process id keeps test programs running side by side apart, and the counter separates
    // folders made within one process, such as `f` and `empty` in the listing test.
    path = fs::path(tmp) / ("swapwright-win32-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(counter++));
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    // Clears attributes such as the hidden one that the listing test sets, before the whole tree
    // is deleted.
    for (auto& e : fs::recursive_directory_iterator(path, ec))
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path, ec);
  }
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // file is complete before a test lists the folder.
  void file(const char* name) { std::ofstream(path / name) << "text\tx\ty\t{}\r\n"; }
  fs::path path;
  static inline int counter = 0;
};

/// Events that do what a test asks and count what arrived.
struct Events : ui::WindowEvents {
  // An unset callback is skipped. The counters go up before the callback runs, so an event is
  // counted even when its callback throws or ends the program.
  std::function<void()> onLoad, onRun, onExit;
  int loads = 0, runs = 0, exits = 0;
  void load() override {
    ++loads;
    if (onLoad) onLoad();
  }
  void command1Click() override {
    ++runs;
    if (onRun) onRun();
  }
  void command2Click() override {
    ++exits;
    if (onExit) onExit();
  }
};

// Runs `f` once the loop is going (a thread timer fires only from inside it).
std::function<void()> later;
// A timer repeats until it is killed, so that comes first. `later` is emptied before `f` runs,
// which lets `f` call whenShown again to queue a further step.
void CALLBACK fireLater(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto f = std::exchange(later, nullptr);
  if (f) f();
}
// There is one slot: a second call before the timer fires replaces the first function. With no
// window given, the system picks the timer id and passes it to fireLater.
void whenShown(std::function<void()> f) {
  later = std::move(f);
  SetTimer(nullptr, 0, 10, &fireLater);
}

// Converts screen coordinates to the parent's client coordinates. A RECT is laid out as two
// POINTs, hence the count of 2.
RECT clientRectOf(HWND child, HWND parent) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The window's client area and controls at `dpi`: the 96-dpi layout scaled.
void expectLayoutAt(const Win32Toolkit& tk, int dpi) {
  EXPECT_EQ(tk.dpi(), dpi);
  // MulDiv rounds to the nearest whole number: at 120 dpi a width of 209 is 261.25 and becomes
  // 261, and a height of 311 is 388.75 and becomes 389.
  auto px = [&](int v) { return MulDiv(v, dpi, 96); };
  RECT client;
  GetClientRect(tk.form1(), &client);
  EXPECT_EQ(client.right, px(209));
  EXPECT_EQ(client.bottom, px(311));
  struct Row {
    const char* name;
    HWND h;
    Layout l;
  };
  for (const Row& r : {Row{"File1", tk.file1(), ui::win32::kFile1},
                       Row{"Command1", tk.command1(), ui::win32::kCommand1},
                       Row{"Command2", tk.command2(), ui::win32::kCommand2}}) {
    RECT c = clientRectOf(r.h, tk.form1());
    EXPECT_EQ(c.left, px(r.l.left)) << r.name << " at " << dpi;
    EXPECT_EQ(c.top, px(r.l.top)) << r.name << " at " << dpi;
    EXPECT_EQ(c.right - c.left, px(r.l.width)) << r.name << " at " << dpi;
    EXPECT_EQ(c.bottom - c.top, px(r.l.height)) << r.name << " at " << dpi;
  }
}

TEST(Win32Window, ControlsSitWhereTheFormPlacesThem) {
  Win32Toolkit tk;
  // scripts/windows runs this once more on a 144-dpi screen, and says so here.
  const char* dpi = std::getenv("SWAPWRIGHT_EXPECT_DPI");
  // Without the variable the expected dpi is the toolkit's own, so only the scaling of the layout
  // is really tested.
  expectLayoutAt(tk, dpi ? std::atoi(dpi) : tk.dpi());
}

TEST(Win32Window, MovedToAMonitorOfAnotherResolutionItScalesAgain) {
  Win32Toolkit tk;
  const int before = tk.dpi();
  for (int dpi : {192, 120, before}) {
    // The suggested size is that of the client area alone, with no room for caption and border.
    // The layout check therefore needs the window to work out its own size, while the position is
    // taken from here.
    RECT suggested{100, 50, 100 + MulDiv(209, dpi, 96), 50 + MulDiv(311, dpi, 96)};
    SendMessageW(tk.form1(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    expectLayoutAt(tk, dpi);
    RECT w;
    GetWindowRect(tk.form1(), &w);
    EXPECT_EQ(w.left, 100);
    EXPECT_EQ(w.top, 50);
  }
}

TEST(Win32Window, FixedBorderCloseBoxOnlyAndNoDefaultButton) {
  Win32Toolkit tk;
  EXPECT_EQ(textOf(tk.form1()), L"Find/Change by List");
  LONG style = GetWindowLongW(tk.form1(), GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_EQ(textOf(tk.command1()), L"Run");
  EXPECT_EQ(textOf(tk.command2()), L"Exit");
  // The mask leaves only the button kind; a default button, which Enter would press, has a
  // different kind.
  for (HWND b : {tk.command1(), tk.command2()})
    EXPECT_EQ(GetWindowLongW(b, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  LONG list = GetWindowLongW(tk.file1(), GWL_STYLE);
  EXPECT_FALSE(list & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL));
  // Tab order File1, Command1, Command2, and round again.
  EXPECT_EQ(GetNextDlgTabItem(tk.form1(), tk.file1(), FALSE), tk.command1());
  EXPECT_EQ(GetNextDlgTabItem(tk.form1(), tk.command1(), FALSE), tk.command2());
  EXPECT_EQ(GetNextDlgTabItem(tk.form1(), tk.command2(), FALSE), tk.file1());
  for (HWND h : {tk.file1(), tk.command1(), tk.command2()})
    EXPECT_NE(SendMessageW(h, WM_GETFONT, 0, 0), 0);
}

TEST(Win32Window, File1ListsTheVisibleTxtFilesOnly) {
  Folder f;
  // Each name probes a rule: A.TXT the letter case, c.txt.bak that the pattern must reach the end
  // of the name, and folder.txt below that a matching folder is left out.
  for (const char* n : {"b.txt", "A.TXT", "notes.doc", "hidden.txt", "c.txt.bak"}) f.file(n);
  fs::create_directory(f.path / "folder.txt");
  SetFileAttributesW((f.path / "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
  Win32Toolkit tk;
  tk.pointFileList(u16(f.path));
  std::vector<std::u16string> shown;
  for (LRESULT i = 0, n = SendMessageW(tk.file1(), LB_GETCOUNT, 0, 0); i < n; ++i) {
    // Reads each entry through selectedFileName, so the test covers that method too; a "?" would
    // mark an entry that gave no name.
    SendMessageW(tk.file1(), LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    shown.push_back(tk.selectedFileName().value_or(u"?"));
  }
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"A.TXT", u"b.txt"}));

  SendMessageW(tk.file1(), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(tk.selectedFileName(), std::nullopt);
  Folder empty;
  // Pointing the list at another folder has to drop the entries of the previous one.
  tk.pointFileList(u16(empty.path));
  EXPECT_EQ(SendMessageW(tk.file1(), LB_GETCOUNT, 0, 0), 0);
}

TEST(Win32Window, EndingTheProgramInLoadNeverShowsTheWindow) {
  Win32Toolkit tk;
  Events ev;
  bool everShown = false;
  ev.onLoad = [&] { tk.endProgram(7); };
  EXPECT_EQ(tk.run(ev), 7);
  everShown = IsWindowVisible(tk.form1());
  EXPECT_FALSE(everShown);
  EXPECT_EQ(ev.runs + ev.exits, 0);
}

TEST(Win32Window, ShownCentredWithFocusOnFile1AndCloseBoxEndsWithoutAnEvent) {
  Win32Toolkit tk;
  Events ev;
  bool visible = false, focused = false;
  RECT w{}, area{};
  ev.onLoad = [&] {
    // Load comes before the window is shown, so the checks wait for a timer that fires inside the
    // loop.
    whenShown([&] {
      visible = IsWindowVisible(tk.form1());
      focused = GetFocus() == tk.file1();
      GetWindowRect(tk.form1(), &w);
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
      PostMessageW(tk.form1(), WM_CLOSE, 0, 0);
    });
  };
  EXPECT_EQ(tk.run(ev), 0);
  EXPECT_TRUE(visible);
  EXPECT_TRUE(focused);
  // Sums of opposite edges are twice the centre, so a tolerance of 2 allows the centre to be one
  // pixel off.
  EXPECT_LE(std::abs((w.left + w.right) - (area.left + area.right)), 2);
  EXPECT_LE(std::abs((w.top + w.bottom) - (area.top + area.bottom)), 2);
  EXPECT_EQ(ev.loads, 1);
  EXPECT_EQ(ev.runs + ev.exits, 0);
}

TEST(Win32Window, ButtonsDeliverTheirClicks) {
  struct Row {
    const char* name;
    HWND (Win32Toolkit::*button)() const;
    int runs, exits;
  };
  for (const Row& r :
       {Row{"Run", &Win32Toolkit::command1, 1, 0}, Row{"Exit", &Win32Toolkit::command2, 0, 1}}) {
    Win32Toolkit tk;
    Events ev;
    // The click is posted, not sent, so it waits in the queue until load has returned and the loop
    // takes it.
    ev.onLoad = [&] { PostMessageW((tk.*r.button)(), BM_CLICK, 0, 0); };
    ev.onRun = [&] {
      tk.hideMainWindow();
      tk.endProgram(3);
    };
    ev.onExit = [&] { tk.endProgram(4); };
    // The exit codes differ, so the result also tells which handler ended the program.
    EXPECT_EQ(tk.run(ev), r.runs ? 3 : 4) << r.name;
    EXPECT_EQ(ev.runs, r.runs) << r.name;
    EXPECT_EQ(ev.exits, r.exits) << r.name;
    EXPECT_FALSE(IsWindowVisible(tk.form1())) << r.name;
  }
}

TEST(Win32Window, EnterEscapeAndDoubleClickDoNothingButSelect) {
  Folder f;
  f.file("only.txt");
  Win32Toolkit tk;
  Events ev;
  std::optional<std::u16string> selected;
  ev.onLoad = [&] {
    tk.pointFileList(u16(f.path));
    whenShown([&] {
      for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        PostMessageW(tk.file1(), WM_KEYDOWN, key, 0);
        // The two top bits of a key-up's lParam say that the key was down and is now being
        // released.
        PostMessageW(tk.file1(), WM_KEYUP, key, 0xC0000000);
      }
      LPARAM at = MAKELPARAM(5, 5);
      // A double click reaches a window as down, up, double-click, up; the button flag is set only
      // while the button is held.
      for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        PostMessageW(tk.file1(), m, m == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
      // Timer messages are delivered only when no posted message is waiting, so the selection is
      // read after the keys and clicks above were handled.
      whenShown([&] {
        selected = tk.selectedFileName();
        PostMessageW(tk.form1(), WM_CLOSE, 0, 0);
      });
    });
  };
  EXPECT_EQ(tk.run(ev), 0);
  EXPECT_EQ(selected, std::optional<std::u16string>(u"only.txt"));
  EXPECT_EQ(ev.runs + ev.exits, 0);
}

// What a message box showed, read once its modal loop runs; it is then answered with OK.
struct Shown {
  std::wstring caption, text;
  bool icon = false;
  int count = 0;
};
// Hook and timer callbacks get no pointer to test data, so they share these variables with the
// tests.
Shown shown;
HHOOK hook = nullptr;
HWND openBox = nullptr;

void CALLBACK readBox(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  // Emptying `openBox` lets watchBoxes pick up the next box.
  HWND box = std::exchange(openBox, nullptr);
  if (!box) return;
  ++shown.count;
  shown.caption = textOf(box);
  // Its static controls: the text, and the icon when there is one (control ids differ
  // between Windows and Wine, so they are told apart by their content).
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t kind[32];
    GetClassNameW(c, kind, 32);
    if (_wcsicmp(kind, L"Static") != 0 || !IsWindowVisible(c)) continue;
    // A static control without an icon answers 0 and is then read as text.
    if (SendMessageW(c, STM_GETICON, 0, 0))
      shown.icon = true;
    else if (!textOf(c).empty())
      shown.text = textOf(c);
  }
  // Without this answer the modal loop would go on and the call that opened the box would not
  // return.
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

LRESULT CALLBACK watchBoxes(int code, WPARAM wp, LPARAM lp) {
  // Activation can come before the box is ready to be read, so a timer reads it shortly after. The
  // test of `openBox` keeps repeated activations from starting a second timer.
  if (code == HCBT_ACTIVATE && !openBox) {
    HWND box = reinterpret_cast<HWND>(wp);
    wchar_t cls[32];
    GetClassNameW(box, cls, 32);
    // This is the system's window class for dialogs, so activating the main window is ignored.
    if (std::wstring(cls) == L"#32770") {
      openBox = box;
      SetTimer(nullptr, 0, 20, &readBox);
    }
  }
  return CallNextHookEx(hook, code, wp, lp);
}

TEST(Win32Window, MessageBoxesCarryTheirTitleAndIcon) {
  Win32Toolkit tk;
  hook = SetWindowsHookExW(WH_CBT, &watchBoxes, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  struct Row {
    ui::Icon icon;
    std::u16string title;
    bool iconShown;
  };
  for (const Row& r :
       {Row{ui::Icon::Stop, u"Error!", true}, Row{ui::Icon::None, u"Swapwright", false}}) {
    shown = {};
    // This call blocks until the box is answered; its modal loop dispatches the timer that runs
    // readBox, so `shown` is filled when it returns.
    tk.messageBox(u"line one\r\nline two \u2019", r.icon, r.title);
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(shown.caption, std::wstring(r.title.begin(), r.title.end()));
    EXPECT_EQ(shown.text, L"line one\r\nline two \u2019");
    EXPECT_EQ(shown.icon, r.iconShown) << std::string(r.title.begin(), r.title.end());
  }
  UnhookWindowsHookEx(hook);
}

TEST(Win32Window, AnExceptionFromAnEventEndsTheProgramWithAnErrorBox) {
  Win32Toolkit tk;
  Events ev;
  ev.onLoad = [&] { PostMessageW(tk.command1(), BM_CLICK, 0, 0); };
  // The exception is thrown while the loop handles a click, and `run` has to turn it into the box
  // and the exit code 1.
  ev.onRun = [] { throw std::runtime_error("from Run"); };
  hook = SetWindowsHookExW(WH_CBT, &watchBoxes, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  shown = {};
  EXPECT_EQ(tk.run(ev), 1);
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(shown.count, 1);
  EXPECT_EQ(shown.caption, L"Error!");
  EXPECT_EQ(shown.text, L"from Run");
  EXPECT_TRUE(shown.icon);
  EXPECT_FALSE(IsWindowVisible(tk.form1()));
}

}  // namespace
