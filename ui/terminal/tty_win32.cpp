/*
 * Tests for nonzero, since _isatty promises no particular value for a device.
 */
#include <io.h>
#include <stdio.h>

#include "ui/terminal/terminal_toolkit.h"

namespace ui::terminal {

bool standardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

}  // namespace ui::terminal
