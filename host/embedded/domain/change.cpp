// The host's edits: a change pass over stories, a text replaced, and what follows from
// either (the document modified, its format told, the selection moved).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "host/embedded/domain/host.h"
#include "host/embedded/domain/reach.h"
#include "host/embedded/findchange/codes.h"
#include "host/text.h"

namespace host::embedded {

namespace {

// Text inserted exactly at a range's start or end lands inside the range, so a range
// that is itself the target of a change keeps everything the change put into it.
std::size_t mapStart(std::size_t p, const std::vector<Edit>& edits) {
  // Edits come in ascending order with offsets into the old text. The delta sums the length
  // changes of those wholly before p: after an edit of 3 units into 5 at offset 2, p = 10 becomes
  // 12.
  std::ptrdiff_t delta = 0;
  for (const Edit& e : edits) {
    std::size_t oldEnd = e.oldStart + e.oldLength;
    // An insertion exactly at p does not push the start along: with 3 units inserted at 4,
    // mapStart(4) stays 4 while mapEnd(4) gives 7, so the new text is inside the range.
    bool before = oldEnd <= p && !(e.oldLength == 0 && e.oldStart == p);
    if (before) {
      delta += static_cast<std::ptrdiff_t>(e.newLength) - static_cast<std::ptrdiff_t>(e.oldLength);
      continue;
    }
    // A start within replaced text has no counterpart in the new text and falls back to where the
    // replacement begins: 4 units at 2 replaced by 1 move p = 4 to 2.
    if (e.oldStart < p && p < oldEnd) return e.newStart;
    break;
  }
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + delta);
}

std::size_t mapEnd(std::size_t p, const std::vector<Edit>& edits) {
  std::ptrdiff_t delta = 0;
  for (const Edit& e : edits) {
    std::size_t oldEnd = e.oldStart + e.oldLength;
    if (oldEnd <= p) {
      delta += static_cast<std::ptrdiff_t>(e.newLength) - static_cast<std::ptrdiff_t>(e.oldLength);
      continue;
    }
    // An end within replaced text goes to the end of the replacement: 4 units at 2 replaced by 1
    // move p = 4 to 3.
    if (e.oldStart < p) return e.newStart + e.newLength;
    break;
  }
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + delta);
}

// What a change ran on, for the history: one whole story, or characters of a story
// (offsets before the change); a whole document says so itself.
std::string targetText(const std::vector<ChangeTarget>& targets) {
  if (targets.empty()) return "nothing";
  const ChangeTarget& t = targets.front();
  auto doc = t.story->document.lock();
  const bool whole = t.start == 0 && t.end == t.story->text.units().size();
  // Only a single target can be called a document or a story. With several, the offsets of the
  // first stand for the change, even when it covers its whole story.
  if (whole && targets.size() == 1) return doc && doc->stories.size() == 1 ? "document" : "story";
  return "text " + std::to_string(characterOffset(t.story->text, t.start)) + "-" +
         std::to_string(characterOffset(t.story->text, t.end));
}

// The properties of a preference set that are not at their defaults.
nlohmann::json setProperties(const Bag& bag) {
  nlohmann::json j = nlohmann::json::object();
  // The definitions and the values run in parallel, so one index serves both. Texts and numbers
  // count as unset when empty or 0; a flag is compared with the default in its own definition.
  for (std::size_t i = 0; i < bag.def->props.size(); ++i) {
    const PropDef& p = bag.def->props[i];
    const PropValue& v = bag.values[i];
    if (auto* t = std::get_if<std::u16string>(&v)) {
      if (!t->empty()) j[p.name] = toUtf8(*t);
    } else if (auto* n = std::get_if<std::int64_t>(&v)) {
      if (*n != 0) j[p.name] = *n;
    } else if (std::get<bool>(v) != p.defaultFlag) {
      j[p.name] = std::get<bool>(v);
    }
  }
  // A formatting property is set by being present, so a 0 or false is written here, unlike a
  // number or flag at its default above.
  for (int i = 0; i < formatting::kPropertyCount; ++i)
    if (const auto& v = bag.formatting.values[i])
      std::visit(
          [&](const auto& x) {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::u16string>)
              j[formatting::properties()[i].name] = toUtf8(x);
            else
              j[formatting::properties()[i].name] = x;
          },
          *v);
  return j;
}

