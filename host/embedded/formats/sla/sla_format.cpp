// Scribus documents as the host's documents: the file's bytes and its model in the
// payload, the stories' text in the host's stories.
#include "host/embedded/formats/sla/sla_format.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <utility>

#include <nlohmann/json.hpp>
#include <xxhash.h>

#include "host/embedded/formats/format.h"
#include "host/embedded/formats/sla/sla_model.h"
#include "host/embedded/formats/sla/sla_readback.h"
#include "host/embedded/formats/sla/sla_story.h"
#include "host/text.h"

namespace host::embedded {
namespace {

struct SlaPayload final : FormatPayload {
  // The file as read: what a save copies through. A working copy's is mapped, and its
  // pages given back between uses, so a run does not hold it beside the stories' text.
  FileBytes original;
  sla::Document document;
  std::size_t attributesRead = 0;  // the attribute lists reading found
  // Where the last save put what it wrote anew, for its read-back.
  mutable std::shared_ptr<sla::Written> written;
  // A mapped working copy is read again from its file where a save copies it and its
  // read-back compares with it: the hash of each block as the load read it tells that
  // those are still the bytes read (another program may have written the file since).
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<std::uint64_t> blocks;
  void hashBlocks() {  // bytes read whole stay as read: nothing to hash
    if (!original.isMapped()) return;
    std::string_view bytes = original;
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
      std::string_view b = bytes.substr(at, kBlock);
      blocks.push_back(XXH3_64bits(b.data(), b.size()));
    }
  }
  // Every block the new file takes bytes from is as read: all but those wholly inside
  // the spans a save wrote anew.
  bool stillAsRead(const sla::Written& w) const {
    std::string_view bytes = original;
    if (!original.isMapped()) return true;
    if (blocks.size() != (bytes.size() + kBlock - 1) / kBlock) return false;
    std::size_t span = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      const std::size_t from = k * kBlock, to = std::min(bytes.size(), from + kBlock);
      while (span < w.spans.size() && w.spans[span].end <= from) ++span;
      if (span < w.spans.size() && w.spans[span].begin <= from && to <= w.spans[span].end) continue;
      bool same = XXH3_64bits(bytes.data() + from, to - from) == blocks[k];
      original.forget(from, to);
      if (!same) return false;
    }
    return true;
  }
  // Whether the model is still what reading `original` gives (no change reached it).
  bool asRead() const {
    for (auto* list : {&document.stories, &document.notes})
      for (const sla::Story& s : *list)
        if (s.changed()) return false;
    return document.attributes.size() == attributesRead;
  }
  sla::Story& story(std::size_t i) {
    return i < document.stories.size() ? document.stories[i]
                                       : document.notes.at(i - document.stories.size());
  }
  const sla::Story& story(std::size_t i) const { return const_cast<SlaPayload*>(this)->story(i); }
  std::optional<std::string> cannotChange(std::size_t i) const override {
    if (i >= document.stories.size() + document.notes.size()) return std::nullopt;
    return sla::cannotRewrite(story(i));
  }
  Markers markers() const override {
    Markers m;
    m.character[std::size_t(Marker::ColumnBreak)] = sla::kColumnBreak;
    m.character[std::size_t(Marker::FrameBreak)] = sla::kFrameBreak;
    m.character[std::size_t(Marker::AnyPageNumber)] = sla::kPageNumber;
    // Found and kept where they stand; a change that makes a new one fails at the save.
    m.character[std::size_t(Marker::FootnoteReference)] = sla::kFootnoteReference;
    return m;
  }
  void followEdits(std::size_t i, std::u16string_view text, const std::vector<Edit>& edits,
                   const std::vector<ParagraphEndChange>&) override {
    story(i).followEdits(edits, text);
  }
  // Formatting queries: the styles are read anew for each, since a change may name a
  // font the document did not name before.
  std::unique_ptr<formatting::StoryFormatting> formatting(std::size_t i,
                                                          const StoryText& text) override {
    return std::make_unique<sla::SlaStoryFormatting>(
        document, story(i), text.units(),
        std::make_shared<sla::DocumentStyles>(sla::DocumentStyles::of(document)));
  }
  std::optional<std::string> cannotApply(const formatting::Settings& change) const override {
    auto s = sla::DocumentStyles::of(document);
    return formatting::missing(change, s.sheet, s.colours, s.fonts);
  }
  std::optional<std::vector<TextFrame>> textFrames() const override {
    std::vector<TextFrame> frames;
    for (const sla::Frame& f : document.frames) {
      TextFrame t{.name = f.name, .page = f.masterPage.empty() ? f.page : -1, .x = f.x, .y = f.y};
      for (std::size_t i = 0; i < document.stories.size() && t.story == TextFrame::kNoStory; ++i)
        for (const sla::Frame& g : document.stories[i].frames)
          if (g.index == f.index) t.story = i;
      frames.push_back(std::move(t));
    }
    return frames;
  }
};

