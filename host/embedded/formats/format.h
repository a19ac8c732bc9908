#pragma once
/// Documents behind one small interface. A format turns a file into stories (with the
/// properties each story has there) and a payload of its own kept beside them; on save
/// it turns the payload (which may hold the original bytes) plus the stories as they
/// stand back into bytes. The file work itself (temporaries, renames) is AtomicWrite's,
/// the same for every format.
///
///   const DocumentFormat& f = formatForFile("notes.txt");  // plain text
///   LoadedDocument d = f.load("notes.txt");                // d.stories.size() == 1
///   ... edit the stories ...
///   Pieces bytes = f.save(document);                       // what the file gets now
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "host/embedded/domain/model.h"
#include "host/files.h"

namespace host::embedded {

// A file that is not what its format expects is an Error of code Format (host/error.h),
// with where the fault is: a byte offset, or a line and column.

/// A key of session.json that is missing or holds the wrong type: an Error of code
/// SessionKey whose where().key is its place in the file ("documents[1].path"; a format
/// names its key within the document and the session prefixes it) and whose message is
/// the key, a space and the problem ("must be a string, not 5").
Error sessionKeyError(std::string key, const std::string& problem);
/// The problem of a SessionKey error: its message after the key.
std::string keyProblem(const Error& e);

/// What a key of session.json must hold.
enum class SessionType { String, Count, Integer, Boolean, Object, Array };

/// The value of `key` in `object` checked for its type; nullptr when the key is absent
/// and not `required`. `where` is the object's place ("documents[1]", empty at the top).
/// Throws sessionKeyError().
const nlohmann::json* sessionValue(const nlohmann::json& object, std::string_view where,
                                   std::string_view key, SessionType type, bool required = false);

class DocumentFormat {
 public:
  virtual ~DocumentFormat() = default;
  /// Its name in the session file and in status ("text").
  virtual std::string_view name() const = 0;
  /// Its files as the help names them ("a plain-text file").
  virtual std::string_view description() const = 0;
  /// The ending of its working copies in the state folder (".txt").
  virtual std::string_view extension() const = 0;
  /// Whether a file of this name is one of its documents.
  virtual bool claims(const std::filesystem::path& file) const = 0;
  /// The payload of a new document, which has no story yet.
  virtual std::unique_ptr<FormatPayload> emptyPayload() const = 0;
  /// Throws an Error of code Format, and another Error when the file cannot be read.
  virtual LoadedDocument load(const std::filesystem::path& file) const = 0;
  /// What load(file) gives, for a working copy: a format that keeps what reading learned
  /// (keepModel) takes it from `model` when it was kept for these very bytes, and reads
  /// the file as load() does when it was not.
  virtual LoadedDocument loadWorkingCopy(const std::filesystem::path& file,
                                         const std::filesystem::path& model) const {
    (void)model;
    return load(file);
  }
  /// Keeps in `model` what reading the document's file learned, when nothing changed
  /// the document since it was read: the next program to read a working copy of those
  /// very bytes then need not parse it. False when nothing was kept. Throws
  /// std::runtime_error.
  virtual bool keepModel(const DocumentData& document, const std::filesystem::path& model) const {
    (void)document, (void)model;
    return false;
  }
  /// The document's bytes as they stand, a piece at a time; the document must stay as
  /// it is until the last piece is taken.
  virtual Pieces save(const DocumentData& document) const = 0;
  /// True when the format has shown by a way of its own that `written`, which save()
  /// just gave, reads back as the stories the document holds, exactly as loading it and
  /// comparing would tell; false when it cannot tell, and the caller loads it. By
  /// default false. Throws Error(LostWorkingCopy) when the bytes save() copied from the
  /// working copy are no longer the ones read: then the write must not be taken.
  virtual bool readsBack(const DocumentData& document, const std::filesystem::path& written) const {
    (void)document, (void)written;
    return false;
  }
  /// What the session file keeps beside a working copy that the copy's bytes do not
  /// say (the line break that new paragraphs get), and its reading back.
  virtual void saveSession(const FormatPayload& payload, nlohmann::json& document) const = 0;
  virtual void loadSession(FormatPayload& payload, const nlohmann::json& document) const = 0;
  /// True when a working copy is byte for byte what saving the document writes, with
  /// nothing of it in the session file: a verb that only saves may then copy it unread.
  virtual bool workingCopyIsTheFile() const { return false; }
  /// The name that a character of its stories standing for no text (a marker: a page
  /// number, a column break) shows as where stories are shown as lines of text, such as
  /// "<page number>"; nullptr for every other character, and for all of them by default.
  virtual const char* markerName(char16_t c) const {
    (void)c;
    return nullptr;
  }
  /// The first character of `text` that a story of this format cannot hold, so that a
  /// change that would put it there is refused before anything changes; nullopt when
  /// it can hold them all. By default a surrogate half without its pair, which no file
  /// of text can carry.
  virtual std::optional<UnheldCharacter> cannotHold(std::u16string_view text) const;
};

/// The first lone surrogate half in `text`, for cannotHold.
std::optional<std::size_t> loneSurrogate(std::u16string_view text);

/// Every format this host knows, the default first: the one table that opening a file,
/// the session file's names, the help and the messages read.
const std::vector<const DocumentFormat*>& documentFormats();
/// One more row of that table, for the rest of the process: the tests' own formats (one
/// that writes damaged files, to show that a save reads back what it wrote).
void addDocumentFormat(const DocumentFormat& format);

/// The format whose documents the file is; the default for anything no other claims.
const DocumentFormat& formatForFile(const std::filesystem::path& file);
/// The format of that name, or nullptr.
const DocumentFormat* formatNamed(std::string_view name);
/// The format of new documents, and of files no other format claims.
const DocumentFormat& defaultFormat();
/// Every format's name, for messages: "\"text\" and \"scribus\"".
std::string formatNames();
/// What `open` takes, for the help: "a plain-text file or a Scribus 1.4 to 1.7 document (...)".
std::string openableFiles();

/// What every format reads at most: the settings of the host that reads them, set when
/// it reads settings.json.
const FormatLimits& formatLimits();
void setFormatLimits(const FormatLimits& limits);

/// All of a document's bytes at once (show, diff).
std::string documentBytes(const DocumentData& document);

}  // namespace host::embedded
