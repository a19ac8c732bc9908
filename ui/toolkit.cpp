/*
 * Provides what toolkits share: a default report line on standard error, and event delivery that
 * turns an escaping exception into an error box and exit status 1.
 */
#include "ui/toolkit.h"

#include <exception>
#include <iostream>

#include "host/text.h"

namespace ui {

void Toolkit::reportLine(const std::u16string& line) {
  std::cerr << host::toUtf8(line) << '\n' << std::flush;
}

void deliverGuarded(Toolkit& toolkit, WindowEvents& events, void (WindowEvents::*event)()) {
  try {
    (events.*event)();
  } catch (const std::exception& e) {
    toolkit.messageBox(host::fromUtf8(e.what()), Icon::Stop, u"Error!");
    // Follows the box, so the message is shown before the loop is told to stop.
    toolkit.endProgram(1);
  } catch (...) {
    toolkit.messageBox(u"An unexpected failure ended the program.", Icon::Stop, u"Error!");
    toolkit.endProgram(1);
  }
}

}  // namespace ui
