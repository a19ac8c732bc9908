// Stories and the text classes, the Characters and Texts collections, and the texts a
// change operation returns.
#include "host/embedded/automation/object.h"

namespace host::embedded::automation {
namespace {

/// A fixed list of objects: what ItemByRange returns.
class ListObj final : public Obj<ListObj> {
 public:
  // Takes objects that exist already. They are handed out again as they are, so an item keeps the
  // range it had when the list was built.
  ListObj(std::shared_ptr<Host> h, std::u16string type, std::vector<host::Object> items)
      : Obj(std::move(h)), type_(std::move(type)), items_(std::move(items)) {}
  std::u16string typeName() override { return type_; }
  std::size_t count() const { return items_.size(); }
  Variant item(std::size_t i) const { return Variant(items_[i]); }
  static const std::vector<Def<ListObj>>& table() {
    static const auto t = collectionMembers<ListObj>();
    return t;
  }

 private:
  std::u16string type_;
  std::vector<host::Object> items_;
};

/// A story, or a range of one as one of the nine text classes.
class TextObj final : public Obj<TextObj> {
 public:
  /// whole: the story itself, which no edit makes stale.
  TextObj(std::shared_ptr<Host> h, TextRange r, std::u16string cls, bool whole)
      : Obj(std::move(h)), r_(std::move(r)), cls_(std::move(cls)), whole_(whole) {}
  std::u16string typeName() override { return whole_ ? u"Story" : cls_; }

  // An edit anywhere in the story counts, even one far behind this range, because the test
  // compares the edit count noted with the range against the story's current one. Methods that
  // read r_ directly must call this first; range() does it for the others.
  void checkLive() const {
    if (!whole_ && r_.edits != r_.story->text.editCount())
      misuse("the object no longer exists: its story has been edited since this " + toUtf8(cls_) +
             " was obtained");
  }
  /// The range now (the whole story for a story).
  TextRange range() const {
    checkLive();
    // A story's stored offsets are not used. Its range is built afresh from the current text, so
    // it follows every growth or cut.
    if (whole_)
      return TextRange{r_.story, 0, r_.story->text.units().size(), r_.story->text.editCount()};
    return r_;
  }
  /// After a change within this range: its own end moves and it stays valid.
  void changedWithin(std::ptrdiff_t delta) {
    if (whole_) return;
    // A range 10 to 20 with a delta of 3 becomes 10 to 23. Taking over the new edit count then
    // keeps this one object usable, while other ranges of the story still hold the old count and
    // fail checkLive(). The sum is made in signed numbers because delta may be negative.
    r_.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r_.end) + delta);
    r_.edits = r_.story->text.editCount();
  }
  bool select() override {
    TextRange r = range();
    // "Story" is a type name for scripts and not a text class, so a whole story is selected as
    // Text.
    host().selectText(r.story, r.start, r.end, whole_ ? u"Text" : cls_);
    return true;
  }
  Variant change(BagKind kind) {
    TextRange r = range();
    ChangeResult result = host().change(kind, {{r.story, r.start, r.end}});
    // One range goes in, so the first entry is this object's own story. The delta must be read
    // here, before the result is moved into the returned collection. With no entry there is
    // nothing to adjust and the old edit count stays.
    if (!result.stories.empty()) changedWithin(result.stories.front().delta);
    return changedTexts(hostPtr(), std::move(result));
  }
  Variant collection(bool characters);
  static const std::vector<Def<TextObj>>& table();

 private:
  TextRange r_;
  std::u16string cls_;
  bool whole_;
};

/// Characters or Texts of a text object (or of a story).
class TextCollectionObj final : public Obj<TextCollectionObj> {
 public:
  // Holds the text object and not a copy of its range. Count and items are worked out from the
  // owner at each call, so they follow a change made through the owner and fail once the owner is
  // stale.
  TextCollectionObj(std::shared_ptr<Host> h, std::shared_ptr<TextObj> owner, bool characters)
      : Obj(std::move(h)), owner_(std::move(owner)), characters_(characters) {}
  std::u16string typeName() override { return characters_ ? u"Characters" : u"Texts"; }

