#pragma once
/// Activation by program identifier. A program registers the backends it links
/// (in app/ only); the tool asks for objects by program identifier and never
/// learns which backend answered.
#include <functional>
#include <string_view>

#include "host/automation.h"

namespace host {

using Factory = std::function<Object()>;

/// Registers (or replaces) the class behind a program identifier.
void registerClass(std::u16string_view progId, Factory factory);
/// Asked for any program identifier no class is registered under (the COM backend
/// on Windows); it returns a null Object when it cannot create one either.
void registerFallback(std::function<Object(std::u16string_view progId)> fallback);
/// Forgets every registration (tests).
void clearRegistry();

/// Creates the object; throws Failure(progId, Operation::Create, ...) when no backend can.
Object createObject(std::u16string_view progId);

}  // namespace host
