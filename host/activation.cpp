/*
 * Keeps one process-wide table of factories by program identifier, with a fallback for the rest,
 * and creates objects from it. One mutex guards both; creation copies what it needs under the lock
 * and calls it afterwards, so a factory may itself come back here.
 */
#include "host/activation.h"

#include <map>
#include <mutex>

#include "host/text.h"

namespace host {
namespace {

struct Registry {
  std::mutex mutex;
  // The transparent comparison lets find take a string view without building a string.
  std::map<std::u16string, Factory, std::less<>> classes;
  std::function<Object(std::u16string_view)> fallback;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void registerClass(std::u16string_view progId, Factory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.classes.insert_or_assign(std::u16string(progId), std::move(factory));
}

void registerFallback(std::function<Object(std::u16string_view)> fallback) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.fallback = std::move(fallback);
}

void clearRegistry() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.classes.clear();
  r.fallback = nullptr;
}

Object createObject(std::u16string_view progId) {
  Factory factory;
  std::function<Object(std::u16string_view)> fallback;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.classes.find(progId); it != r.classes.end()) factory = it->second;
    fallback = r.fallback;
  }
  // Factories run outside the lock: a host may create helper objects while it starts.
  Object o;
  if (factory) {
    o = factory();
  } else if (fallback) {
    o = fallback(progId);
  }
  // A null from a registered factory also ends here; the fallback is asked only when no factory
  // was found.
  if (!o)
    throw Failure(toUtf8(progId), Operation::Create,
                  "no class is registered under " + toUtf8(progId));
  return o;
}

}  // namespace host
