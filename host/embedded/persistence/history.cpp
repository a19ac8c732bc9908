#include "host/embedded/persistence/history.h"

#include <set>
#include <stdexcept>
#include <type_traits>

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
  throw Error(ErrorCode::Format,
              "an activation's state is \"" + s + "\"; it must be applied, undone or dropped");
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
  for (const DocumentChange& d : a.documents) {
    json dj = {{"id", d.id}, {"name", d.name}, {"before", d.before}, {"after", d.after}};
    if (d.keptAtClose) dj["keptAtClose"] = true;
    docs.push_back(std::move(dj));
  }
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
                           d.at("before").get<std::string>(), d.at("after").get<std::string>(),
                           d.value("keptAtClose", false)});
  a.selectionBefore = j.value("selectionBefore", json{{"kind", "none"}});
  a.selectionAfter = j.value("selectionAfter", json{{"kind", "none"}});
  return a;
}

json copyToJson(const std::string& name, const StoredCopy& c) {
  json j = {{"name", name}, {"size", c.size}, {"hash", c.hash}, {"whole", c.whole}};
  if (!c.compact.empty()) {
    j["compact"] = c.compact;
    j["base"] = c.base;
    j["compactSize"] = c.compactSize;
    j["compactHash"] = c.compactHash;
  }
  return j;
}

std::pair<std::string, StoredCopy> copyFromJson(const json& j) {
  StoredCopy c;
  c.size = j.at("size").get<std::uint64_t>();
  c.hash = j.at("hash").get<std::string>();
  c.whole = j.at("whole").get<bool>();
  if (j.contains("compact")) {
    c.compact = j.at("compact").get<std::string>();
    c.base = j.at("base").get<std::string>();
    c.compactSize = j.at("compactSize").get<std::uint64_t>();
    c.compactHash = j.at("compactHash").get<std::string>();
  }
  if (!c.whole && c.compact.empty())
    throw Error(ErrorCode::Format,
                "the copy " + j.at("name").get<std::string>() + " is neither whole nor compressed");
  return {j.at("name").get<std::string>(), std::move(c)};
}

// The characters of UTF-8 text (its lead bytes).
std::size_t characters(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// A find or change text longer than `limit` characters as its length, its hash and how it
// begins: a 50-million-character changeTo must not make every later verb read 50 MB.
json bounded(const json& properties, std::size_t limit) {
  if (!properties.is_object()) return properties;
  json out = properties;
  for (auto& [key, value] : out.items()) {
    if (!value.is_string()) continue;
    const std::string& text = value.get_ref<const std::string&>();
    const std::size_t n = characters(text);
    if (n <= limit) continue;
    std::size_t cut = 0;
    for (std::size_t seen = 0; cut < text.size(); ++cut) {
      if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80 && seen++ == 40) break;
    }
    Fingerprint f;
    f.add(text);
    value = json{{"characters", n},
                 {"bytes", text.size()},
                 {"hash", f.hex()},
                 {"begins", text.substr(0, cut)}};
  }
  return out;
}

bool isCut(const json& v) {
  return v.is_object() && v.contains("characters") && v.contains("hash") && v.contains("begins");
}

}  // namespace

std::string propertiesText(const json& properties) {
  if (!properties.is_object()) return properties.dump();
  std::string out = "{";
  for (const auto& [key, value] : properties.items()) {
    if (out.size() > 1) out += ",";
    out += json(key).dump() + ":";
    if (isCut(value))
      out += json(value["begins"].get<std::string>() + "\u2026").dump() + " (" +
             std::to_string(value["characters"].get<std::uint64_t>()) + " characters, " +
             value["hash"].get<std::string>() + ")";
    else
      out += value.dump();
  }
  return out + "}";
}

void History::begin(std::string program, std::int64_t processId, const HostState& state) {
  current_ = {};
  current_.program = std::move(program);
  current_.processId = processId;
  current_.started = utcNow();
  current_.selectionBefore = sessionSelection(state);
  workingAtStart_.clear();
  for (const auto& d : state.documents)
    if (!d->workingFile.empty()) {
      workingAtStart_[d->id] = d->workingFile;
      // Its size and hash, known now, are what the history checks the copy against later.
      StoredCopy& c = copies[d->workingFile];
      if (c.hash.empty() && !d->workingHash.empty()) {
        c.size = d->workingSize;
        c.hash = d->workingHash;
      }
    }
  begun_ = true;
  settleOnly_ = false;
}

void History::record(ChangeRecord call) {
  call.find = bounded(call.find, settings.propertyCharacters);
  call.change = bounded(call.change, settings.propertyCharacters);
  current_.calls.push_back(std::move(call));
}

void History::closed(std::uint64_t documentId, bool keep) {
  for (ActivationRecord& a : activations)
    for (DocumentChange& d : a.documents)
      if (d.id == documentId) {
        if (keep)
          d.keptAtClose = true;
        else
          d.before = d.after = {};
      }
}

void History::keepClosed(const HostState& state) {
  std::set<std::uint64_t> open;
  for (const auto& d : state.documents) open.insert(d->id);
  for (ActivationRecord& a : activations)
    for (DocumentChange& d : a.documents)
      if (!open.count(d.id)) d.keptAtClose = true;
}

