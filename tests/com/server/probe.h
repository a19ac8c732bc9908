#pragma once
/// A small object model of the test server's own, with a member for each thing the
/// COM backend must carry: names and ids, every variant type, puts, by-reference
/// arguments, type names, interface ids and a host error's text.
#include "host/automation.h"

namespace comserver {

/// Offered by a Probe only; a Child offers iid::Document only.
host::Object makeProbe();

/// The message the probe's "Fail" member fails with.
inline constexpr const char* kProbeFailure =
    "Can\u2019t do \u201cFail\u201d: the probe always refuses \u2014 \u00fc \U0001F600";

}  // namespace comserver
