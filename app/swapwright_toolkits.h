#pragma once
// The toolkits this build of `swapwright` can draw its window with.
#include <memory>

#include "ui/toolkit.h"

namespace app {

/// The Qt window, or nullptr when this build has no Qt.
std::unique_ptr<ui::Toolkit> makeQtToolkit();

}  // namespace app