  std::size_t count() const {
    TextRange r = owner_->range();
    // Texts has one item, the owner's whole range, even when that range is empty. The range is
    // fetched before this line so that a stale owner is reported here too.
    if (!characters_) return 1;
    return characterOffset(r.story->text, r.end) - characterOffset(r.story->text, r.start);
  }
  // i counts from 0 and must be below count(). For a range that starts at character 4, item 2 is
  // character 6 of the story and runs from unitOffset(6) to unitOffset(7), since a character may
  // take more than one unit.
  Variant item(std::size_t i) const {
    TextRange r = owner_->range();
    if (!characters_) return textObject(hostPtr(), r.story, r.start, r.end, u"Text");
    const StoryText& t = r.story->text;
    std::size_t c = characterOffset(t, r.start) + i;
    return textObject(hostPtr(), r.story, t.unitOffset(c), t.unitOffset(c + 1), u"Character");
  }
  // An argument of ItemByRange: a text object of the same story, or an item number.
  TextRange endpoint(const Variant& v, std::size_t i) const {
    const Variant& d = v.deref();
    if (d.type() == Variant::Type::Int16 || d.type() == Variant::Type::Int32) {
      // A number goes through the same item() a script would use, so it means the same place. The
      // cast holds because item() makes TextObj objects for both kinds of collection.
      Variant it = item(resolveItem(d.toInt(), count()));
      return static_cast<TextObj*>(it.toObject().dispatch())->range();
    }
    if (d.type() != Variant::Type::Object || d.toObject().isNull())
      misuse("argument " + std::to_string(i + 1) + " must be a text object or an index, got " +
             d.describe());
    auto* t = dynamic_cast<TextObj*>(d.toObject().dispatch());
    if (!t)
      misuse("argument " + std::to_string(i + 1) + " must be a text object, got a " +
             toUtf8(d.toObject().typeName()));
    // Both calls raise an error on a stale object, so the offsets compared below belong to the
    // same state of the text.
    TextRange r = t->range();
    TextRange mine = owner_->range();
    if (r.story != mine.story)
      misuse("argument " + std::to_string(i + 1) + " belongs to another story");
    // Sharing a border with the collection is allowed: an end equal to the collection's end
    // passes.
    if (r.start < mine.start || r.end > mine.end)
      misuse("argument " + std::to_string(i + 1) + " lies outside this collection's text");
    return r;
  }

  static const std::vector<Def<TextCollectionObj>>& table() {
    using S = TextCollectionObj;
    static const auto t = collectionMembers<S>({
        {"ItemByRange", 0,
         [](S& s, Args a, int) {
           argCount(a, 2, 2);
           // The first argument is resolved before the second, so when both are bad the message
           // names argument 1. In a collection that starts its story, items 5 and 4 give start 4
           // and end 4, an empty text; items 5 and 3 give end 3 before start 4, and the message
           // reads 3 < 5 because it counts both from 1.
           TextRange from = s.endpoint(a[0], 0), to = s.endpoint(a[1], 1);
           // Inclusive of both ends; an end character just before the start character
           // gives the empty text at the start's place.
           if (to.end < from.start)
             misuse("the end of the range comes before its start (" +
                    std::to_string(characterOffset(to.story->text, to.end)) + " < " +
                    std::to_string(characterOffset(from.story->text, from.start) + 1) + ")");
           Variant text = textObject(s.hostPtr(), from.story, from.start, to.end, u"Text");
           return obj<ListObj>(s.hostPtr(), u"Texts", std::vector<host::Object>{text.toObject()});
         },
         nullptr},
    });
    return t;
  }

 private:
  std::shared_ptr<TextObj> owner_;
  bool characters_;
};

