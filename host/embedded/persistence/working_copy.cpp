#include "host/embedded/persistence/working_copy.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include "host/embedded/formats/format.h"
#include "host/embedded/persistence/files.h"

namespace host::embedded {

Pieces savedBytes(const std::filesystem::path& stateFolder, const DocumentData& document) {
  if (!document.storiesUnread) return document.format->save(document);
  // The working copy as it is read, checked against what the host wrote once all of it
  // has gone by: a file put in its place meanwhile fails the save, which then writes nothing.
  const std::string name = document.workingFile;
  auto in = std::make_shared<std::ifstream>(stateFolder / pathFromText(name), std::ios::binary);
  if (!*in) throw Error(ErrorCode::File, "cannot read its working copy " + name);
  auto seen = std::make_shared<Fingerprint>(isLegacyHash(document.workingHash));
  return [in, seen, name, size = document.workingSize,
          hash = document.workingHash](std::string& piece) {
    constexpr std::size_t kPiece = 1u << 20;
    std::size_t at = piece.size();
    piece.resize(at + kPiece);
    in->read(piece.data() + at, static_cast<std::streamsize>(kPiece));
    piece.resize(at + static_cast<std::size_t>(in->gcount()));
    seen->add(std::string_view(piece).substr(at));
    if (in->bad()) throw Error(ErrorCode::File, "cannot read its working copy " + name);
    if (!in->eof()) return true;
    if (!hash.empty() && (seen->size != size || seen->hex() != hash))
      throw Error(ErrorCode::LostWorkingCopy,
                  "its working copy " + name +
                      " is not the file this host wrote (another program replaced or "
                      "changed it)");
    return piece.size() > at;
  };
}

void checkReadsBack(const DocumentData& document, const std::filesystem::path& written) {
  const std::string what = std::string("what was written does not read back as the document (");
  // A format may show it without parsing the whole file again; anything it cannot show
  // is decided by the parse below.
  if (!document.storiesUnread) {
    try {
      if (document.format->readsBack(document, written)) return;
    } catch (const Error& e) {
      if (e.code() == ErrorCode::LostWorkingCopy) throw;  // no parse can make it good
    } catch (const std::exception&) {
    }
  }
  LoadedDocument back;
  try {
    back = document.format->load(written);
  } catch (const std::exception& e) {
    throw Error(ErrorCode::Format, what + e.what() + ")");
  }
  if (document.storiesUnread) return;  // its working copy, which reads: nothing to compare
  if (back.stories.size() != document.stories.size())
    throw Error(ErrorCode::Format, what + "it has " + std::to_string(back.stories.size()) +
                                       " stories, the document " +
                                       std::to_string(document.stories.size()) + ")");
  for (std::size_t i = 0; i < back.stories.size(); ++i)
    if (back.stories[i].text != document.stories[i]->text.units())
      throw Error(ErrorCode::Format, what + "story " + std::to_string(i + 1) +
                                         " reads back with other text than the host holds)");
}

bool isTheFileAsRead(const DocumentData& document, const Fingerprint& written) {
  return !document.modified && document.onDiskKnown && !document.onDiskHash.empty() &&
         !isLegacyHash(document.onDiskHash) && written.size == document.onDiskSize &&
         written.hex() == document.onDiskHash;
}

}  // namespace host::embedded
