#pragma once
/// The Windows window: Form1 drawn with plain Win32 controls. Places and sizes are
/// the window's 96-dpi pixels, scaled to its monitor's resolution, and again when it
/// moves to a monitor of another (WM_DPICHANGED); the program is per-monitor DPI-aware
/// (its manifest), so Windows does not stretch the bitmap instead.
///
///   ui::win32::Win32Toolkit toolkit;
///   ui::Form1 form(toolkit);
///   return toolkit.run(form);
#include <windows.h>

#include <optional>
#include <string>

#include "ui/toolkit.h"

namespace ui::win32 {

inline constexpr std::u16string_view kCaption = u"Find/Change by List";

/// Client-area rectangles at 96 dpi: left, top, width, height (twips / 15).
struct Layout {
  int left, top, width, height;
};
inline constexpr Layout kForm1Client{0, 0, 209, 311};
inline constexpr Layout kFile1{8, 8, 193, 253};
inline constexpr Layout kCommand1{8, 272, 89, 25};
inline constexpr Layout kCommand2{112, 272, 89, 25};

class Win32Toolkit final : public Toolkit {
 public:
  Win32Toolkit();
  ~Win32Toolkit() override;
  Win32Toolkit(const Win32Toolkit&) = delete;
  Win32Toolkit& operator=(const Win32Toolkit&) = delete;

  void pointFileList(const std::u16string& folder) override;
  std::optional<std::u16string> selectedFileName() override;
  void hideMainWindow() override;
  void messageBox(const std::u16string& text, Icon icon, const std::u16string& title) override;
  void endProgram(int status) override;
  int run(WindowEvents& events) override;

  // The window and its controls, for tests.
  HWND form1() const { return form1_; }
  HWND file1() const { return file1_; }
  HWND command1() const { return command1_; }
  HWND command2() const { return command2_; }
  /// The dots per inch that the layout is scaled to.
  int dpi() const { return dpi_; }

 private:
  static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void deliver(void (WindowEvents::*event)());
  int scale(int px) const;
  /// Places the window (its top-left corner at left, top) and its controls at dpi_.
  void layOut(int left, int top);
  void centre();

  HWND form1_ = nullptr, file1_ = nullptr, command1_ = nullptr, command2_ = nullptr;
  HFONT font_ = nullptr;
  int dpi_ = 96;
  int systemDpi_ = 96;  // the resolution the system's font metrics are given in
  WindowEvents* events_ = nullptr;
  bool ended_ = false;
  bool busy_ = false;
  int status_ = 0;
};

}  // namespace ui::win32
