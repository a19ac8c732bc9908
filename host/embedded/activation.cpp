// Activation by the program identifier, and the one report of a write-back that failed
// where nobody could be thrown to.
#include <mutex>

#include "host/activation.h"
#include "host/embedded/domain/host.h"
#include "host/ids.h"
#include "host/text.h"

namespace host::embedded {
namespace {

std::mutex& errorMutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& lastError() {
  static std::optional<std::string> e;
  return e;
}

std::mutex& liveMutex() {
  static std::mutex m;
  return m;
}
std::weak_ptr<Dispatch>& liveApplication() {
  static std::weak_ptr<Dispatch> w;
  return w;
}

}  // namespace

std::optional<std::string> lastWriteBackError() {
  std::lock_guard l(errorMutex());
  return lastError();
}
void clearLastWriteBackError() {
  std::lock_guard l(errorMutex());
  lastError().reset();
}

void reportWriteBackFailure(const std::string& message) {
  {
    std::lock_guard l(errorMutex());
    lastError() = message;
  }
  // The code that released the application collects it from there and reports it.
  host::postReleaseFailure(Failure(toUtf8(kHostProgId), host::Operation::Release, message));
}

host::Object activate(const HostConfig& config) {
  std::shared_ptr<Host> h;
  try {
    h = Host::open(config);
  } catch (const Failure&) {
    throw;
  } catch (const std::exception& e) {
    throw Failure(toUtf8(kHostProgId), Operation::Create, e.what());
  }
  return makeApplication(h);
}

void registerBackend(const HostConfig& config) {
  registerClass(kHostProgId, [config]() -> host::Object {
    std::lock_guard l(liveMutex());
    if (auto live = liveApplication().lock()) return host::Object(live);
    host::Object app = activate(config);
    liveApplication() = app.shared();
    return app;
  });
}

void registerBackend(host::DialogPresenter* presenter) {
  HostConfig config;
  config.presenter = presenter;
  registerBackend(config);
}

}  // namespace host::embedded
