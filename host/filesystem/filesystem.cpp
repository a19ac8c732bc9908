/*
 * Scripts reach the file system through a chain of small automation objects: the root one tests
 * folders and hands out folder or stream objects, and a folder hands out an object that counts its
 * files. A request arrives at an object's invoke(), which compares the member name and throws a
 * Failure when nothing matches. The folder side keeps only a path, so the disk is listed again at
 * each count. A stream owns its byte source and moves forward through it, so the order of its
 * calls matters.
 */
#include "host/filesystem/filesystem.h"

#include <cctype>

#include "host/activation.h"
#include "host/filesystem/line_reader.h"
#include "host/filesystem/platform.h"
#include "host/platform.h"
#include "host/ids.h"
#include "host/text.h"

namespace host::filesystem {
namespace {

bool sameName(const Member& m, std::string_view name) {
  // A member addressed by id never matches, so such a request ends in noMember. Comparing the
  // sizes first keeps the loop below within both strings.
  if (m.isId() || m.name().size() != name.size()) return false;
  // The casts matter because tolower is undefined for negative values, which a plain char above
  // 0x7F can have.
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(m.name()[i])) !=
        std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

// Being noreturn, this lets each invoke() end on it without a return value. A write to "Count" is
// reported as having no member "that can be written", since the name does exist for reading.
[[noreturn]] void noMember(const char* object, InvokeKind kind, const Member& m) {
  throw Failure(m.describe(), kind,
                std::string("the ") + object + " object has no member " + m.describe() +
                    (kind == InvokeKind::Put ? " that can be written" : ""));
}

// Reads take either invocation kind: automation clients differ in how they ask.
bool isRead(InvokeKind k) { return k != InvokeKind::Put; }

// Only the first argument is looked at. A failed conversion is thrown again under the member's
// name, so the script sees which call had the bad path.
std::u16string pathArgument(const Member& m, InvokeKind kind, std::span<Variant> args) {
  if (args.empty()) throw Failure(m.describe(), kind, "a path argument is required");
  try {
    return args[0].toText();
  } catch (const Failure& e) {
    throw Failure(m.describe(), kind, "the path: " + e.hostMessage());
  }
}

template <class T, class... A>
Variant objectOf(A&&... a) {
  return Variant::object(Object(std::make_shared<T>(std::forward<A>(a)...)));
}

class Files : public Dispatch {
 public:
  explicit Files(std::u16string path) : path_(std::move(path)) {}
  Variant invoke(InvokeKind kind, const Member& m, std::span<Variant>) override {
    // Counted at each request, so files added since GetFolder are included, and a folder deleted
    // since then makes the listing throw.
    if (isRead(kind) && sameName(m, "Count")) return Variant::i32(countFiles(path_));
    noMember("Files", kind, m);
  }
  std::u16string typeName() override { return u"Files"; }
  std::shared_ptr<Dispatch> queryInterface(const Iid&) override { return nullptr; }

 private:
  std::u16string path_;
};

class Folder : public Dispatch {
 public:
  explicit Folder(std::u16string path) : path_(std::move(path)) {}
  Variant invoke(InvokeKind kind, const Member& m, std::span<Variant>) override {
    if (isRead(kind) && sameName(m, "Files")) return objectOf<Files>(path_);
    if (isRead(kind) && sameName(m, "Path")) return Variant::text(path_);
    noMember("Folder", kind, m);
  }
  std::u16string typeName() override { return u"Folder"; }
  std::shared_ptr<Dispatch> queryInterface(const Iid&) override { return nullptr; }

 private:
  std::u16string path_;
};

class TextStream : public Dispatch {
 public:
  TextStream(std::unique_ptr<ByteSource> source, std::u16string path)
      : reader_(std::move(source)), path_(std::move(path)) {}

  Variant invoke(InvokeKind kind, const Member& m, std::span<Variant>) override {
    if (isRead(kind) && sameName(m, "AtEndOfStream")) {
      // Checked before the reader is touched, because atEnd() may read from the source.
      open(m, kind);
      return Variant::boolean(reader_.atEnd());
    }
    if (kind == InvokeKind::Call && sameName(m, "ReadLine")) {
      open(m, kind);
      auto line = reader_.next();
      if (!line)
        throw Failure(m.describe(), Operation::Call, "input past end of file " + toUtf8(path_));
      // next() has already counted this line, so a count of 1 means the first one, where a
      // byte-order mark may stand.
      return Variant::text(decodeListLine(*line, reader_.linesRead() == 1));
    }
    if (kind == InvokeKind::Call && sameName(m, "Close")) {
      // There is no open() check here, so a second Close succeeds too. The source stays with
      // reader_ until the stream object is destroyed.
      closed_ = true;
      return {};
    }
    noMember("TextStream", kind, m);
  }
  std::u16string typeName() override { return u"TextStream"; }
  std::shared_ptr<Dispatch> queryInterface(const Iid&) override { return nullptr; }

 private:
  void open(const Member& m, InvokeKind kind) const {
    if (closed_) throw Failure(m.describe(), kind, "the stream is closed");
  }
  LineReader reader_;
  std::u16string path_;
  bool closed_ = false;
};

class FileSystemObject : public Dispatch {
 public:
  Variant invoke(InvokeKind kind, const Member& m, std::span<Variant> args) override {
    if (isRead(kind) && sameName(m, "FolderExists"))
      return Variant::boolean(folderExists(pathArgument(m, kind, args)));
    if (isRead(kind) && sameName(m, "GetFolder")) {
      auto path = pathArgument(m, kind, args);
      // Tested here so that a wrong path fails at GetFolder and not later at Count.
      if (!folderExists(path))
        throw Failure(m.describe(), kind, "folder not found: \"" + toUtf8(path) + "\"");
      return objectOf<Folder>(path);
    }
    if (isRead(kind) && sameName(m, "OpenTextFile")) {
      // Reading only, with the service's defaults: a missing file is not created.
      auto path = pathArgument(m, kind, args);
      return objectOf<TextStream>(openForReading(path, m.describe()), path);
    }
    noMember("FileSystemObject", kind, m);
  }
  std::u16string typeName() override { return u"FileSystemObject"; }
  std::shared_ptr<Dispatch> queryInterface(const Iid&) override { return nullptr; }
};

}  // namespace

// The member name only labels a failure. Three plain files, one hidden file and one sub-folder
// give 3.
std::int32_t countFiles(const std::u16string& folder, const std::string& member) {
  std::int32_t n = 0;
  for (const auto& e : platform::folderEntries(folder, member))
    if (!e.isFolder && !e.isHidden) ++n;
  return n;
}

Object createFileSystemObject() { return Object(std::make_shared<FileSystemObject>()); }

void registerBackend() {
  registerClass(kFileSystemProgId, [] { return createFileSystemObject(); });
}

}  // namespace host::filesystem
