#pragma once
// Reading back a Scribus file a save just wrote, without parsing all of it again: the
// bytes the save copied from the file as read are compared with it, and only what it
// wrote anew (whole StoryText elements) is parsed, in parts on several threads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/embedded/formats/sla/sla.h"

namespace host::embedded::sla {

/// What a save says it wrote where, as it writes: each StoryText it wrote anew in place
/// of a story's, and places between its elements (an offset in the new file and how many
/// units of the story's text come before it). Nothing of it is taken on trust.
struct Written {
  struct Span {
    std::size_t story = 0;           // index into Document::stories
    std::size_t begin = 0, end = 0;  // the bytes of the file as read that it replaced
    std::uint64_t at = 0, size = 0;  // where it stands in the new file
    std::vector<std::pair<std::uint64_t, std::size_t>> places;  // inside it, in order
  };
  std::vector<Span> spans;
  std::uint64_t size = 0;  // of the whole new file
  bool complete = false;   // the save gave its last piece
};

/// The bytes of the uncompressed file as write() gives them, a piece at a time (each
/// piece appended to the string given), saying in `written` where it put what. `original`,
/// `d` and what `texts` views must stay as they are until the last piece.
std::function<bool(std::string&)> writePieces(std::string_view original, const Document& d,
                                              const std::vector<std::u16string_view>& texts,
                                              std::shared_ptr<Written> written);

/// True when `file` reads back as `d` (read from `original`) with the stories' texts
/// `texts`, exactly as sla::read(file) would tell: every byte outside `written`'s spans
/// is `original`'s, each span is one StoryText element whose text is its story's in
/// `texts` (parsed in parts at its places, each part as sla::read reads it), and every
/// other story's element in `original` reads as its text. False when that cannot be
/// shown this way (a compressed file, a DOCTYPE, footnotes, a 1.4 story, any
/// difference): the caller then parses the whole file, which decides.
bool readsBack(const std::filesystem::path& file, std::string_view original, const Document& d,
               const std::vector<std::u16string_view>& texts, const Written& written,
               const Limits& limits);

}  // namespace host::embedded::sla
