// The copies the history keeps of documents: each one no document uses is compressed
// against its neighbour in the history, the one nearer the document's working copy, so
// that a chain of them always ends at a whole file; every copy and every compressed
// file is checked against the size and hash the host recorded before it is used.
#include <algorithm>
#include <deque>
#include <optional>
#include <stdexcept>

#include "host/embedded/domain/model.h"
#include "host/embedded/persistence/delta.h"
#include "host/embedded/persistence/files.h"
#include "host/embedded/persistence/history.h"

namespace host::embedded {
namespace {

using Copies = std::map<std::string, StoredCopy>;

bool matches(std::string_view bytes, std::uint64_t size, const std::string& hash) {
  if (hash.empty()) return true;  // recorded by a host before copies had hashes
  if (bytes.size() != size) return false;
  Fingerprint f(isLegacyHash(hash));
  f.add(bytes);
  return f.hex() == hash;
}

// Whether the file is there and holds what was recorded: the only files removed.
bool isOwn(const std::filesystem::path& file, std::uint64_t size, const std::string& hash) {
  if (hash.empty()) return false;
  auto f = fingerprintFile(file, isLegacyHash(hash));
  return f && f->size == size && f->hex() == hash;
}

std::string readOrSay(const std::filesystem::path& file, const std::string& name) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    throw Error(ErrorCode::File, "the history's copy " + name + " is missing");
  return readWholeFile(file);
}

// That the whole file of copy `name` is what the host recorded; throws as bytesOf does.
void checkWhole(const std::filesystem::path& folder, const Copies& copies,
                const std::string& name) {
  const std::filesystem::path file = folder / pathFromText(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    throw Error(ErrorCode::File, "the history's copy " + name + " is missing");
  auto it = copies.find(name);
  if (it != copies.end() && !it->second.hash.empty() &&
      !isOwn(file, it->second.size, it->second.hash))
    throw Error(ErrorCode::File, "the history's copy " + name +
                                     " is not the one this host wrote (its size or hash differs)");
}

// The bytes of copy `name`: its whole file, or expanded from the copy it was compressed
// against, down the chain from the whole file it ends at. Each step is checked.
std::string bytesOf(const std::filesystem::path& folder, const Copies& copies,
                    const std::string& name) {
  std::vector<std::string> chain;  // compressed copies, nearest the whole file last
  std::string at = name;
  for (;;) {
    auto it = copies.find(at);
    if (it == copies.end() || it->second.whole) break;
    chain.push_back(at);
    if (chain.size() > copies.size())
      throw Error(ErrorCode::Format, "the history's copies of " + name + " lead round in a circle");
    at = it->second.base;
    if (at.empty()) break;  // compressed alone
  }
  std::string bytes;
  if (!at.empty()) {
    bytes = readOrSay(folder / pathFromText(at), at);
    auto it = copies.find(at);
    if (it != copies.end() && !matches(bytes, it->second.size, it->second.hash))
      throw Error(ErrorCode::File,
                  "the history's copy " + at +
                      " is not the one this host wrote (its size or hash differs)");
  }
  for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
    const StoredCopy& c = copies.at(*step);
    const std::string packed = readOrSay(folder / pathFromText(c.compact), c.compact);
    if (!matches(packed, c.compactSize, c.compactHash))
      throw Error(ErrorCode::Format,
                  "the history's copy " + c.compact +
                      " is not the one this host wrote (its size or hash differs)");
    try {
      bytes = expandAgainst(packed, c.base.empty() ? std::string_view() : bytes, c.size);
    } catch (const std::runtime_error& e) {
      throw Error(ErrorCode::Format,
                  "the history's copy " + c.compact + " is damaged: " + e.what());
    }
    if (!matches(bytes, c.size, c.hash))
      throw Error(ErrorCode::Format, "the history's copy " + *step +
                                         " does not expand to the bytes this host recorded");
  }
  return bytes;
}

// What store() makes of one copy.
struct Plan {
  bool whole = false;
  std::optional<std::string> compactBase;  // keep or make a compressed form against it
  bool fresh = false;                      // the compressed form is new
};

}  // namespace

