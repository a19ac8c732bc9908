// Scribus documents as the host's documents: the file's bytes and its model in the
// payload, the stories' text in the host's stories.
#include "host/embedded/formats/sla/sla_format.h"

#include <fstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/embedded/formatting/sla_story.h"
#include "host/embedded/persistence/format.h"
#include "host/text.h"

namespace host::embedded {
namespace {

struct SlaPayload final : FormatPayload {
  std::string original;  // the file as read: what a save copies through
  sla::Document document;
  sla::Story& story(std::size_t i) {
    return i < document.stories.size() ? document.stories[i]
                                       : document.notes.at(i - document.stories.size());
  }
  void followEdits(std::size_t i, std::u16string_view text, const std::vector<Edit>& edits,
                   const std::vector<ParagraphEndChange>&) override {
    story(i).followEdits(edits, text);
  }
  // Formatting queries: the styles are read anew for each, since a change may name a
  // font the document did not name before.
  std::unique_ptr<formatting::StoryFormatting> formatting(std::size_t i,
                                                          const StoryText& text) override {
    return std::make_unique<formatting::SlaStoryFormatting>(
        document, story(i), text.units(),
        std::make_shared<formatting::DocumentStyles>(formatting::DocumentStyles::of(document)));
  }
  std::optional<std::string> cannotApply(const formatting::Settings& change) const override {
    auto s = formatting::DocumentStyles::of(document);
    return formatting::missing(change, s.sheet, s.colours, s.fonts);
  }
};

StoryProperties propertiesOf(const sla::Document& d, const sla::Story& s) {
  StoryProperties p;
  if (const sla::Layer* l = d.layer(s.layer)) p.layer = fromUtf8(l->name);
  p.layerHidden = s.hidden;
  p.layerLocked = s.lockedLayer;
  p.locked = s.lockedFrame;
  p.masterPage = s.kind == sla::StoryKind::Master;
  p.footnote = s.kind == sla::StoryKind::Footnote;
  return p;
}

class SlaDocuments final : public DocumentFormat {
 public:
  std::string_view name() const override { return "scribus"; }
  std::string_view extension() const override { return ".sla"; }
  bool claims(const std::filesystem::path& file) const override {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return sla::looksLikeSla(head);
  }
  std::unique_ptr<FormatPayload> emptyPayload() const override {
    return std::make_unique<SlaPayload>();
  }
  LoadedDocument load(const std::filesystem::path& file) const override {
    auto payload = std::make_unique<SlaPayload>();
    payload->original = readWholeFile(file);
    try {
      payload->document = sla::read(payload->original);
    } catch (const sla::Error& e) {
      throw FormatError(0, e.what());
    }
    LoadedDocument d;
    const sla::Document& doc = payload->document;
    for (const sla::Story& s : doc.stories) d.stories.push_back({s.text, propertiesOf(doc, s)});
    for (const sla::Story& s : doc.notes) d.stories.push_back({s.text, propertiesOf(doc, s)});
    // The host holds the text from here on; the model keeps the formatting.
    for (sla::Story& s : payload->document.stories) std::u16string().swap(s.text);
    for (sla::Story& s : payload->document.notes) std::u16string().swap(s.text);
    d.payload = std::move(payload);
    return d;
  }
  Pieces save(const DocumentData& document) const override {
    const auto& p = static_cast<const SlaPayload&>(*document.payload);
    std::vector<std::u16string_view> texts;
    for (const auto& s : document.stories) texts.push_back(s->text.units());
    auto bytes = std::make_shared<std::string>();
    try {
      *bytes = sla::write(p.original, p.document, texts);
    } catch (const sla::Error& e) {
      throw std::runtime_error(pathText(document.path) + ": " + e.what());
    }
    return [bytes, done = false](std::string& piece) mutable {
      if (std::exchange(done, true)) return false;
      piece += *bytes;
      std::string().swap(*bytes);
      return true;
    };
  }
  void saveSession(const FormatPayload&, nlohmann::json&) const override {}
  void loadSession(FormatPayload&, const nlohmann::json&) const override {}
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