void History::finish(const HostState& state, const std::map<std::uint64_t, std::string>& working,
                     std::size_t limit) {
  // The copies of a document no longer open go, unless it was closed keeping them.
  std::set<std::uint64_t> open;
  for (const auto& d : state.documents) open.insert(d->id);
  for (ActivationRecord& a : activations)
    for (DocumentChange& d : a.documents)
      if (!open.count(d.id) && !d.keptAtClose) d.before = d.after = {};
  if (begun_ && !current_.calls.empty()) {
    for (const auto& d : state.documents) {
      auto start = workingAtStart_.find(d->id);
      auto now = working.find(d->id);
      if (start == workingAtStart_.end() || now == working.end() || start->second == now->second)
        continue;
      current_.documents.push_back({d->id, toUtf8(d->name), start->second, now->second});
    }
    current_.selectionAfter = sessionSelection(state);
    if (!current_.documents.empty())
      for (ActivationRecord& a : activations)
        if (a.state == ActivationRecord::State::Undone) a.state = ActivationRecord::State::Dropped;
    current_.number = nextNumber++;
    activations.push_back(std::move(current_));
  }
  current_ = {};
  begun_ = false;
  if (activations.size() > limit)
    activations.erase(activations.begin(), activations.begin() + static_cast<std::ptrdiff_t>(
                                                                     activations.size() - limit));
}

std::set<std::string> History::files() const {
  std::set<std::string> out;
  for (const ActivationRecord& a : activations) {
    if (a.state == ActivationRecord::State::Dropped) continue;
    for (const DocumentChange& d : a.documents)
      for (const std::string* f : {&d.before, &d.after})
        if (!f->empty()) out.insert(*f);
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
    // Version 1 had no copies of its own: every copy it names is whole.
    const int version = j.value("version", 0);
    if (version != 1 && version != 2)
      throw Error(ErrorCode::Format, "its version is not 1 or 2, which this host reads");
    h.nextNumber = j.at("nextNumber").get<std::uint64_t>();
    for (const json& a : j.at("activations")) h.activations.push_back(fromJson(a));
    if (version == 2) {
      h.nextCompact = j.at("nextCompact").get<std::uint64_t>();
      for (const json& c : j.at("copies")) h.copies.insert(copyFromJson(c));
    }
  } catch (const json::exception& e) {
    throw Error(ErrorCode::Format,
                file.string() + ": " + e.what() + " (remove the file to start a new history)");
  } catch (const std::runtime_error& e) {
    const auto* error = dynamic_cast<const Error*>(&e);
    throw Error(error ? error->code() : ErrorCode::Format,
                file.string() + ": " + e.what() + " (remove the file to start a new history)");
  }
  return h;
}

std::string historyText(const History& h) {
  json list = json::array();
  for (const ActivationRecord& a : h.activations) list.push_back(toJson(a));
  json copies = json::array();
  const std::set<std::string> needed = h.files();
  for (const auto& [name, c] : h.copies)
    if (needed.count(name)) copies.push_back(copyToJson(name, c));
  json j = {{"version", 2},
            {"nextNumber", h.nextNumber},
            {"nextCompact", h.nextCompact},
            {"activations", list},
            {"copies", copies}};
  return j.dump(2) + "\n";
}

HistorySettings historySettings(const std::filesystem::path& folder) {
  HistorySettings out;
  const std::filesystem::path file = folder / "settings.json";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return out;
  json s;
  try {
    s = json::parse(readWholeFile(file));
  } catch (const json::exception& e) {
    throw Error(ErrorCode::Format, file.string() + ": " + e.what());
  }
  if (!s.is_object()) return out;
  auto whole = [&](const char* key, std::int64_t min, std::int64_t max, const char* unit,
                   auto& into) {
    if (!s.contains(key)) return;
    const json& n = s[key];
    if (!n.is_number_integer() || n.get<std::int64_t>() < min || n.get<std::int64_t>() > max)
      throw Error(ErrorCode::Settings, file.string() + ": " + key + " must be a whole number of " +
                                           unit + " from " + std::to_string(min) + " to " +
                                           std::to_string(max) + ", not " + n.dump());
    into = static_cast<std::remove_reference_t<decltype(into)>>(n.get<std::int64_t>());
  };
  whole("historyLength", 0, 1000, "activations", out.length);
  if (s.contains("historySizeLimitMegabytes")) {
    const json& n = s["historySizeLimitMegabytes"];
    if (!n.is_number() || !(n.get<double>() >= 0 && n.get<double>() <= 1048576))
      throw Error(ErrorCode::Settings,
                  file.string() +
                      ": historySizeLimitMegabytes must be a number of megabytes from 0 "
                      "to 1048576, not " +
                      n.dump());
    out.sizeLimitBytes = static_cast<std::uint64_t>(n.get<double>() * 1048576);
  }
  whole("historyPropertyLimitCharacters", 16, 1048576, "characters", out.propertyCharacters);
  return out;
}

}  // namespace host::embedded