void History::restore(const std::filesystem::path& folder, const std::string& name,
                      FileWriter& writer) {
  auto it = copies.find(name);
  if (it == copies.end() || it->second.whole) {
    const std::filesystem::path file = folder / pathFromText(name);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
      throw Error(ErrorCode::File, "the history's copy " + name + " is missing");
    if (it != copies.end() && !it->second.hash.empty() &&
        !isOwn(file, it->second.size, it->second.hash))
      throw Error(ErrorCode::File,
                  "the history's copy " + name +
                      " is not the one this host wrote (its size or hash differs)");
    return;
  }
  const std::string bytes = bytesOf(folder, copies, name);
  AtomicWrite w(writer, ".tmp");
  w.add(folder / pathFromText(name), bytes);
  w.commit();
  it->second.whole = true;
}

void History::store(const std::filesystem::path& folder, const HostState& state,
                    FileWriter& writer) {
  // The working copies the documents use now: whole, whatever the history says.
  std::map<std::string, const DocumentData*> working;
  for (const auto& d : state.documents)
    if (!d->workingFile.empty()) working[d->workingFile] = d.get();
  bool changed = false;
  for (const std::string& name : files()) {
    StoredCopy& c = copies[name];
    if (auto w = working.find(name); w != working.end()) {
      if (!c.whole || c.hash != w->second->workingHash) changed = true;
      c.whole = true;
      c.size = w->second->workingSize;
      c.hash = w->second->workingHash;
    } else if (c.whole && c.hash.empty()) {
      // A copy an older host left: its bytes as they are now are what it keeps.
      if (auto f = fingerprintFile(folder / pathFromText(name))) {
        c.size = f->size;
        c.hash = f->hex();
        changed = true;
      }
    }
  }
  const Copies before = copies;

  std::map<std::string, std::pair<std::string, std::string>> made;  // name -> base, compressed
  std::map<std::string, Plan> plan;
  bool settle = settleOnly_ || !compactionAvailable();
  for (;;) {
    const std::set<std::string> needed = files();
    // Each copy's neighbour nearer a working copy, through the records' before and after.
    std::map<std::string, std::vector<std::string>> next;
    std::vector<std::string> newestFirst;
    for (auto a = activations.rbegin(); a != activations.rend(); ++a) {
      if (a->state == ActivationRecord::State::Dropped) continue;
      for (const DocumentChange& d : a->documents) {
        if (d.before.empty() || d.after.empty()) continue;
        next[d.before].push_back(d.after);
        next[d.after].push_back(d.before);
        newestFirst.push_back(d.after);
        newestFirst.push_back(d.before);
      }
    }
    std::map<std::string, std::string> parent;
    auto reach = [&](const std::string& root) {
      if (parent.count(root)) return;
      parent[root] = "";
      std::deque<std::string> queue{root};
      while (!queue.empty()) {
        const std::string at = queue.front();
        queue.pop_front();
        for (const std::string& n : next[at])
          if (!parent.count(n)) {
            parent[n] = at;
            queue.push_back(n);
          }
      }
    };
    for (const auto& [name, doc] : working)
      if (needed.count(name)) reach(name);
    for (const std::string& name : newestFirst) reach(name);  // chains no document uses

    plan.clear();
    for (const std::string& name : needed) {
      const StoredCopy& c = copies[name];
      Plan& p = plan[name];
      if (working.count(name)) {
        p.whole = true;
        if (settle && !c.compact.empty()) p.compactBase = c.base;
        continue;
      }
      if (settle) {
        p.whole = c.whole;
        if (!c.compact.empty()) p.compactBase = c.base;
        continue;
      }
      const std::string& base = parent[name];
      if (!c.compact.empty() && c.base == base) {
        p.compactBase = base;
      } else {
        auto m = made.find(name);
        if (m == made.end() || m->second.first != base) {
          std::string packed;
          if (c.whole && (base.empty() || copies[base].whole)) {
            // Both whole on the disk, as after a run: read a part at a time.
            checkWhole(folder, copies, name);
            if (!base.empty()) checkWhole(folder, copies, base);
            packed =
                compactFiles(folder / pathFromText(name),
                             base.empty() ? std::filesystem::path() : folder / pathFromText(base));
          } else {
            packed = compactAgainst(bytesOf(folder, copies, name),
                                    base.empty() ? std::string() : bytesOf(folder, copies, base));
          }
          // A whole copy too small to gain stays whole.
          if (c.whole && packed.size() >= c.size) packed.clear();
          m = made.insert_or_assign(name, std::make_pair(base, std::move(packed))).first;
        }
        if (!m->second.second.empty()) {
          p.compactBase = base;
          p.fresh = true;
        }
      }
      p.whole = !p.compactBase;
    }
    // Every compressed form must lead, never round in a circle, to a copy that stays
    // whole. Settling compresses nothing but drops a whole file whose compressed form
    // does so; one that no longer does (its base went) makes the pass compress after all.
    auto ends = [&](const std::string& name) {
      std::set<std::string> seen{name};
      for (std::string at = *plan[name].compactBase; !at.empty();) {
        auto q = plan.find(at);
        if (q == plan.end() || !seen.insert(at).second) return false;
        if (q->second.whole) return true;
        if (!q->second.compactBase) return false;
        at = *q->second.compactBase;
      }
      return true;
    };
    bool broken = false;
    for (auto& [name, p] : plan) {
      if (!p.compactBase) continue;
      if (!ends(name)) {
        if (p.whole)
          p.compactBase.reset();
        else
          broken = true;
      } else if (settle && p.whole && !working.count(name)) {
        p.whole = false;
      }
    }
    if (broken) {
      if (!settle || !compactionAvailable())
        throw Error(ErrorCode::Format,
                    "the history's compressed copies no longer lead to a whole one");
      settle = false;
      continue;
    }

    // What the copies no document uses take on the disk; over the limit, the oldest
    // record goes and the plan is made again.
    std::uint64_t total = 0;
    for (const auto& [name, p] : plan) {
      if (working.count(name)) continue;
      const StoredCopy& c = copies[name];
      if (p.whole) total += c.size;
      if (p.compactBase) total += p.fresh ? made[name].second.size() : c.compactSize;
    }
    if (total <= settings.sizeLimitBytes || activations.empty()) break;
    activations.erase(activations.begin());
    changed = true;
  }

  // The new compressed files, then history.json that names them; then what is no longer
  // needed goes, only while it is still what the host wrote (never a working copy).
  struct Removal {
    std::string file;
    std::uint64_t size;
    std::string hash;
  };
  std::vector<Removal> removals;
  Copies after;
  AtomicWrite out(writer, ".tmp");
  for (auto& [name, p] : plan) {
    StoredCopy c = copies[name];
    const StoredCopy old = c;
    if (p.fresh) {
      const std::string& packed = made[name].second;
      c.compact = name + "." + std::to_string(nextCompact++) + ".zst";
      c.base = *p.compactBase;
      Fingerprint f;
      f.add(packed);
      c.compactSize = f.size;
      c.compactHash = f.hex();
      out.add(folder / pathFromText(c.compact), packed);
    } else if (!p.compactBase) {
      c.compact.clear();
      c.base.clear();
      c.compactSize = 0;
      c.compactHash.clear();
    }
    c.whole = p.whole;
    if (!old.compact.empty() && old.compact != c.compact)
      removals.push_back({old.compact, old.compactSize, old.compactHash});
    // Also a whole file left by an undo that failed after making it (no record says so).
    if (!c.whole) removals.push_back({name, old.size, old.hash});
    if (old.whole != c.whole || old.compact != c.compact) changed = true;
    after[name] = std::move(c);
  }
  for (const auto& [name, c] : before) {
    if (after.count(name)) continue;
    if (!working.count(name)) removals.push_back({name, c.size, c.hash});
    if (!c.compact.empty()) removals.push_back({c.compact, c.compactSize, c.compactHash});
  }
  copies = std::move(after);
  if (changed) {
    out.add(folder / "history.json", historyText(*this));
    out.commit();
  }
  settleOnly_ = false;
  std::error_code ec;
  for (const Removal& r : removals)
    if (isOwn(folder / pathFromText(r.file), r.size, r.hash))
      std::filesystem::remove(folder / pathFromText(r.file), ec);
}

}  // namespace host::embedded
