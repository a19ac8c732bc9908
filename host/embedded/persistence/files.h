#pragma once
/// The file work every part of the embedded host shares: whole files read, files
/// written so that they appear whole or not at all, paths to and from UTF-8.
///
///   AtomicWrite w(writer, ".tmp");
///   w.add(folder / "documents/1-2.txt", pieces);  // to documents/1-2.txt.tmp
///   w.add(folder / "session.json", bytes);        // to session.json.tmp
///   w.commit();  // renames both into place, in that order; on a throw nothing is renamed
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"

namespace host::embedded {

/// The one seam to the disk for writing, so tests can make a write fail part-way.
/// The default writes through the platform backend.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  /// Writes a whole file and flushes it to the disk; throws Error (File).
  virtual void writeDurable(const std::filesystem::path& path, std::string_view data) = 0;
  /// Renames `from` over `to` in one step; throws Error (File).
  virtual void replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  /// Writes a whole file whose bytes `next` gives piece after piece (it appends the
  /// next piece to its argument and returns false when there is none), so a document
  /// is never held whole in its file form. By default the pieces are gathered and
  /// given to writeDurable.
  virtual void writeDurablePieces(const std::filesystem::path& path,
                                  const std::function<bool(std::string&)>& next);
  /// A whole, flushed copy of `original` at `backup`, made through `temporary`; throws
  /// when `backup` exists. By default the platform's.
  virtual void backUp(const std::filesystem::path& original, const std::filesystem::path& backup,
                      const std::filesystem::path& temporary);
  /// writeDurablePieces, then `check` given the file before it returns, which may read
  /// it while it is being flushed; a throw from either comes out once both are done. By
  /// default one after the other.
  virtual void writeDurablePiecesAndCheck(
      const std::filesystem::path& path, const std::function<bool(std::string&)>& next,
      const std::function<void(const std::filesystem::path&)>& check);
  /// Writes over the existing file in place and flushes it. By default the platform's.
  virtual void overwriteDurablePieces(const std::filesystem::path& path,
                                      const std::function<bool(std::string&)>& next);
  /// Removes the file, durably. By default the platform's.
  virtual void remove(const std::filesystem::path& path);
};
FileWriter& platformFileWriter();

/// A check of a file just written, before it replaces anything (a format reading its
/// bytes back); it throws when they are not what they must be.
using ReadBack = std::function<void(const std::filesystem::path& written)>;

/// Writes files each to a temporary beside it (its name + `suffix`); commit() renames
/// them into place in the order they were added, once every one is on the disk. Ended
/// without commit, or when commit fails, it removes the temporaries it made.
class AtomicWrite {
 public:
  AtomicWrite(FileWriter& writer, std::string suffix);
  ~AtomicWrite();
  AtomicWrite(const AtomicWrite&) = delete;
  AtomicWrite& operator=(const AtomicWrite&) = delete;
  void add(const std::filesystem::path& target, std::string_view bytes);
  void add(const std::filesystem::path& target, const Pieces& pieces);
  /// The same, then `check` is given the new file (its temporary), whole on the disk: a
  /// throw from it leaves the target as it was.
  void add(const std::filesystem::path& target, const Pieces& pieces, const ReadBack& check);
  /// Each new file takes the permissions, owner and group of the file it replaces.
  void keepAttributes() { keepAttributes_ = true; }
  void commit();

 private:
  std::filesystem::path temporary(const std::filesystem::path& target);
  FileWriter& writer_;
  std::string suffix_;
  std::vector<std::filesystem::path> targets_, temps_;
  bool committed_ = false;
  bool keepAttributes_ = false;
};

/// The name of a file the host puts beside `file` for a while (a temporary, a backup):
/// its name + `suffix`, or, when that would be longer than a file name may be, a short
/// hidden name of its own made from a hash of the file's name (".5f0c...-suffix").
std::filesystem::path besideFile(const std::filesystem::path& file, std::string_view suffix);

/// Where a save that writes a file in place keeps the file's old bytes until the new
/// ones are on the disk: beside it, named after it. One that is there after the save
/// means the save was cut off.
std::filesystem::path backupOf(const std::filesystem::path& file);

/// When a backup is beside `file` (a save was cut off while it wrote the file in place):
/// what that means and how to recover, for a refusal's message.
std::optional<std::string> cutOffSave(const std::filesystem::path& file);

/// Gives the existing (or new) file `target` the bytes of `pieces` so that it stays the
/// file it was. A file with one name is replaced by a new file renamed over it, which
/// takes its permissions, owner and group: the old or the new file is there, whole,
/// whenever the write stops. A file with several hard links is written in place, which
/// keeps them, after a whole copy of its old bytes is made at backupOf(target); the copy
/// is removed once the new bytes are on the disk, and put back when the write fails.
/// `check`, when given, reads the new bytes back where they were written (the temporary,
/// or the file itself before its backup goes) and fails the save as a failed write does.
/// Throws Error; returns a warning when the file is saved but its backup
/// could not be removed.
std::optional<std::string> saveFile(FileWriter& writer, const std::filesystem::path& target,
                                    const Pieces& pieces, const ReadBack& check = {});

/// A file's size and 64-bit XXH3 hash: enough to tell a file from another one put in
/// its place or changed behind the host's back (no defence against someone who wants
/// to fool it), at the speed of reading the file.
class Fingerprint {
 public:
  /// `legacy`: the FNV-1a hash that hosts before XXH3 recorded (see isLegacyHash).
  explicit Fingerprint(bool legacy = false);
  Fingerprint(const Fingerprint& other);
  Fingerprint& operator=(const Fingerprint& other);
  Fingerprint(Fingerprint&&) noexcept;
  Fingerprint& operator=(Fingerprint&&) noexcept;
  ~Fingerprint();

  void add(std::string_view bytes);
  /// The hash as session.json records it: "xxh3:" and 16 hex digits (16 bare hex
  /// digits for a legacy one).
  std::string hex() const;
  std::uint64_t size = 0;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
/// Whether a recorded hash is a legacy one (16 hex digits without a prefix).
bool isLegacyHash(std::string_view recorded);
/// The fingerprint of a file's bytes, read a block at a time; nullopt when it cannot be
/// read or is not a regular file. `legacy` as for Fingerprint.
std::optional<Fingerprint> fingerprintFile(const std::filesystem::path& file, bool legacy = false);

// The file helpers every layer shares (host/files.h), by their names here too.
using host::notARegularFile;
using host::pathFromText;
using host::pathFromUnits;
using host::pathText;
using host::pathUnits;
using host::Pieces;
using host::readWholeFile;

}  // namespace host::embedded