StoryProperties propertiesOf(const sla::Document& d, const sla::Story& s);

// The host takes the stories' text (read, or from a model: `texts`) from here on; the
// model keeps the formatting.
LoadedDocument loaded(std::unique_ptr<SlaPayload> payload, std::vector<std::u16string> texts) {
  LoadedDocument d;
  sla::Document& doc = payload->document;
  payload->attributesRead = doc.attributes.size();
  std::size_t i = 0;
  for (auto* list : {&doc.stories, &doc.notes})
    for (sla::Story& s : *list) {
      d.stories.push_back(
          {texts.empty() ? std::move(s.text) : std::move(texts[i]), propertiesOf(doc, s)});
      std::u16string().swap(s.text);
      ++i;
    }
  d.payload = std::move(payload);
  return d;
}

StoryProperties propertiesOf(const sla::Document& d, const sla::Story& s) {
  StoryProperties p;
  if (const sla::Layer* l = d.layer(s.layer)) p.layer = fromUtf8(l->name);
  p.layerHidden = s.hidden;
  p.layerLocked = s.lockedLayer;
  p.locked = s.lockedFrame;
  p.masterPage = s.kind == sla::StoryKind::Master;
  p.footnote = s.kind == sla::StoryKind::Footnote;
  p.pathText = s.pathText;
  p.cellRow = s.row;
  p.cellColumn = s.column;
  return p;
}

