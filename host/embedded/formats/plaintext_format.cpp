// Plain text behind the document-format interface: one story, the line-break forms and
// the byte-order mark kept beside it.
#include <nlohmann/json.hpp>

#include "host/embedded/formats/plaintext.h"

namespace host::embedded {
namespace {

struct PlainTextPayload final : FormatPayload {
  PlainTextFormat format;
  // Needs only the paragraph ends: the break forms are kept one per end, so edits inside a
  // paragraph leave them alone.
  void followEdits(std::size_t, std::u16string_view, const std::vector<Edit>&,
                   const std::vector<ParagraphEndChange>& ends) override {
    followParagraphEnds(format, ends);
  }
};

// The cast is not checked, so the payload must be one that this format made, in load() or
// emptyPayload().
const PlainTextFormat& formatOf(const FormatPayload& p) {
  return static_cast<const PlainTextPayload&>(p).format;
}

class PlainTextDocuments final : public DocumentFormat {
 public:
  std::string_view name() const override { return "text"; }
  std::string_view description() const override { return "a plain-text file"; }
  std::string_view extension() const override { return ".txt"; }
  // A forced line break is written as U+2028 and read back as one: a U+2028 of its own
  // would come back as a forced line break.
  std::optional<UnheldCharacter> cannotHold(std::u16string_view text) const override {
    if (auto lone = DocumentFormat::cannotHold(text)) return lone;
    if (auto at = text.find(u'\u2028'); at != std::u16string_view::npos)
      return UnheldCharacter{at,
                             "a plain-text file cannot hold it: it stands for a forced line "
                             "break there (^n in a text query, \\n in grep)"};
    return std::nullopt;
  }
  bool claims(const std::filesystem::path&) const override { return true; }
  std::unique_ptr<FormatPayload> emptyPayload() const override {
    return std::make_unique<PlainTextPayload>();
  }
  LoadedDocument load(const std::filesystem::path& file) const override {
    LoadedText t = loadPlainTextFile(file);
    auto payload = std::make_unique<PlainTextPayload>();
    payload->format = std::move(t.format);
    LoadedDocument d;
    d.stories.push_back({std::move(t.story), {}});
    d.payload = std::move(payload);
    return d;
  }
  Pieces save(const DocumentData& document) const override {
    if (document.stories.empty())
      return [done = false](std::string&) mutable { return !std::exchange(done, true); };
    auto writer = std::make_shared<PlainTextWriter>(document.stories.front()->text.units(),
                                                    formatOf(*document.payload));
    return [writer](std::string& piece) { return writer->next(piece); };
  }
  void saveSession(const FormatPayload& payload, nlohmann::json& document) const override {
    document["bom"] = formatOf(payload).bom;
    document["defaultBreak"] = lineBreakName(formatOf(payload).defaultBreak);
  }
  void loadSession(FormatPayload& payload, const nlohmann::json& document) const override {
    PlainTextFormat& f = static_cast<PlainTextPayload&>(payload).format;
    if (auto* bom = sessionValue(document, "", "bom", SessionType::Boolean))
      f.bom = bom->get<bool>();
    if (auto* b = sessionValue(document, "", "defaultBreak", SessionType::String))
      if (!lineBreakFromName(b->get<std::string>(), f.defaultBreak))
        throw sessionKeyError("defaultBreak",
                              "must be \"LF\", \"CRLF\" or \"CR\", not " + b->dump());
  }
};

}  // namespace

const DocumentFormat& plainTextFormat() {
  static const PlainTextDocuments f;
  return f;
}

}  // namespace host::embedded