// A story's fonts as its formatting resolves them (the run's own, its character style,
// its paragraph's style, the document's default), named as fontconfig names them.
class RunFonts final : public StoryFonts {
 public:
  explicit RunFonts(const formatting::StoryFormatting& f) : f_(f) {}
  std::u16string fontAt(std::size_t u, std::size_t& runEnd) const override {
    // Set before the early return below, so the caller learns where the run ends even when it has
    // no font.
    runEnd = f_.runEnd(u);
    std::u16string font = f_.at(u).font;
    if (font.empty()) return font;
    // Splitting a name walks every installed face: once per name.
    auto it = split_.find(font);
    if (it == split_.end()) {
      formatting::FontName name = f_.fonts().split(font);
      it = split_.emplace(font, name.family + u"\t" + name.face).first;
    }
    return it->second;
  }

 private:
  // Borrowed: the formatting has to outlive this object. changeGlyphs makes a fresh one for each
  // apply call.
  const formatting::StoryFormatting& f_;
  // Maps a font name to its family and face joined by a tab. It is mutable because the const
  // fontAt fills it as names turn up.
  mutable std::map<std::u16string, std::u16string> split_;
};

}  // namespace

// Call this after the text has changed: the payload is given the story's new units together with
// edits that hold both old and new offsets. With no edits the document stays unmodified and the
// selection stays put.
void Host::edited(StoryData& story, const std::vector<Edit>& edits,
                  const std::vector<ParagraphEndChange>& ends) {
  if (edits.empty()) return;
  if (auto doc = story.document.lock()) {
    doc->modified = true;
    // The payload knows a story by its position in the document, so that position is looked up
    // first.
    for (std::size_t i = 0; i < doc->stories.size(); ++i)
      if (doc->stories[i].get() == &story)
        doc->payload->followEdits(i, story.text.units(), edits, ends);
  }
  SelectionState& selection = state_.selection;
  if (selection.kind == SelectionState::Kind::Text && selection.story.get() == &story) {
    if (selection.start == selection.end) {
      // Both ends of an insertion point go through mapStart, so it stays one point: 3 units
      // inserted at 4 leave a point at 4 in front of them. Using mapEnd for the end would stretch
      // it into a selection.
      selection.start = selection.end = mapStart(selection.start, edits);
    } else {
      std::size_t s = mapStart(selection.start, edits);
      std::size_t e = std::max(s, mapEnd(selection.end, edits));
      selection.start = s;
      selection.end = e;
      // A selection whose text is gone turns into an insertion point: deleting 4 units at 4 maps
      // the selection 4..8 to 4..4.
      if (s == e) selection.cls = u"InsertionPoint";
    }
  }
}

std::unique_ptr<CompiledQuery> Host::compileQuery(const QueryKindDef& kind,
                                                  const Markers& markers) const {
  auto b = [&](BagKind k) -> const Bag& { return state_.bags[static_cast<int>(k)]; };
  return kind.compile(
      {b(kind.find), b(kind.change), b(kind.options), markers, limits_.queryTimeLimitSeconds});
}

namespace {

std::uint64_t documentLimit(const ScriptLimits& l, const DocumentData& doc) {
  const double grown = l.documentGrowthLimit * static_cast<double>(doc.openedSize);
  return std::max<std::uint64_t>(l.documentSizeLimitBytes,
                                 grown > 1e18 ? std::uint64_t(1e18) : std::uint64_t(grown));
}

}  // namespace

std::size_t Host::storyRoom(const StoryData& story) const {
  auto doc = story.document.lock();
  if (!doc) return static_cast<std::size_t>(-1);
  std::uint64_t others = 0;
  for (const auto& s : doc->stories)
    if (s.get() != &story) others += s->text.units().size();
  const std::uint64_t limit = documentLimit(limits_, *doc);
  return others >= limit ? 0 : static_cast<std::size_t>(limit - others);
}

