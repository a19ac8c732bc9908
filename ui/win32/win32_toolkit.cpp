#include "ui/win32/win32_toolkit.h"

#include <stdexcept>
#include <utility>

#include "ui/file_list.h"
#include "ui/win32/resources.h"

namespace ui::win32 {
namespace {

constexpr wchar_t kClassName[] = L"SwapwrightForm1";
// Not IDOK or IDCANCEL: Enter and Escape reach the window as those, and neither
// button is the default or the cancel button.
constexpr int kFile1Id = 101, kCommand1Id = 102, kCommand2Id = 103;
constexpr UINT kWake = WM_APP + 1;  // lets the loop see that the program was ended

constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;  // fixed border, close box only
constexpr DWORD kFormExStyle = 0;

const wchar_t* wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The message font at `dpi`; the system gives it at the system's resolution.
HFONT guiFont(int dpi, int systemDpi) {
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof m;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) {
    m.lfMessageFont.lfHeight = MulDiv(m.lfMessageFont.lfHeight, dpi, systemDpi);
    if (HFONT f = CreateFontIndirectW(&m.lfMessageFont)) return f;
  }
  return nullptr;
}

// The resolution of the monitor the window is on, where Windows says so per window
// (Windows 10 1607 on); else the screen's.
int dpiOf(HWND hwnd, int screenDpi) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static auto get = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT dpi = get && hwnd ? get(hwnd) : 0;
  return dpi > 0 ? static_cast<int>(dpi) : screenDpi;
}

}  // namespace

Win32Toolkit::Win32Toolkit() {
  // Sizes are scaled by hand below; without this Windows would scale the window's bitmap.
  SetProcessDPIAware();
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Win32Toolkit::windowProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // The program's own icon when it has one (swapwright.rc), else Windows' default.
  wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(SWAPWRIGHT_ICON));
  if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // a second toolkit in one process finds the class registered already

  HDC screen = GetDC(nullptr);
  systemDpi_ = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  if (systemDpi_ <= 0) systemDpi_ = 96;
  dpi_ = systemDpi_;

  form1_ = CreateWindowExW(kFormExStyle, kClassName, wide(std::u16string(kCaption)), kFormStyle,
                           CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, inst, this);
  if (!form1_) throw std::runtime_error("cannot create the main window");
  dpi_ = dpiOf(form1_, systemDpi_);

  auto child = [&](const wchar_t* cls, const wchar_t* text, DWORD style, DWORD ex, int id) {
    return CreateWindowExW(ex, cls, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 0, 0,
                           form1_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), inst,
                           nullptr);
  };
  // Created in tab order: File1, Command1, Command2.
  file1_ = child(L"LISTBOX", L"", WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS,
                 WS_EX_CLIENTEDGE, kFile1Id);
  command1_ = child(L"BUTTON", L"Run", BS_PUSHBUTTON, 0, kCommand1Id);
  command2_ = child(L"BUTTON", L"Exit", BS_PUSHBUTTON, 0, kCommand2Id);
  if (!file1_ || !command1_ || !command2_)
    throw std::runtime_error("cannot create the window's controls");
  RECT frame;
  GetWindowRect(form1_, &frame);
  layOut(frame.left, frame.top);
}

