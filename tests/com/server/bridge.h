#pragma once
/// Any automation object of ours served over COM: IDispatch with its members'
/// four-character ids as DISPIDs and names through GetIDsOfNames, type information
/// that names its class, and QueryInterface for the interface ids the object offers.
#include "host/automation.h"
#include "host/com/com_resource.h"

namespace comserver {

/// A new COM object over `o` (one reference, owned by the caller); null for a null `o`.
IDispatch* serve(host::Object o);

/// Objects alive in this server, so that DllCanUnloadNow can say.
long liveObjects();

}  // namespace comserver
