/*
 * Makes the Qt toolkit, owned by the caller, in Qt builds.
 */
#include "app/swapwright_toolkits.h"
#include "ui/qt/qt_toolkit.h"

std::unique_ptr<ui::Toolkit> app::makeQtToolkit() { return std::make_unique<ui::qt::QtToolkit>(); }
