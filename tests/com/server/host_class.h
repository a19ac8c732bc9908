#pragma once
/// The class the test server registers under the host's program identifier.
#include "host/automation.h"

namespace comserver {

/// A new application object of the embedded host, or Failure when this build has none.
host::Object makeHostApplication();

}  // namespace comserver