class SlaDocuments final : public DocumentFormat {
 public:
  std::string_view name() const override { return "scribus"; }
  // What XML 1.0 cannot carry (a control character other than the tab and the line ends,
  // which are a story's own; U+FFFE, U+FFFF), and the markers a change cannot make.
  std::optional<UnheldCharacter> cannotHold(std::u16string_view text) const override {
    if (auto lone = DocumentFormat::cannotHold(text)) return lone;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t u = text[i];
      if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
        return UnheldCharacter{
            i, std::string("a Scribus document cannot hold it: ") +
                   (u < 0x20 ? "XML has no control characters but the tab and the line ends"
                             : "it is not a character (XML has no U+FFFE or U+FFFF)")};
      if (u == sla::kFootnoteReference || u == sla::kOtherMark)
        return UnheldCharacter{i,
                               "a Scribus document cannot hold it: it stands for a footnote "
                               "reference or a mark there, which a change cannot make"};
    }
    return std::nullopt;
  }
  std::string_view description() const override {
    return "a Scribus 1.4 to 1.7 document (.sla, .sla.gz)";
  }
  const char* markerName(char16_t c) const override {
    switch (c) {
      case sla::kColumnBreak:
        return "<column break>";
      case sla::kFrameBreak:
        return "<frame break>";
      case sla::kPageNumber:
        return "<page number>";
      case sla::kPageCount:
        return "<page count>";
      case sla::kFootnoteReference:
        return "<footnote>";
      case sla::kOtherMark:
        return "<mark>";
      default:
        return nullptr;
    }
  }
  std::string_view extension() const override { return ".sla"; }
  // By its name, whatever it holds (a .sla that is not a Scribus document is refused as
  // one, never opened as text), or by its first bytes under any other name.
  bool claims(const std::filesystem::path& file) const override {
    std::string name = pathText(file.filename());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view end : {".sla", ".sla.gz"})
      if (name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
        return true;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string head(1u << 20, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return sla::looksLikeSla(head);
  }
  std::unique_ptr<FormatPayload> emptyPayload() const override {
    return std::make_unique<SlaPayload>();
  }
  static sla::Limits limits() {
    const FormatLimits& l = formatLimits();
    return {l.inflatedSizeBytes, l.footnoteSizeBytes};
  }
  LoadedDocument load(const std::filesystem::path& file) const override {
    auto payload = std::make_unique<SlaPayload>();
    payload->original = FileBytes(readWholeFile(file));
    payload->document = sla::read(payload->original, limits());
    return loaded(std::move(payload), {});
  }
  LoadedDocument loadWorkingCopy(const std::filesystem::path& file,
                                 const std::filesystem::path& model) const override {
    auto payload = std::make_unique<SlaPayload>();
    payload->original = FileBytes::map(file);
    payload->hashBlocks();
    std::vector<std::u16string> texts;
    bool kept = false;
    try {
      kept = sla::readModel(model, payload->original, limits(), payload->document, texts,
                            [&] { payload->original.forget(); });
    } catch (const std::exception&) {  // a model that cannot be read is as none
    }
    if (!kept) {
      payload->document = sla::Document();
      payload->document = sla::read(payload->original, limits());
      texts.clear();
    }
    payload->original.forget();
    return loaded(std::move(payload), std::move(texts));
  }
  // Named by the bytes it was read from, and so of no use (and not taken) once the
  // working copy is other bytes.
  bool keepModel(const DocumentData& document, const std::filesystem::path& model) const override {
    const auto* p = dynamic_cast<const SlaPayload*>(document.payload.get());
    if (!p || !p->asRead() ||
        document.stories.size() != p->document.stories.size() + p->document.notes.size())
      return false;
    std::vector<std::u16string_view> texts;
    for (const auto& s : document.stories) texts.push_back(s->text.units());
    sla::writeModel(model, p->original, limits(), p->document, texts);
    return true;
  }
  Pieces save(const DocumentData& document) const override {
    const auto& p = static_cast<const SlaPayload&>(*document.payload);
    std::vector<std::u16string_view> texts;
    for (const auto& s : document.stories) texts.push_back(s->text.units());
    try {
      if (p.document.gzip) {
        p.written.reset();
        auto bytes = std::make_shared<std::string>(sla::write(p.original, p.document, texts));
        return [bytes, done = false](std::string& piece) mutable {
          if (std::exchange(done, true)) return false;
          piece += *bytes;  // appended: callers may gather every piece in one string
          std::string().swap(*bytes);
          return true;
        };
      }
      // The file's own bytes a piece at a time, the rewritten stories in their places,
      // and where each went, for the read-back.
      p.written = std::make_shared<sla::Written>();
      Pieces pieces = sla::writePieces(p.original, p.document, texts, p.written);
      const FileBytes* bytes = &p.original;
      return [pieces = std::move(pieces), bytes](std::string& piece) {
        bool more = pieces(piece);
        bytes->forget();  // what was copied is not needed again on the way
        return more;
      };
    } catch (const Error& e) {
      if (e.code() != ErrorCode::Format) throw;
      ErrorWhere where = e.where();
      where.file = pathText(document.path);
      throw Error(ErrorCode::Format, std::move(where), pathText(document.path) + ": " + e.what());
    }
  }
  bool readsBack(const DocumentData& document,
                 const std::filesystem::path& written) const override {
    const auto* p = dynamic_cast<const SlaPayload*>(document.payload.get());
    if (!p) return false;
    // Bytes of the old copy that changed under the mapping were copied as they are now,
    // not as read: no parse can tell that, so the write is refused here. A compressed
    // file is written from all of them.
    if (!p->stillAsRead(p->written ? *p->written : sla::Written{})) {
      p->original.forget();
      throw Error(ErrorCode::LostWorkingCopy,
                  "the working copy it copies from (" + document.workingFile +
                      ") was changed by another program after this host read it");
    }
    if (!p->written ||
        document.stories.size() != p->document.stories.size() + p->document.notes.size())
      return false;
    std::vector<std::u16string_view> texts;
    for (const auto& s : document.stories) texts.push_back(s->text.units());
    bool same = sla::readsBack(written, p->original, p->document, texts, *p->written, limits());
    p->original.forget();  // compared with the file written: not needed again
    return same;
  }
  void saveSession(const FormatPayload&, nlohmann::json&) const override {}
  void loadSession(FormatPayload&, const nlohmann::json&) const override {}
  bool workingCopyIsTheFile() const override { return true; }
};

}  // namespace

const DocumentFormat& slaFormat() {
  static const SlaDocuments f;
  return f;
}

const sla::Document* slaDocument(const DocumentData& document) {
  if (document.format != &slaFormat() || !document.payload) return nullptr;
  return &static_cast<const SlaPayload&>(*document.payload).document;
}

}  // namespace host::embedded