std::string Host::sizeLimitText(const StoryData& story) const {
  auto doc = story.document.lock();
  const std::uint64_t limit = doc ? documentLimit(limits_, *doc) : 0;
  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%.4g", static_cast<double>(limit) / (1 << 20));
  char growth[32], floor[32];
  std::snprintf(growth, sizeof growth, "%g", limits_.documentGrowthLimit);
  std::snprintf(floor, sizeof floor, "%g",
                static_cast<double>(limits_.documentSizeLimitBytes) / (1 << 20));
  return "document \"" + (doc ? toUtf8(doc->name) : std::string()) +
         "\" would grow past its size limit of " + megabytes + " MB of text (" + growth +
         " times its size when opened, at least " + floor +
         " MB: documentGrowthLimit and documentSizeLimitMegabytes in settings.json)";
}

std::string utcNow() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(now - day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buf;
}

ChangeResult Host::change(BagKind findKind, const std::vector<ChangeTarget>& targets) {
  // The target is put into words before the pass runs, because its offsets count characters of the
  // unchanged text.
  return changeRecorded(findKind, targets, targetText(targets));
}

ChangeResult Host::changeRecorded(BagKind findKind, const std::vector<ChangeTarget>& targets,
                                  std::string target) {
  if (!store_->recording()) return changeWithin(findKind, targets);
  ChangeRecord record;
  const QueryKindDef& kind = queryKindOf(findKind);
  record.time = utcNow();
  auto doc = targets.empty() ? nullptr : targets.front().story->document.lock();
  record.document = doc ? toUtf8(doc->name) : "";
  record.target = std::move(target);
  record.kind = kind.historyName;
  record.find = setProperties(preferences(kind.find));
  record.change = setProperties(preferences(kind.change));
  // Recorded when the call ends well; a pass that fails has changed nothing.
  ChangeResult result = changeWithin(findKind, targets);
  for (const auto& story : result.stories) record.changes += story.ranges.size();
  store_->record(std::move(record));
  return result;
}

