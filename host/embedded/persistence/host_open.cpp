// Opening a host: its state folder taken and read, and the formats it reads documents
// in and the store of its state handed to it, so that the domain reaches neither the
// files nor the formats itself.
#include <system_error>
#include <utility>
#include <vector>

#include "host/embedded/domain/host.h"
#include "host/embedded/formats/format.h"
#include "host/embedded/persistence/history.h"
#include "host/embedded/persistence/lock.h"
#include "host/embedded/persistence/platform.h"
#include "host/embedded/persistence/session.h"
#include "host/embedded/persistence/working_copy.h"

namespace host::embedded {

namespace {

// The host's formats: the one table (formats/format.h).
class TableOfFormats final : public DocumentFormats {
 public:
  const DocumentFormat& formatFor(const std::filesystem::path& file) const override {
    return formatForFile(file);
  }
  const DocumentFormat& defaultFormat() const override { return host::embedded::defaultFormat(); }
  LoadedDocument load(const DocumentFormat& format,
                      const std::filesystem::path& file) const override {
    try {
      return format.load(file);
    } catch (const Error& e) {
      if (e.code() != ErrorCode::Format) throw;
      ErrorWhere where = e.where();
      where.file = file.string();
      throw Error(ErrorCode::Format, std::move(where), file.string() + ": " + e.what());
    }
  }
  std::unique_ptr<FormatPayload> emptyPayload(const DocumentFormat& format) const override {
    return format.emptyPayload();
  }
  std::optional<UnheldCharacter> cannotHold(const DocumentFormat& format,
                                            std::u16string_view text) const override {
    return format.cannotHold(text);
  }
};

const TableOfFormats tableOfFormats;

FileBytes asBytes(const Fingerprint& f) { return {f.size, f.hex()}; }

// The host's state folder: its lock, its history, the folders open() made for it, and
// the writer every file of it and every saved document goes through.
class FolderStore final : public HostStore {
 public:
  FolderStore(std::filesystem::path folder, FileWriter* writer)
      : folder_(std::move(folder)), writer_(writer) {}

  std::optional<std::string> cutOffSave(const std::filesystem::path& file) const override {
    return host::embedded::cutOffSave(file);
  }
  std::optional<FileBytes> bytesOf(const std::filesystem::path& file,
                                   std::string_view hashedAs) const override {
    std::optional<Fingerprint> f = fingerprintFile(file, isLegacyHash(hashedAs));
    if (!f) return std::nullopt;
    return asBytes(*f);
  }
  bool onReadOnlyFileSystem(const std::filesystem::path& file) const override {
    return platform::onReadOnlyFileSystem(file);
  }
  bool isWritable(const std::filesystem::path& file) const override {
    return platform::isWritable(file);
  }
  SavedFile save(const DocumentData& doc, const std::filesystem::path& target) override;

  bool lockIntact() const override { return lock.intact(); }
  void writeBack(HostState& state, bool withHistory) override {
    writeSession(folder_, state, writer(), withHistory ? &history_ : nullptr, historyLimit_);
  }
  void storeHistory(const HostState& state) override { history_.store(folder_, state, writer()); }
  void unlock() override { lock.release(); }
  void abandon() noexcept override {
    lock.release();  // removes the lock file only while it is the one this host took
    std::error_code ec;
    for (const auto& [p, id] : madeFolders)
      if (platform::identityOf(p) == id) std::filesystem::remove(p, ec);  // only when empty
  }

  const History& history() const override { return history_; }
  bool recording() const override { return history_.recording(); }
  void record(ChangeRecord call) override { history_.record(std::move(call)); }
  void closed(std::uint64_t documentId, bool keep) override { history_.closed(documentId, keep); }
  ActivationRecord* lastApplied() override { return history_.lastApplied(); }
  ActivationRecord* firstUndone() override { return history_.firstUndone(); }
  void settle() override { history_.settle(); }
  void restoreCopy(const std::string& working) override {
    history_.restore(folder_, working, writer());
  }
  void loadWorkingCopy(const std::shared_ptr<DocumentData>& doc,
                       const std::string& working) override {
    host::embedded::loadWorkingCopy(folder_, doc, working);
  }
  void applySelection(const nlohmann::json& selection, HostState& state) const override {
    applySessionSelection(selection, state);
  }

  /// history.json and the history's settings, as the state is read.
  void readHistory() {
    history_ = host::embedded::readHistory(folder_);
    history_.settings = historySettings(folder_);
    historyLimit_ = history_.settings.length;
  }
  History& records() { return history_; }

  StateFolderLock lock;
  /// The folders open() created for the state, deepest first, as they were made.
  std::vector<std::pair<std::filesystem::path, platform::FileIdentity>> madeFolders;

 private:
  FileWriter& writer() const { return writer_ ? *writer_ : platformFileWriter(); }

