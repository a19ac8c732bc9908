/*
 * Asks isatty about descriptor 0; its error result counts as no terminal.
 */
#include <unistd.h>

#include "ui/terminal/terminal_toolkit.h"

namespace ui::terminal {

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

}  // namespace ui::terminal