namespace {

std::string codePoint(std::u16string_view text, std::size_t unit) {
  char32_t c = text[unit];
  if (c >= 0xD800 && c <= 0xDBFF && unit + 1 < text.size() && text[unit + 1] >= 0xDC00 &&
      text[unit + 1] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (text[unit + 1] - 0xDC00);
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// "changeTo: U+000C at offset 1: a Scribus document cannot hold it: ...", the offset in
// characters of the changeTo as the user wrote it.
[[noreturn]] void refuse(const char* field, std::u16string_view text, std::size_t unit,
                         std::string_view shown, const std::string& why) {
  throw Error(ErrorCode::Change, std::string(field) + ": " + std::string(shown) + " at offset " +
                                     std::to_string(codes::characterOffset(text, unit)) + ": " +
                                     why);
}

// Whether the format can hold every character the change puts in: those of changeTo as
// written, and in grep those a \x{hhhh} escape makes. Checked before any pass, so that a
// line the document cannot take fails with nothing changed (a file that no longer opens
// was the other way).
void refuseUnheld(const DocumentFormats& formats, const DocumentFormat& format,
                  std::u16string_view changeTo, bool grep) {
  if (auto u = formats.cannotHold(format, changeTo))
    refuse("changeTo", changeTo, u->unit, codePoint(changeTo, u->unit), u->why);
  if (!grep) return;
  for (std::size_t i = 0; i + 1 < changeTo.size(); ++i) {
    if (changeTo[i] != u'\\') continue;
    if (changeTo[i + 1] != u'x' || i + 2 >= changeTo.size() || changeTo[i + 2] != u'{') {
      ++i;  // an escaped character, itself held or refused above
      continue;
    }
    std::size_t close = changeTo.find(u'}', i + 3);
    if (close == std::u16string_view::npos) return;  // the template's own error comes later
    char32_t c = 0;
    for (std::size_t k = i + 3; k < close && c <= 0x10FFFF; ++k) {
      const char16_t h = changeTo[k];
      const int d = h >= u'0' && h <= u'9'   ? h - u'0'
                    : h >= u'a' && h <= u'f' ? h - u'a' + 10
                    : h >= u'A' && h <= u'F' ? h - u'A' + 10
                                             : -1;
      if (d < 0) return;
      c = c * 16 + char32_t(d);
    }
    std::u16string made;
    if (c < 0x10000) {
      made = std::u16string(1, char16_t(c));
    } else if (c <= 0x10FFFF) {
      made = {char16_t(0xD800 + ((c - 0x10000) >> 10)), char16_t(0xDC00 + ((c - 0x10000) & 0x3FF))};
    }
    if (auto u = formats.cannotHold(format, made))
      refuse("changeTo", changeTo, i, codePoint(made, u->unit), u->why);
    i = close;
  }
}

}  // namespace

ChangeResult Host::changeWithin(BagKind findKind, const std::vector<ChangeTarget>& targets) {
  if (!targets.empty())
    if (auto doc = targets.front().story->document.lock(); doc && doc->format) {
      const Bag& change = preferences(queryKindOf(findKind).change);
      if (change.find("changeTo") >= 0)
        refuseUnheld(*formats_, *doc->format, change.text("changeTo"),
                     findKind == BagKind::FindGrep);
    }
  try {
    return changeTargets(findKind, targets);
  } catch (const Error& e) {
    if (e.code() != ErrorCode::StoryLimit) throw;
    // A pass stopped before it made a story too long; the targets are in one document.
    throw Error(ErrorCode::Change, "changeTo: the change was stopped before it was made: " +
                                       sizeLimitText(*targets.front().story));
  }
}

ChangeResult Host::changeTargets(BagKind findKind, const std::vector<ChangeTarget>& targets) {
  const QueryKindDef& kind = queryKindOf(findKind);
  if (asksFormatting(kind)) return changeFormatted(kind, targets);
  // The targets are in one document (the selection's or the whole one): its markers.
  Markers markers;
  if (!targets.empty())
    if (auto doc = targets.front().story->document.lock()) markers = doc->payload->markers();
  std::unique_ptr<CompiledQuery> q = compileQuery(kind, markers);
  ChangeResult result;
  if (!q) return result;
  if (auto* glyphs = dynamic_cast<GlyphQuery*>(q.get())) return changeGlyphs(*glyphs, targets);
  // A story its format cannot write anew fails the line if the pass would change it,
  // before any story is changed (tried on a copy: such stories are rare and small).
  for (const ChangeTarget& t : targets) {
    auto doc = t.story->document.lock();
    if (!doc || !changeable(t.story->properties)) continue;
    auto it = std::find(doc->stories.begin(), doc->stories.end(), t.story);
    auto why =
        it == doc->stories.end()
            ? std::nullopt
            : doc->payload->cannotChange(static_cast<std::size_t>(it - doc->stories.begin()));
    if (!why) continue;
    StoryText trial = t.story->text;
    if (!q->apply(trial, t.start, t.end).edits.empty())
      throw Error(ErrorCode::Change, "changeTo: " + *why);
  }
  for (const ChangeTarget& t : targets) {
    if (!changeable(t.story->properties)) continue;  // found at most, never changed
    q->setMaxStoryUnits(storyRoom(*t.story));
    PassResult r = q->apply(t.story->text, t.start, t.end);
    edited(*t.story, r.edits, r.paragraphEnds);
    std::ptrdiff_t delta = 0;
    for (const Edit& e : r.edits)
      delta += static_cast<std::ptrdiff_t>(e.newLength) - static_cast<std::ptrdiff_t>(e.oldLength);
    result.stories.push_back({t.story, t.story->text.editCount(), std::move(r.edits), delta});
  }
  return result;
}

ChangeResult Host::changeGlyphs(GlyphQuery& q, const std::vector<ChangeTarget>& targets) {
  ChangeResult result;
  // As changeTo is for text and grep: a character the document's format cannot hold
  // fails the line before any story changes. The targets are in one document.
  if (!targets.empty())
    if (auto doc = targets.front().story->document.lock(); doc && doc->format)
      if (auto u = formats_->cannotHold(*doc->format, q.changeText()))
        throw Error(ErrorCode::Change, "changeGlyphPreferences.glyphID: the glyph is " +
                                           codePoint(q.changeText(), u->unit) + ": " + u->why);
  // A glyph of another face than the one found puts that face on what it changed.
  formatting::Settings face;
  if (!q.changeFace().empty()) face[formatting::Property::Font] = q.changeFace();
  struct Prepared {
    const ChangeTarget* target;
    std::shared_ptr<DocumentData> doc;
    std::unique_ptr<formatting::StoryFormatting> formatting;  // none for plain text
  };
  std::vector<Prepared> prepared;
  for (const ChangeTarget& t : targets) {
    if (!changeable(t.story->properties)) continue;  // found at most, never changed
    Prepared p{&t, t.story->document.lock(), nullptr};
    if (p.doc) {
      auto it = std::find(p.doc->stories.begin(), p.doc->stories.end(), t.story);
      if (it != p.doc->stories.end()) {
        const auto index = static_cast<std::size_t>(it - p.doc->stories.begin());
        p.formatting = p.doc->payload->formatting(index, t.story->text);
        // As for text and grep: a story its format cannot write anew fails the line if
        // the pass would change it, tried on a copy before any story is changed.
        if (auto why = p.doc->payload->cannotChange(index)) {
          StoryText trial = t.story->text;
          PassResult r = p.formatting ? q.apply(trial, t.start, t.end, RunFonts(*p.formatting))
                                      : q.apply(trial, t.start, t.end);
          if (!r.edits.empty()) throw Error(ErrorCode::Change, "changeGlyphPreferences: " + *why);
        }
      }
      // Checked before anything changes.
      if (p.formatting && !face.empty())
        if (auto why = p.doc->payload->cannotApply(face))
          throw Error(ErrorCode::Change, "changeGlyphPreferences." + *why);
    }
    prepared.push_back(std::move(p));
  }
  for (Prepared& p : prepared) {
    const ChangeTarget& t = *p.target;
    q.setMaxStoryUnits(storyRoom(*t.story));
    PassResult r = p.formatting ? q.apply(t.story->text, t.start, t.end, RunFonts(*p.formatting))
                                : q.apply(t.story->text, t.start, t.end);
    edited(*t.story, r.edits, r.paragraphEnds);
    if (p.formatting && !face.empty() && !r.edits.empty()) {
      formatting::applyFormatting(face, r.edits, *p.formatting);
      ++p.doc->formattingEdits;
    }
    std::ptrdiff_t delta = 0;
    for (const Edit& e : r.edits)
      delta += static_cast<std::ptrdiff_t>(e.newLength) - static_cast<std::ptrdiff_t>(e.oldLength);
    result.stories.push_back({t.story, t.story->text.editCount(), std::move(r.edits), delta});
  }
  return result;
}

ChangeResult Host::changeDocument(BagKind findKind, const std::shared_ptr<DocumentData>& doc) {
  requireReadable(*doc, "change it");
  const Bag& options = preferences(queryKindOf(findKind).options);
  std::vector<ChangeTarget> targets;
  for (const auto& s : doc->stories)
    if (documentReaches(s->properties, options)) targets.push_back({s, 0, s->text.units().size()});
  return changeRecorded(findKind, targets, "document");
}

void Host::replaceText(const TextRange& r, std::u16string_view with) {
  if (!changeable(r.story->properties))
    throw Error(ErrorCode::State, "the text is locked (in a locked frame or on a locked layer)");
  const std::size_t length = r.end - r.start;
  if (auto doc = r.story->document.lock(); doc && doc->format)
    if (auto u = formats_->cannotHold(*doc->format, with))
      throw Error(ErrorCode::Format,
                  "the text was not changed: its " + codePoint(with, u->unit) + " at offset " +
                      std::to_string(codes::characterOffset(with, u->unit)) + ": " + u->why);
  if (with.size() > length &&
      r.story->text.units().size() + (with.size() - length) > storyRoom(*r.story))
    throw Error(ErrorCode::State, "the text was not changed: " + sizeLimitText(*r.story));
  auto ends =
      paragraphEndChanges(r.story->text.units(), {Edit{r.start, length, 0, with.size()}}, with);
  r.story->text.replace(r.start, length, with);
  edited(*r.story, {Edit{r.start, length, r.start, with.size()}}, ends);
}

}  // namespace host::embedded
