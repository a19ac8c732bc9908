/*
 * Collects the change calls of one activation, turns them into a numbered record and keeps the
 * records oldest first, for undo and redo to choose from. begin() notes each document's working
 * copy, record() adds calls, and finish() compares the copies by name and files the record. Until
 * finish() runs, the running activation is in neither `activations` nor the text historyText()
 * gives. readHistory() and historyText() are each other's inverse over JSON, and files() names the
 * working copies that undo or redo could still ask for.
 */
#include "host/embedded/persistence/history.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "host/embedded/domain/model.h"
#include "host/embedded/persistence/files.h"
#include "host/embedded/persistence/session.h"
#include "host/text.h"

namespace host::embedded {
namespace {

using nlohmann::json;

// These words are the file format: stateFrom() must accept each one, or a history written here
// could not be read back.
const char* stateName(ActivationRecord::State s) {
  switch (s) {
    case ActivationRecord::State::Applied:
      return "applied";
    case ActivationRecord::State::Undone:
      return "undone";
    case ActivationRecord::State::Dropped:
      break;
  }
  return "dropped";
}

ActivationRecord::State stateFrom(const std::string& s) {
  if (s == "applied") return ActivationRecord::State::Applied;
  if (s == "undone") return ActivationRecord::State::Undone;
  if (s == "dropped") return ActivationRecord::State::Dropped;
  throw std::runtime_error("an activation's state is \"" + s +
                           "\"; it must be applied, undone or dropped");
}

json toJson(const ActivationRecord& a) {
  json calls = json::array();
  for (const ChangeRecord& c : a.calls)
    calls.push_back({{"time", c.time},
                     {"document", c.document},
                     {"target", c.target},
                     {"kind", c.kind},
                     {"find", c.find},
                     {"change", c.change},
                     {"changes", c.changes}});
  json docs = json::array();
  for (const DocumentChange& d : a.documents)
    docs.push_back({{"id", d.id}, {"name", d.name}, {"before", d.before}, {"after", d.after}});
  return {{"number", a.number},
          {"program", a.program},
          {"processId", a.processId},
          {"started", a.started},
          {"state", stateName(a.state)},
          {"calls", calls},
          {"documents", docs},
          {"selectionBefore", a.selectionBefore},
          {"selectionAfter", a.selectionAfter}};
}

// Fields read with at() are required and throw when missing; those read with value() may be absent
// and get a default. Either way a wrong type throws, and readHistory() adds the file's name to the
// message.
ActivationRecord fromJson(const json& j) {
  ActivationRecord a;
  a.number = j.at("number").get<std::uint64_t>();
  a.program = j.at("program").get<std::string>();
  a.processId = j.value("processId", std::int64_t{0});
  a.started = j.at("started").get<std::string>();
  a.state = stateFrom(j.at("state").get<std::string>());
  for (const json& c : j.at("calls"))
    a.calls.push_back({c.at("time").get<std::string>(), c.at("document").get<std::string>(),
                       c.at("target").get<std::string>(), c.at("kind").get<std::string>(),
                       c.value("find", json::object()), c.value("change", json::object()),
                       c.at("changes").get<std::size_t>()});
  for (const json& d : j.at("documents"))
    a.documents.push_back({d.at("id").get<std::uint64_t>(), d.at("name").get<std::string>(),
                           d.at("before").get<std::string>(), d.at("after").get<std::string>()});
  // A record without a selection gets one of kind "none", so both fields hold an object instead of
  // null.
  a.selectionBefore = j.value("selectionBefore", json{{"kind", "none"}});
  a.selectionAfter = j.value("selectionAfter", json{{"kind", "none"}});
  return a;
}

}  // namespace

std::string utcNow() {
  using namespace std::chrono;
  // Cut to whole seconds first, so that the split below has no fraction. At 06:30:00 `now - day`
  // is 23400 seconds, which hh_mm_ss gives as 6, 30 and 0.
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(now - day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buf;
}

void History::begin(std::string program, std::int64_t processId, const HostState& state) {
  current_ = {};
  current_.program = std::move(program);
  current_.processId = processId;
  current_.started = utcNow();
  current_.selectionBefore = sessionSelection(state);
  // Documents without a working copy are left out, and finish() then has no "before" for them:
  // they never appear among the record's changed documents.
  workingAtStart_.clear();
  for (const auto& d : state.documents)
    if (!d->workingFile.empty()) workingAtStart_[d->id] = d->workingFile;
  begun_ = true;
}

// Whether a document changed is told by the name of its working copy, not by its content: the same
// name at start and now means unchanged. Documents opened or closed in between lack one of the two
// names and are skipped.
void History::finish(const HostState& state, const std::map<std::uint64_t, std::string>& working,
                     std::size_t limit) {
  if (begun_ && !current_.calls.empty()) {
    for (const auto& d : state.documents) {
      auto start = workingAtStart_.find(d->id);
      auto now = working.find(d->id);
      if (start == workingAtStart_.end() || now == working.end() || start->second == now->second)
        continue;
      current_.documents.push_back({d->id, toUtf8(d->name), start->second, now->second});
    }
    current_.selectionAfter = sessionSelection(state);
    // Only an activation that changed a document ends the chance to redo. One whose calls changed
    // nothing is recorded too, but leaves the undone records as they are.
    if (!current_.documents.empty())
      for (ActivationRecord& a : activations)
        if (a.state == ActivationRecord::State::Undone) a.state = ActivationRecord::State::Dropped;
    // Taken from a counter kept in the file, not from the list's size, so trimming old records
    // never makes a number come up twice.
    current_.number = nextNumber++;
    activations.push_back(std::move(current_));
  }
  // Reset even when nothing was recorded, so the next activation cannot inherit calls or a start
  // state from this one.
  current_ = {};
  begun_ = false;
  // The oldest go first, whatever their state: 23 records with a limit of 20 lose the first 3, and
  // a limit of 0 empties the list.
  if (activations.size() > limit)
    activations.erase(activations.begin(), activations.begin() + static_cast<std::ptrdiff_t>(
                                                                     activations.size() - limit));
}

// Dropped records can be neither undone nor redone, so their copies are not asked for. A copy that
// is one record's "after" and the next one's "before" comes out once.
std::set<std::string> History::files() const {
  std::set<std::string> out;
  for (const ActivationRecord& a : activations) {
    if (a.state == ActivationRecord::State::Dropped) continue;
    for (const DocumentChange& d : a.documents) {
      out.insert(d.before);
      out.insert(d.after);
    }
  }
  return out;
}

// Searches from the newest back, passing over records that changed no document, as there is
// nothing to put back. The pointer leads into `activations`, so it is good only until that vector
// changes, as finish() does.
ActivationRecord* History::lastApplied() {
  for (auto it = activations.rbegin(); it != activations.rend(); ++it)
    if (it->state == ActivationRecord::State::Applied && !it->documents.empty()) return &*it;
  return nullptr;
}

// When undo works back from the newest, the oldest undone record is the one undone last: with 2
// and 3 undone, 2 must be redone before 3.
ActivationRecord* History::firstUndone() {
  for (ActivationRecord& a : activations)
    if (a.state == ActivationRecord::State::Undone) return &a;
  return nullptr;
}

History readHistory(const std::filesystem::path& folder) {
  History h;
  const std::filesystem::path file = folder / "history.json";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return h;
  try {
    const json j = json::parse(readWholeFile(file));
    // Checked before any other field, so a file in another format is refused for its version and
    // not for some missing key. No version at all counts as 0 and is refused too.
    if (j.value("version", 0) != 1)
      throw std::runtime_error("its version is not 1; this host reads version 1");
    h.nextNumber = j.at("nextNumber").get<std::uint64_t>();
    // One bad record fails the whole read; no partly filled history gets out.
    for (const json& a : j.at("activations")) h.activations.push_back(fromJson(a));
  } catch (const json::exception& e) {
    throw std::runtime_error(file.string() + ": " + e.what() +
                             " (remove the file to start a new history)");
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(file.string() + ": " + e.what() +
                             " (remove the file to start a new history)");
  }
  return h;
}

std::string historyText(const History& h) {
  json list = json::array();
  for (const ActivationRecord& a : h.activations) list.push_back(toJson(a));
  // The version must stay the one readHistory() accepts.
  json j = {{"version", 1}, {"nextNumber", h.nextNumber}, {"activations", list}};
  return j.dump(2) + "\n";
}

// No file, no such key or a top level that is not an object gives 20. A value that is there but
// unusable throws instead of quietly becoming the default.
std::size_t historyLength(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "settings.json";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return 20;
  json s;
  try {
    s = json::parse(readWholeFile(file));
  } catch (const json::exception& e) {
    throw std::runtime_error(file.string() + ": " + e.what());
  }
  if (!s.is_object() || !s.contains("historyLength")) return 20;
  const json& n = s["historyLength"];
  // A number such as 20.0 is refused, as JSON keeps it as floating point. An unsigned value too
  // large for int64_t turns negative in the conversion and so fails the range as well.
  if (!n.is_number_integer() || n.get<std::int64_t>() < 0 || n.get<std::int64_t>() > 1000)
    throw std::runtime_error(
        file.string() + ": historyLength must be a whole number of activations from 0 to 1000");
  return n.get<std::size_t>();
}

}  // namespace host::embedded