/// The texts a change operation changed. Objects are made only when asked for: a pass
/// with a million matches keeps its edits here (the pass's own list, not a copy of it
/// beside it at the pass's peak), not an object each.
class ChangedTextsObj final : public Obj<ChangedTextsObj> {
 public:
  ChangedTextsObj(std::shared_ptr<Host> h, ChangeResult result)
      : Obj(std::move(h)), result_(std::move(result)) {
    // The total is summed once, after result_ has taken over the edits, so count() needs no walk
    // over the stories.
    for (const auto& p : result_.stories) count_ += p.ranges.size();
  }
  std::u16string typeName() override { return u"Texts"; }
  std::size_t count() const { return count_; }
  // Walks the stories in order and takes each one's number of edits off i until i falls inside
  // one. With 3 and 4 edits, item 5 skips the first story, becomes 2 and is the third edit of the
  // second.
  Variant item(std::size_t i) const {
    for (const auto& p : result_.stories) {
      if (i < p.ranges.size()) {
        const Edit& e = p.ranges[i];
        // Uses the place and length after the change, and the edit count recorded with it. A later
        // edit of that story therefore makes the item stale even if it is first asked for
        // afterwards.
        TextRange r{p.story, e.newStart, e.newStart + e.newLength, p.edits};
        return obj<TextObj>(hostPtr(), r, u"Text", false);
      }
      i -= p.ranges.size();
    }
    // Reached when i is not below count(); the answer is an empty Variant.
    return {};
  }
  static const std::vector<Def<ChangedTextsObj>>& table() {
    static const auto t = collectionMembers<ChangedTextsObj>();
    return t;
  }

 private:
  ChangeResult result_;
  std::size_t count_ = 0;
};

// Defined here because it needs the complete TextCollectionObj, which follows TextObj. The shared
// pointer to this object keeps it alive as long as the collection.
Variant TextObj::collection(bool characters) {
  return obj<TextCollectionObj>(hostPtr(), std::static_pointer_cast<TextObj>(shared_from_this()),
                                characters);
}

const std::vector<Def<TextObj>>& TextObj::table() {
  using S = TextObj;
  static const auto t = withChangeMembers<S>({
      {"Characters", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return s.collection(true);
       },
       nullptr},
      {"Texts", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return s.collection(false);
       },
       nullptr},
      {"ParentStory", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         // The story is taken straight from r_ without range(), so staleness has to be checked by
         // hand.
         s.checkLive();
         return storyObject(s.hostPtr(), s.r_.story);
       },
       nullptr},
      {"Contents", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         TextRange r = s.range();
         return Variant(r.story->text.units().substr(r.start, r.end - r.start));
       },
       [](S& s, const Variant& v, int) {
         std::u16string with = argText(v, "Contents");
         TextRange r = s.range();
         s.host().replaceText(r, with);
         // The delta is in units: 3 units in place of 5 give -2. Both sizes are cast first, since
         // an unsigned difference would wrap. r still holds the range from before the replacement,
         // as the sum needs.
         s.changedWithin(static_cast<std::ptrdiff_t>(with.size()) -
                         static_cast<std::ptrdiff_t>(r.end - r.start));
       }},
      {"Index", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         TextRange r = s.range();
         // Counts characters from the start of the story, beginning at 1, whatever object the text
         // was reached through.
         return countValue(characterOffset(r.story->text, r.start) + 1);
       },
       nullptr},
      {"Length", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         TextRange r = s.range();
         return countValue(characterOffset(r.story->text, r.end) -
                           characterOffset(r.story->text, r.start));
       },
       nullptr},
      selectMember<S>(),
  });
  return t;
}

}  // namespace

Variant storyObject(const std::shared_ptr<Host>& h, const std::shared_ptr<StoryData>& s) {
  // The zeros are placeholders: with whole set, range() builds the bounds from the text and
  // checkLive() skips the edit count.
  return obj<TextObj>(h, TextRange{s, 0, 0, 0}, u"Story", true);
}

Variant textObject(const std::shared_ptr<Host>& h, const std::shared_ptr<StoryData>& s,
                   std::size_t start, std::size_t end, std::u16string cls) {
  // start and end are unit offsets into the text as it is now. The current edit count is stored
  // with them, so the object is valid until the next edit it does not make itself.
  return obj<TextObj>(h, TextRange{s, start, end, s->text.editCount()}, std::move(cls), false);
}

Variant changedTexts(const std::shared_ptr<Host>& h, ChangeResult result) {
  return obj<ChangedTextsObj>(h, std::move(result));
}

}  // namespace host::embedded::automation
