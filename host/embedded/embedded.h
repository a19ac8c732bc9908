#pragma once
/// The embedded host: an in-process stand-in for the desktop-publishing application,
/// activated by the program identifier "InDesign.Application.CS5" on every platform
/// but Windows. It holds plain-text documents, a selection, find/change preferences
/// and options, runs scripts in Duktape and keeps its state in a folder that outlives
/// one run (see HostConfig).
///
///   host::embedded::registerBackend(&presenter);               // in app/ only
///   host::Object app = host::createObject(host::kHostProgId);  // loads state, takes the lock
///   ...
///   app.reset();                                               // last reference: state written
///   back for (auto& f : host::takeReleaseFailures()) { report f; exit non-zero; }
///
/// Release and write-back: a destructor cannot throw, so when the last reference to the
/// application object goes and writing the state back fails, the host posts the failure
/// with host::postReleaseFailure (member "InDesign.Application.CS5", Operation::Release)
/// and keeps the message for lastWriteBackError(); the code that released the host
/// collects it and reports it with a non-zero exit status. The files on disk then stay
/// exactly as they were before the write-back began.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/automation.h"
#include "host/dialog_presenter.h"
#include "host/embedded/persistence/config.h"

namespace host::embedded {

/// A new application object on the configured state folder: loads the state and holds
/// the folder (lock file) until the last reference to the application goes. Throws
/// host::Failure when the folder is held by another live process or the state cannot be read.
host::Object activate(const HostConfig& config);

/// Registers "InDesign.Application.CS5". While an application object from it is alive
/// in this process, activation hands out that same object.
void registerBackend(host::DialogPresenter* presenter);
/// The same on a given configuration (tests: a state folder of their own).
void registerBackend(const HostConfig& config);

/// The message of the last failed write-back in this process, if any.
std::optional<std::string> lastWriteBackError();
void clearLastWriteBackError();

}  // namespace host::embedded
