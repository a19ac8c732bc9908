#pragma once
/// The Windows backend: automation objects reached through COM's IDispatch.
/// The program initialises a single-threaded apartment (CoInitializeEx with
/// COINIT_APARTMENTTHREADED) before the first object is created, and keeps it
/// until every object is gone.
///
///   host::com::installMessageFilter();       // on that thread, once
///   host::com::registerFallback();           // any program id not registered natively
///   host::Object app = host::createObject(u"InDesign.Application.CS5");
///
/// A call or an activation the host refuses as busy (RPC_E_CALL_REJECTED,
/// RPC_E_SERVERCALL_RETRYLATER) is made again for up to 60 s in all, then fails with
/// "the host did not answer: it is busy".
#include <chrono>
#include <string_view>

#include "host/automation.h"

namespace host::com {

/// Creates the class behind a program identifier, where COM finds its server (a local
/// server or in-process). A null Object when the identifier is not registered with COM;
/// Failure(progId, Operation::Create, ...) when it is but the object cannot be created.
Object createObject(std::u16string_view progId);

/// Makes createObject the activation fallback (host::registerFallback).
void registerFallback();

/// Registers this thread's message filter (CoRegisterMessageFilter): COM retries a call
/// the host rejects as busy, and our windows keep painting while a call is in progress.
void installMessageFilter();

/// How long a busy host is asked again before the call fails (60 s); for tests.
void setBusyLimit(std::chrono::milliseconds limit);

/// The message Windows has for an HRESULT, with its value: "Class not registered (0x80040154)".
std::string describeHresult(long hr);

}  // namespace host::com
