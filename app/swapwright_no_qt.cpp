/*
 * Lets builds without Qt link; main exits with 2 on null.
 */
#include "app/swapwright_toolkits.h"

std::unique_ptr<ui::Toolkit> app::makeQtToolkit() { return nullptr; }
