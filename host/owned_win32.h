#pragma once
// The Windows resources the owner of host/owned.h holds.
#include <windows.h>

#include "host/owned.h"

namespace host {

/// A buffer the system allocated for the caller (FormatMessage's).
using LocalMemory = Owned<wchar_t, LocalFree>;

}  // namespace host