void Win32Toolkit::layOut(int left, int top) {
  RECT r{0, 0, scale(kForm1Client.width), scale(kForm1Client.height)};
  AdjustWindowRectEx(&r, kFormStyle, FALSE, kFormExStyle);
  SetWindowPos(form1_, nullptr, left, top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  const std::pair<HWND, Layout> controls[] = {
      {file1_, kFile1}, {command1_, kCommand1}, {command2_, kCommand2}};
  for (const auto& [h, l] : controls)
    SetWindowPos(h, nullptr, scale(l.left), scale(l.top), scale(l.width), scale(l.height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  HFONT old = font_;
  font_ = guiFont(dpi_, systemDpi_);
  HGDIOBJ f = font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT);
  for (const auto& [h, l] : controls)
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  if (old) DeleteObject(old);
}

Win32Toolkit::~Win32Toolkit() {
  if (form1_) {
    SetWindowLongPtrW(form1_, GWLP_USERDATA, 0);
    DestroyWindow(form1_);
  }
  if (font_) DeleteObject(font_);
}

int Win32Toolkit::scale(int px) const { return MulDiv(px, dpi_, 96); }

void Win32Toolkit::pointFileList(const std::u16string& folder) {
  auto names = listFileNames(folder);
  SendMessageW(file1_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(file1_, LB_RESETCONTENT, 0, 0);
  for (const auto& n : names)
    SendMessageW(file1_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(n)));
  SendMessageW(file1_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(file1_, nullptr, TRUE);
}

std::optional<std::u16string> Win32Toolkit::selectedFileName() {
  LRESULT i = SendMessageW(file1_, LB_GETCURSEL, 0, 0);
  if (i == LB_ERR) return std::nullopt;
  LRESULT len = SendMessageW(file1_, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (len == LB_ERR) return std::nullopt;
  std::u16string name(static_cast<std::size_t>(len) + 1, u'\0');
  LRESULT got = SendMessageW(file1_, LB_GETTEXT, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(name.data()));
  name.resize(got == LB_ERR ? 0 : static_cast<std::size_t>(got));
  return name;
}

void Win32Toolkit::hideMainWindow() { ShowWindow(form1_, SW_HIDE); }

void Win32Toolkit::messageBox(const std::u16string& text, Icon icon, const std::u16string& title) {
  HWND owner = IsWindowVisible(form1_) ? form1_ : nullptr;
  UINT type = MB_OK | (icon == Icon::Stop ? MB_ICONSTOP : 0) |
              (owner ? 0 : MB_TASKMODAL | MB_SETFOREGROUND);
  MessageBoxW(owner, wide(text), wide(title), type);
}

void Win32Toolkit::endProgram(int status) {
  if (ended_) return;
  ended_ = true;
  status_ = status;
  ShowWindow(form1_, SW_HIDE);
  // Not WM_QUIT: a message box still open in a nested loop would take it for itself.
  PostMessageW(form1_, kWake, 0, 0);
}

void Win32Toolkit::deliver(void (WindowEvents::*event)()) {
  if (ended_ || busy_ || !events_) return;
  busy_ = true;
  // No exception may unwind through the window procedure: one that escapes a handler
  // ends the program with an "Error!" box, as in every toolkit.
  deliverGuarded(*this, *events_, event);
  busy_ = false;
}

void Win32Toolkit::centre() {
  RECT w, area;
  GetWindowRect(form1_, &w);
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
    area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  int width = w.right - w.left, height = w.bottom - w.top;
  SetWindowPos(form1_, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int Win32Toolkit::run(WindowEvents& events) {
  events_ = &events;
  deliver(&WindowEvents::load);
  if (!ended_) {
    centre();
    ShowWindow(form1_, SW_SHOWNORMAL);
    UpdateWindow(form1_);
    SetForegroundWindow(form1_);
    SetFocus(file1_);
    MSG msg;
    while (!ended_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
      // The dialog manager gives the window its keyboard interface: Tab, Space, arrows.
      if (!IsDialogMessageW(form1_, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }
  events_ = nullptr;
  return status_;
}

LRESULT CALLBACK Win32Toolkit::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Toolkit*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return self ? self->handle(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT Win32Toolkit::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED) {
        if (LOWORD(wp) == kCommand1Id)
          deliver(&WindowEvents::command1Click);
        else if (LOWORD(wp) == kCommand2Id)
          deliver(&WindowEvents::command2Click);
      }
      return 0;  // Enter (IDOK) and Escape (IDCANCEL) do nothing
    case WM_CLOSE:
      // The close box ends the program at once; no event runs.
      endProgram(0);
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another resolution: the same 96-dpi layout at the new one,
      // where Windows suggests the window go.
      dpi_ = HIWORD(wp);
      const auto* suggested = reinterpret_cast<const RECT*>(lp);
      layOut(suggested->left, suggested->top);
      return 0;
    }
    case kWake:
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace ui::win32
