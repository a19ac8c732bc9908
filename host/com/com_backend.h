#pragma once
/// The Windows backend: automation objects reached through COM's IDispatch.
/// The program initialises a single-threaded apartment (CoInitializeEx with
/// COINIT_APARTMENTTHREADED) before the first object is created, and keeps it
/// until every object is gone.
///
///   host::com::registerFallback();           // any program id not registered natively
///   host::Object app = host::createObject(u"InDesign.Application.CS5");
#include <string_view>

#include "host/automation.h"

namespace host::com {

/// Creates the class behind a program identifier: as a local server first, then
/// in-process. A null Object when the identifier is not registered with COM;
/// Failure(progId, Operation::Create, ...) when it is but the object cannot be created.
Object createObject(std::u16string_view progId);

/// Makes createObject the activation fallback (host::registerFallback).
void registerFallback();

/// The message Windows has for an HRESULT, with its value: "Class not registered (0x80040154)".
std::string describeHresult(long hr);

}  // namespace host::com
