#pragma once
/// Plain-text documents: the bytes of a UTF-8 file to the text of its one story and
/// back. Every line break becomes a paragraph end (U+000D) and its own form (LF,
/// CR LF or a lone CR) is remembered, as is a byte-order mark, so that a story no
/// query changed is written back byte for byte.
///
/// A forced line break (U+000A inside a paragraph) has no plain-text form of its
/// own: it is stored in the file as U+2028 LINE SEPARATOR and read back as U+000A.
///
///   LoadedText t = loadPlainText("one\r\ntwo");   // t.story == u"one\rtwo"
///   savePlainText(t.story, t.format) == "one\r\ntwo"
///   loadPlainText("a\xFF");                         // throws Error (Format), offset() == 1
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/embedded/findchange/findchange.h"
#include "host/embedded/formats/format.h"

namespace host::embedded {

enum class LineBreak : std::uint8_t { LF, CRLF, CR };

struct PlainTextFormat {
  bool bom = false;
  /// The form of each paragraph end in story order. A story with more paragraph
  /// ends than this list uses `defaultBreak` for the rest (a query may add some).
  std::vector<LineBreak> breaks;
  LineBreak defaultBreak = LineBreak::LF;
};

struct LoadedText {
  std::u16string story;
  PlainTextFormat format;
};

// Bytes that are not UTF-8 are an Error of code Format whose offset() is the byte
// offset of the first bad sequence.

LoadedText loadPlainText(std::string_view bytes);
std::string savePlainText(std::u16string_view story, const PlainTextFormat& format);

/// The same as loadPlainText(the file's bytes), read a piece at a time so that the
/// bytes are never held whole beside the story. Throws that Error, and
/// an Error when the file cannot be read.
LoadedText loadPlainTextFile(const std::filesystem::path& file);

/// What savePlainText gives, a piece at a time: each next() appends the next piece
/// (about a megabyte) to `out` and returns true, until everything has been given.
/// The story must stay as it is meanwhile.
///
///   PlainTextWriter w(story, format);
///   std::string piece;
///   while (w.next(piece)) { write(piece); piece.clear(); }
class PlainTextWriter {
 public:
  PlainTextWriter(std::u16string_view story, const PlainTextFormat& format);
  bool next(std::string& out);

 private:
  std::u16string_view story_;
  const PlainTextFormat& format_;
  std::size_t at_ = 0, paragraph_ = 0;
  bool bomDone_ = false, done_ = false;
};

/// Moves the remembered line-break forms with the paragraphs a pass removed or added,
/// so that the lines after them keep their own; new paragraph ends take `defaultBreak`.
void followParagraphEnds(PlainTextFormat& format, const std::vector<ParagraphEndChange>& changes);

/// Plain text as a document format (plaintext_format.cpp).
const DocumentFormat& plainTextFormat();

const char* lineBreakName(LineBreak b);  // "LF", "CRLF", "CR"
bool lineBreakFromName(std::string_view name, LineBreak& out);

}  // namespace host::embedded
