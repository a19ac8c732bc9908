// Writing the host's state back in three steps: the plan (what session.json says and
// which working copies are written anew), the writing (every file to a temporary,
// renamed into place only when all are on the disk), and the commit (the documents take
// their new working copies, and those no longer named go).
#include <algorithm>
#include <map>
#include <set>

#include "host/embedded/formats/format.h"
#include "host/embedded/persistence/history.h"
#include "host/embedded/persistence/session.h"
#include "host/embedded/persistence/session_form.h"
#include "host/embedded/persistence/working_copy.h"
#include "host/text.h"

namespace host::embedded {

using namespace session;

namespace {

struct Plan {
  std::uint64_t generation = 0;
  json session;                                  // all but "documents" and "ownWorkingCopies"
  json docs = json::array();                     // one per document, in order
  std::vector<DocumentData*> rewritten;          // the documents whose working copy is new
  std::set<std::string> keep;                    // the working copies the new session names
  std::map<std::uint64_t, std::string> working;  // each document's, as written now
};

struct Written {
  std::vector<Fingerprint> copies;  // of the rewritten working copies, in their order
  std::vector<HostState::WorkingCopy> stale;
};

Plan plan(const std::filesystem::path& folder, HostState& state) {
  Plan p;
  // Working copies get a new name every write-back, so the session on disk only ever
  // names complete files, old or new.
  p.generation = ++state.generation;
  json& j = p.session;
  j["version"] = 1;
  j["nextDocumentId"] = state.nextDocumentId;
  j["generation"] = p.generation;
  j["active"] = state.active;
  for (const auto& d : state.documents) {
    json dj;
    dj["id"] = d->id;
    putUnits(dj, "name", d->name);
    if (!d->path.empty()) putUnits(dj, "path", pathUnits(d->path));
    dj["modified"] = d->modified;
    if (d->onDiskKnown) {
      dj["onDisk"] = {{"size", d->onDiskSize}, {"time", d->onDiskTime}};
      if (!d->onDiskHash.empty()) dj["onDisk"]["hash"] = d->onDiskHash;
    }
    dj["format"] = std::string(d->format->name());
    if (d->openedSize) dj["openedSize"] = d->openedSize;
    if (d->keepsWorkingCopy()) {
      // Stories no edit touched since their working copy was read or written are still
      // that file, byte for byte: it stays, and the document is not converted again.
      // A working copy that went missing or is no longer the file the host wrote (the
      // folder was removed, another program put a file there) is written again from
      // memory, under a new name. Stories left unread are their working copy, which stays
      // whatever it is now (the next program to read it checks it).
      std::string why;
      bool same = d->storiesUnread || (!d->workingFile.empty() && d->edits() == d->workingEdits &&
                                       stillOwn(folder, *d, why));
      std::string name = same ? d->workingFile : workingName(*d, p.generation);
      dj["working"] = name;
      d->format->saveSession(*d->payload, dj);
      p.keep.insert(name);
      p.working[d->id] = name;
      if (same) {
        dj["size"] = d->workingSize;
        if (!d->workingHash.empty()) dj["hash"] = d->workingHash;
        if (d->workingReadBack) dj["readBack"] = true;
      } else {
        p.rewritten.push_back(d.get());
      }
    }
    p.docs.push_back(dj);
  }
  j["selection"] = selectionJson(state, false);
  putBags(state, j);
  return p;
}

Written write(const std::filesystem::path& folder, const HostState& state, FileWriter& writer,
              Plan& p, History* history, std::size_t historyLimit) {
  Written w;
  std::error_code ec;
  std::filesystem::create_directories(folder / "documents", ec);
  try {
    AtomicWrite files(writer, ".tmp");
    w.copies.resize(p.rewritten.size());
    for (std::size_t i = 0; i < p.rewritten.size(); ++i) {
      const DocumentData* d = p.rewritten[i];
      Pieces pieces = d->format->save(*d);
      Fingerprint* f = &w.copies[i];
      files.add(folder / pathFromText(workingName(*d, p.generation)),
                Pieces([pieces, f](std::string& piece) {
                  std::size_t before = piece.size();
                  bool more = pieces(piece);
                  f->add(std::string_view(piece).substr(before));
                  return more;
                }),
                [d, f](const std::filesystem::path& file) {
                  // A working copy that does not read back would be the document lost at
                  // the next verb: the state stays as it was instead. The file's own bytes
                  // (open's working copy) were read when it opened.
                  if (isTheFileAsRead(*d, *f)) return;
                  try {
                    checkReadsBack(*d, file);
                  } catch (const std::exception& e) {
                    throw Error(ErrorCode::File, "the working copy of \"" + toUtf8(d->name) +
                                                     "\": " + e.what() +
                                                     "; nothing was written back, and the working "
                                                     "copy before this run stays");
                  }
                });
    }
    // The fingerprints are known once the working copies are written, before the session.
    std::size_t next = 0;
    for (std::size_t i = 0; i < state.documents.size(); ++i) {
      const auto& d = state.documents[i];
      if (next < p.rewritten.size() && p.rewritten[next] == d.get()) {
        p.docs[i]["size"] = w.copies[next].size;
        p.docs[i]["hash"] = w.copies[next].hex();
        p.docs[i]["readBack"] = true;  // each rewritten copy passed its check, or none is here
        ++next;
      }
    }
    json& j = p.session;
    j["documents"] = p.docs;
    if (history) {
      history->finish(state, p.working, historyLimit);
      files.add(folder / "history.json", historyText(*history));
      for (const std::string& f : history->files()) p.keep.insert(f);
    }
    // Working copies of ours that neither the new session nor the history names go
    // once it is in place; until they are gone it still lists them as ours. Nothing
    // else in documents/ is ever removed: it may be anyone's.
    for (const HostState::WorkingCopy& c : state.ownWorkingCopies)
      if (!p.keep.count(c.name) && std::none_of(w.stale.begin(), w.stale.end(),
                                                [&](const auto& s) { return s.name == c.name; }))
        w.stale.push_back(c);
    json own = json::array();
    for (const json& d : p.docs)
      if (d.contains("working"))
        own.push_back({{"name", d["working"]},
                       {"size", d.value("size", std::uint64_t{0})},
                       {"hash", d.value("hash", std::string())}});
    for (const auto& s : w.stale)
      own.push_back({{"name", s.name}, {"size", s.size}, {"hash", s.hash}});
    if (history)
      for (const std::string& f : history->files())
        if (std::none_of(own.begin(), own.end(), [&](const json& o) { return o["name"] == f; }))
          own.push_back({{"name", f}});
    j["ownWorkingCopies"] = own;
    files.add(folder / "session.json", j.dump(2) + "\n");
    files.commit();
  } catch (const std::exception& e) {
    throw Error(ErrorCode::File,
                "cannot write the host's state to " + folder.string() + ": " + e.what());
  }
  return w;
}

void commit(const std::filesystem::path& folder, HostState& state, const Plan& p, const Written& w,
            const History* history) {
  for (std::size_t i = 0; i < p.rewritten.size(); ++i) {
    DocumentData* d = p.rewritten[i];
    d->workingFile = workingName(*d, p.generation);
    d->workingEdits = d->edits();
    d->workingSize = w.copies[i].size;
    d->workingHash = w.copies[i].hex();
    d->workingReadBack = true;
  }
  // What reading learned is kept beside a working copy that is still the file as read
  // (as open writes it), so that the next program takes it in place of parsing that copy.
  // It is only ever a shortcut: failing to keep it costs the next program a parse.
  std::error_code ec;
  std::vector<std::string> models;
  for (const auto& d : state.documents)
    if (d->keepsWorkingCopy() && !d->workingFile.empty()) models.push_back(d->workingFile);
  removeModelsBut(folder, models);
  for (DocumentData* d : p.rewritten) {
    if (d->storiesUnread || !d->payload) continue;
    std::filesystem::path model = modelFile(folder, d->workingFile);
    try {
      std::filesystem::create_directories(model.parent_path());
      d->format->keepModel(*d, model);
    } catch (const std::exception&) {
      std::filesystem::remove(model, ec);
      std::filesystem::remove(model.string() + ".tmp", ec);
    }
  }
  state.ownWorkingCopies.clear();
  for (const auto& d : state.documents)
    if (d->keepsWorkingCopy())
      state.ownWorkingCopies.push_back({d->workingFile, d->workingSize, d->workingHash});
  if (history)
    for (const std::string& f : history->files()) state.ownWorkingCopies.push_back({f, 0, {}});
  for (const auto& s : w.stale) {
    // Only while it is still the file the host wrote: another's file under that name stays.
    std::string why;
    if (!stillOwn(folder, s, why)) continue;
    std::filesystem::remove(folder / pathFromText(s.name), ec);
    if (ec) state.ownWorkingCopies.push_back(s);
  }
}

}  // namespace

void writeSession(const std::filesystem::path& folder, HostState& state, FileWriter& writer,
                  History* history, std::size_t historyLimit) {
  Plan p = plan(folder, state);
  Written w = write(folder, state, writer, p, history, historyLimit);
  commit(folder, state, p, w, history);
}

}  // namespace host::embedded