  std::filesystem::path folder_;
  FileWriter* writer_ = nullptr;
  History history_;
  std::size_t historyLimit_ = 20;
};

SavedFile FolderStore::save(const DocumentData& doc, const std::filesystem::path& target) {
  Fingerprint written;
  Pieces pieces = savedBytes(folder_, doc);
  // The new bytes are read back before they replace the file: they must give the
  // stories the host holds, and a document nothing changed its file's own bytes.
  const bool sameBytesDue =
      !doc.modified && doc.onDiskKnown && !doc.onDiskHash.empty() && !isLegacyHash(doc.onDiskHash);
  auto readBack = [&](const std::filesystem::path& file) {
    try {
      if (sameBytesDue && (written.size != doc.onDiskSize || written.hex() != doc.onDiskHash))
        throw Error(ErrorCode::Format,
                    "what was written is not the file's own bytes, though nothing changed it");
      // The working copy copied unread, byte for byte, was read back when it was written.
      const bool checkedCopy = doc.storiesUnread && doc.workingReadBack &&
                               !doc.workingHash.empty() && !isLegacyHash(doc.workingHash) &&
                               written.size == doc.workingSize && written.hex() == doc.workingHash;
      if (!checkedCopy && !isTheFileAsRead(doc, written)) checkReadsBack(doc, file);
    } catch (const std::exception& e) {
      throw Error(ErrorCode::File, std::string(e.what()) +
                                       "; nothing was replaced, and the working copy keeps the "
                                       "document (swapwright-host undo takes back the last run)");
    }
  };
  SavedFile saved;
  saved.warning = saveFile(
      writer(), target,
      [&](std::string& piece) {
        std::size_t from = piece.size();
        bool more = pieces(piece);
        written.add(std::string_view(piece).substr(from));
        return more;
      },
      readBack);
  saved.bytes = asBytes(written);
  return saved;
}

}  // namespace

std::shared_ptr<Host> Host::open(const HostConfig& config) {
  std::shared_ptr<Host> h(new Host());
  h->formats_ = &tableOfFormats;
  h->folder_ = config.stateFolder.empty() ? stateFolderFromEnvironment() : config.stateFolder;
  auto owned = std::make_unique<FolderStore>(h->folder_, config.writer);
  FolderStore& store = *owned;
  h->store_ = std::move(owned);
  h->presenter_ = config.presenter;
  h->persistent_ = config.persistent;
  h->limits_.stopGraceSeconds = config.scriptStopGraceSeconds;
  h->dropDocument_ = static_cast<int>(config.dropDocument) - 1;
  h->reading_ = config.reading;
  setFormatLimits(h->limits_.formats);  // until settings.json says otherwise
  std::error_code ec;
  if (!h->persistent_) {
    if (std::filesystem::exists(h->folder_ / "session.json", ec)) {
      h->load();
      store.readHistory();
    }
    return h;
  }
  std::vector<std::filesystem::path> missing;
  for (auto p = h->folder_ / "Scripts"; !p.empty() && !std::filesystem::exists(p, ec);
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  std::filesystem::create_directories(h->folder_ / "Scripts", ec);
  if (ec)
    throw Error(ErrorCode::File, "cannot create the host's state folder " + h->folder_.string() +
                                     ": " + ec.message());
  for (const auto& p : missing)
    if (auto id = platform::identityOf(p)) store.madeFolders.emplace_back(p, *id);
  // Until the lock is held and the state read, nothing of this host may be written back.
  h->released_ = true;
  store.lock = StateFolderLock::take(h->folder_);
  removeLeftTemporaries(h->folder_);  // whoever wrote them is gone: we hold the lock
  h->load();
  store.readHistory();
  if (config.keepDroppedHistory) store.records().keepClosed(h->state_);
  store.records().begin(platform::currentProcessName(), platform::currentProcessId(), h->state_);
  h->released_ = false;
  return h;
}

std::shared_ptr<Host> Host::openReadOnly(const std::filesystem::path& folder,
                                         StoryReading reading) {
  std::shared_ptr<Host> h(new Host());
  h->formats_ = &tableOfFormats;
  h->folder_ = folder;
  auto owned = std::make_unique<FolderStore>(folder, nullptr);
  FolderStore& store = *owned;
  h->store_ = std::move(owned);
  h->reading_ = reading;
  setFormatLimits(h->limits_.formats);
  std::error_code ec;
  if (std::filesystem::exists(folder / "session.json", ec) ||
      std::filesystem::exists(folder / "settings.json", ec)) {
    h->load();
    store.readHistory();
  }
  return h;
}

void Host::load() {
  double grace = limits_.stopGraceSeconds;
  limits_ = readSettings(folder_);
  limits_.stopGraceSeconds = grace;
  setFormatLimits(limits_.formats);
  readSession(folder_, state_, dropDocument_, reading_);
}

}  // namespace host::embedded
