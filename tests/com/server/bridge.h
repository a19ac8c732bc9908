#pragma once
/// Any automation object of ours served over COM: IDispatch with its members'
/// four-character ids as DISPIDs and names through GetIDsOfNames, type information
/// that names its class, and QueryInterface for the interface ids the object offers.
#include "host/automation.h"
#include "host/com/com_resource.h"

namespace comserver {

/// A new COM object over `o` (one reference, owned by the caller); null for a null `o`.
IDispatch* serve(host::Object o);

/// Whether the call being served has a place for a result (a method call may come without).
extern thread_local bool resultAsked;

/// Objects alive in this server.
long liveObjects();
/// Called (on the server's thread) when the last live object goes; a local server ends then.
void onLastObject(void (*f)());
/// Calls that hook when no object is alive: after a creation that failed.
void notifyIfUnused();

}  // namespace comserver
