// Opening a host: its state folder taken and read, and the formats it reads documents
// in handed to it, so that the domain reaches neither the files nor the formats itself.
#include <system_error>

#include "host/embedded/domain/host.h"
#include "host/embedded/formats/format.h"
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

}  // namespace

std::shared_ptr<Host> Host::open(const HostConfig& config) {
  std::shared_ptr<Host> h(new Host());
  h->formats_ = &tableOfFormats;
  h->folder_ = config.stateFolder.empty() ? stateFolderFromEnvironment() : config.stateFolder;
  h->presenter_ = config.presenter;
  h->writer_ = config.writer;
  h->persistent_ = config.persistent;
  h->limits_.stopGraceSeconds = config.scriptStopGraceSeconds;
  h->dropDocument_ = static_cast<int>(config.dropDocument) - 1;
  h->reading_ = config.reading;
  setFormatLimits(h->limits_.formats);  // until settings.json says otherwise
  std::error_code ec;
  if (!h->persistent_) {
    if (std::filesystem::exists(h->folder_ / "session.json", ec)) h->load();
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
    if (auto id = platform::identityOf(p)) h->madeFolders_.emplace_back(p, *id);
  // Until the lock is held and the state read, nothing of this host may be written back.
  h->released_ = true;
  h->lock_ = StateFolderLock::take(h->folder_);
  removeLeftTemporaries(h->folder_);  // whoever wrote them is gone: we hold the lock
  h->load();
  if (config.keepDroppedHistory) h->history_.keepClosed(h->state_);
  h->history_.begin(platform::currentProcessName(), platform::currentProcessId(), h->state_);
  h->released_ = false;
  return h;
}

std::shared_ptr<Host> Host::openReadOnly(const std::filesystem::path& folder,
                                         StoryReading reading) {
  std::shared_ptr<Host> h(new Host());
  h->formats_ = &tableOfFormats;
  h->folder_ = folder;
  h->reading_ = reading;
  setFormatLimits(h->limits_.formats);
  std::error_code ec;
  if (std::filesystem::exists(folder / "session.json", ec) ||
      std::filesystem::exists(folder / "settings.json", ec))
    h->load();
  return h;
}

void Host::load() {
  double grace = limits_.stopGraceSeconds;
  limits_ = readSettings(folder_);
  limits_.stopGraceSeconds = grace;
  setFormatLimits(limits_.formats);
  readSession(folder_, state_, dropDocument_, reading_);
  history_ = readHistory(folder_);
  history_.settings = historySettings(folder_);
  historyLimit_ = history_.settings.length;
}

}  // namespace host::embedded
