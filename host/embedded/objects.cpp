// The automation objects of the embedded host. Every class has one member table
// (name, four-character id, read handler, write handler); invoke() looks the member up
// there and nowhere else, so anything a class does not list fails with its name.
#include <algorithm>

#include "host/embedded/host_model.h"
#include "host/ids.h"
#include "host/text.h"

namespace host::embedded {
namespace {

using Args = std::span<Variant>;

// A failure raised inside a handler; invoke() adds the member and the operation.
[[noreturn]] void misuse(const std::string& message) {
  // The empty member name is the mark by which invoke() tells this failure from one that is
  // already complete.
  throw Failure("", Operation::None, message);
}

std::string describeArg(const Variant& v) { return v.deref().describe(); }

// Handlers call this before they use their arguments, because argInt() and plain indexing do not
// test the position. With min 1 and max 2, an empty call gives "takes 1 to 2 arguments, got 0".
void argCount(Args a, std::size_t min, std::size_t max) {
  if (a.size() < min || a.size() > max) {
    std::string want =
        min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max);
    misuse("takes " + want + " argument" + (max == 1 ? "" : "s") + ", got " +
           std::to_string(a.size()));
  }
}

// `i` counts from 0 and must be below a.size(), while the message counts from 1. The type is
// judged after deref(), so an argument passed by reference is taken by the value behind it. Text
// holding digits is refused, not converted.
std::int32_t argInt(Args a, std::size_t i) {
  const Variant& v = a[i].deref();
  if (v.type() != Variant::Type::Int16 && v.type() != Variant::Type::Int32)
    misuse("argument " + std::to_string(i + 1) + " must be an integer, got " + describeArg(v));
  return v.toInt();
}

std::u16string argText(const Variant& value, const char* what) {
  const Variant& v = value.deref();
  if (v.type() != Variant::Type::Text)
    misuse(std::string(what) + " must be text, got " + v.describe());
  return v.toText();
}

// Both integer types are accepted as booleans and go through toBool(); text and objects are
// refused.
bool argBool(const Variant& value, const char* what) {
  const Variant& v = value.deref();
  switch (v.type()) {
    case Variant::Type::Bool:
    case Variant::Type::Int16:
    case Variant::Type::Int32:
      return v.toBool();
    default:
      misuse(std::string(what) + " must be a boolean, got " + v.describe());
  }
}

// There are two ways to say "nothing": a null object, or the enumeration value nada. The latter
// must come as Int32; an Int16 is never taken for it.
bool isNothing(const Variant& value) {
  const Variant& v = value.deref();
  if (v.type() == Variant::Type::Object) return v.toObject().isNull();
  if (v.type() == Variant::Type::Int32) return v.toInt() == enumv::nada;
  return false;
}

// characterAt() is asked only about units inside the text. A range may end at the text's length,
// which is no unit of it: offset 5 in a five-unit text answers with the number of characters.
std::size_t charIndex(const StoryText& t, std::size_t unit) {
  return unit >= t.units().size() ? t.characterCount() : t.characterAt(unit);
}

/// 1 is the first element, -1 the last; 0 and anything past either end fail.
std::size_t resolveItem(std::int32_t n, std::size_t count) {
  // Signed and 64 bits wide, so that -c and c + n can be formed. With five elements, 2 gives
  // offset 1, -1 gives 5 - 1 = 4 and -5 gives 0, while 6 and -6 fail.
  auto c = static_cast<std::int64_t>(count);
  if (n == 0 || n > c || n < -c) {
    misuse("index " + std::to_string(n) + " is out of range: the collection has " +
           std::to_string(count) + (count == 1 ? " element" : " elements") +
           (count == 0 ? ""
                       : " (1 to " + std::to_string(count) + ", or -1 to -" +
                             std::to_string(count) + ")"));
  }
  return n > 0 ? static_cast<std::size_t>(n - 1) : static_cast<std::size_t>(c + n);
}

// The interface ids of COM's IUnknown and, below, IDispatch. queryInterface() answers both with
// the object itself, whatever its class.
const Iid kIUnknown{"{00000000-0000-0000-C000-000000000046}"};
const Iid kIDispatch{"{00020400-0000-0000-C000-000000000046}"};

// Objects share ownership of the host, so the Host stays in memory while a caller still holds,
// say, a text, even after the application object has gone. Such an object can no longer be used,
// though: invoke() asks released() before anything else.
class ObjectBase : public Dispatch, public std::enable_shared_from_this<ObjectBase> {
 public:
  explicit ObjectBase(std::shared_ptr<Host> h) : host_(std::move(h)) {}
  Host& host() const { return *host_; }
  const std::shared_ptr<Host>& hostPtr() const { return host_; }

 protected:
  std::shared_ptr<Host> host_;
};

// One row of a member table. `read` serves everything but property writes, `write` serves those,
// and a null pointer means that the member lacks that side. Both are plain function pointers, so
// the lambdas in the tables cannot capture; what a row has to tell its handler travels in `tag`.
// An id of 0 marks a member that is found by name only.
template <class Self>
struct Def {
  const char* name;
  std::uint32_t id;
  Variant (*read)(Self&, Args, int tag);
  void (*write)(Self&, const Variant&, int tag);
  int tag = 0;
};

// Dispatch shared by the classes below, each of which passes itself as Self. table(), checkLive()
// and offered() are not virtual: they are called through Self&, so a class replaces a default by
// declaring a function of the same name.
template <class Self>
class Obj : public ObjectBase {
 public:
  using ObjectBase::ObjectBase;

  Variant invoke(InvokeKind kind, const Member& m, std::span<Variant> args) override {
    Self& self = static_cast<Self&>(*this);
    const InvokeKind op = kind;
    if (host_->released())
      throw Failure(m.describe(), op,
                    "the host application has been released; this object can no longer be used");
    for (const Def<Self>& d : self.table()) {
      // The test for a zero id keeps a lookup by id 0 from landing on the first member that has a
      // name only.
      bool match = m.isId() ? (d.id != 0 && d.id == m.id()) : (d.name && m.name() == d.name);
      if (!match) continue;
      try {
        // Comes before the arguments are looked at, so a stale text or a destroyed dialog is
        // reported as such, whatever was passed.
        self.checkLive();
        if (kind == InvokeKind::Put) {
          if (!d.write)
            misuse(std::string(d.name) + " of " + toUtf8(self.typeName()) + " is read-only");
          if (args.size() != 1) misuse("a property write takes one value");
          d.write(self, args[0], d.tag);
          return {};
        }
        if (!d.read)
          misuse(std::string(d.name) + " of " + toUtf8(self.typeName()) + " can only be written");
        return d.read(self, args, d.tag);
      } catch (const Failure& f) {
        // A failure that already names its member passes through unchanged. One from misuse() has
        // no member yet and gets the member and operation of this call.
        if (!f.member().empty()) throw;
        throw Failure(m.describe(), op, f.hostMessage());
      } catch (const QueryError& e) {
        throw Failure(m.describe(), op, e.what());
      } catch (const std::bad_alloc&) {
        // Has to stand before std::exception, its base class, or this message would never be used.
        throw Failure(m.describe(), op, "out of memory");
      } catch (const std::exception& e) {
        throw Failure(m.describe(), op, e.what());
      }
    }
    throw Failure(m.describe(), op,
                  "the " + toUtf8(self.typeName()) + " object has no member " + m.describe());
  }

  // No second object is made for an interface: the caller gets this same one, or null when the id
  // is neither of the two general ones nor the class's own from offered().
  std::shared_ptr<Dispatch> queryInterface(const Iid& iid) override {
    if (iid == kIUnknown || iid == kIDispatch) return shared_from_this();
    const Iid* mine = static_cast<Self&>(*this).offered();
    if (mine && *mine == iid) return shared_from_this();
    return nullptr;
  }

  void checkLive() const {}
  const Iid* offered() const { return nullptr; }
};

template <class T, class... A>
Variant obj(A&&... a) {
  // Objects have to be made this way: queryInterface() and the Characters and Texts handlers call
  // shared_from_this(), which needs a shared pointer that already owns the object.
  return Variant(host::Object(std::make_shared<T>(std::forward<A>(a)...)));
}

// ---------------------------------------------------------------- lists

/// A fixed list of objects: what ItemByRange and the change operations return.
class ListObj final : public Obj<ListObj> {
 public:
  ListObj(std::shared_ptr<Host> h, std::u16string type, std::vector<host::Object> items)
      : Obj(std::move(h)), type_(std::move(type)), items_(std::move(items)) {}
  std::u16string typeName() override { return type_; }
  // The list itself stays as it was made and goes on answering Count after edits, but its elements
  // check themselves, so a text taken from it can be stale.
  static const std::vector<Def<ListObj>>& table() {
    static const std::vector<Def<ListObj>> t = {
        {"Count", fourcc("cnte"),
         [](ListObj& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.items_.size()));
         },
         nullptr},
        {"Length", 0,
         [](ListObj& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.items_.size()));
         },
         nullptr},
        {"Item", 0,
         [](ListObj& s, Args a, int) {
           argCount(a, 1, 1);
           return Variant(s.items_[resolveItem(argInt(a, 0), s.items_.size())]);
         },
         nullptr},
    };
    return t;
  }

 private:
  std::u16string type_;
  std::vector<host::Object> items_;
};

// ---------------------------------------------------------------- text

class DocumentObj;

// A stretch of a story in code units, with the story's edit count at the time it was taken. A
// different count later means that the offsets may not fit the text any more, so the object
// refuses to work and does not try to follow. The object through which a change is made is the
// exception: changedWithin() brings it up to date.
class TextObj final : public Obj<TextObj> {
 public:
  /// whole: the story itself, which no edit makes stale.
  TextObj(std::shared_ptr<Host> h, TextRange r, std::u16string cls, bool whole)
      : Obj(std::move(h)), r_(std::move(r)), cls_(std::move(cls)), whole_(whole) {}
  std::u16string typeName() override { return whole_ ? u"Story" : cls_; }

  static Variant make(const std::shared_ptr<Host>& h, const std::shared_ptr<StoryData>& s,
                      std::size_t start, std::size_t end, std::u16string cls) {
    return obj<TextObj>(h, TextRange{s, start, end, s->text.editCount()}, std::move(cls), false);
  }
  // The zeros are placeholders: for a whole story, range() takes the bounds from the text as it is
  // now, and checkLive() does not compare edit counts.
  static Variant story(const std::shared_ptr<Host>& h, const std::shared_ptr<StoryData>& s) {
    return obj<TextObj>(h, TextRange{s, 0, 0, 0}, u"Story", true);
  }

  void checkLive() const {
    if (!whole_ && r_.edits != r_.story->text.editCount())
      misuse("the object no longer exists: its story has been edited since this " + toUtf8(cls_) +
             " was obtained");
  }
  /// The range now (the whole story for a story).
  TextRange range() const {
    checkLive();
    if (whole_)
      return TextRange{r_.story, 0, r_.story->text.units().size(), r_.story->text.editCount()};
    return r_;
  }
  const std::shared_ptr<StoryData>& storyData() const { return r_.story; }
  bool isStory() const { return whole_; }
  /// After a change within this range: its own end moves and it stays valid.
  void changedWithin(std::ptrdiff_t delta) {
    if (whole_) return;
    // The start can stay, because the changes lie between start and end. A range of 4 to 10 in
    // which two units became five gets delta 3 and ends at 13. The text must have been changed
    // already, since the next line takes over its new edit count.
    r_.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r_.end) + delta);
    r_.edits = r_.story->text.editCount();
  }
  void select() {
    // Throws for a stale object before the selection is touched. The selection stores offsets
    // without an edit count and Host::edited() moves them with each change, so it outlives the
    // text object it came from.
    TextRange r = range();
    SelectionState s;
    s.kind = SelectionState::Kind::Text;
    s.story = r.story;
    s.start = r.start;
    s.end = r.end;
    s.cls = whole_ ? u"Text" : cls_;
    host().selection = s;
  }

  static const std::vector<Def<TextObj>>& table();

 private:
  TextRange r_;
  std::u16string cls_;
  bool whole_;
};

/// Characters or Texts of a text object (or of a story).
class TextCollectionObj final : public Obj<TextCollectionObj> {
 public:
  // Holds the text object and not a copy of its range, so items are worked out from the range at
  // the time of the call, including an end that a change through the owner has moved.
  TextCollectionObj(std::shared_ptr<Host> h, std::shared_ptr<TextObj> owner, bool characters)
      : Obj(std::move(h)), owner_(std::move(owner)), characters_(characters) {}
  std::u16string typeName() override { return characters_ ? u"Characters" : u"Texts"; }

  std::size_t count() const {
    // Texts has one element, the owner's full range. Characters are counted as the difference of
    // two character offsets, since the range itself is in code units.
    if (!characters_) return 1;
    TextRange r = owner_->range();
    return charIndex(r.story->text, r.end) - charIndex(r.story->text, r.start);
  }
  Variant item(std::int32_t n) const {
    TextRange r = owner_->range();
    const StoryText& t = r.story->text;
    if (!characters_) {
      resolveItem(n, 1);
      return TextObj::make(hostPtr(), r.story, r.start, r.end, u"Text");
    }
    // Item numbers count from the owner's start, so its character offset is added. In a text that
    // begins at character 4, item 2 gives c = 4 + 1 = 5 and runs from unitOffset(5) to
    // unitOffset(6). For the story's last character c + 1 equals the character count, so
    // unitOffset() must answer for that as well.
    std::size_t first = charIndex(t, r.start);
    std::size_t c = first + resolveItem(n, count());
    return TextObj::make(hostPtr(), r.story, t.unitOffset(c), t.unitOffset(c + 1), u"Character");
  }
  // An argument of ItemByRange: a text object of the same story, or an item number.
  TextRange endpoint(const Variant& v, std::size_t i) const {
    const Variant& d = v.deref();
    if (d.type() == Variant::Type::Int16 || d.type() == Variant::Type::Int32) {
      // The variant owns the new text object and has to live until range() has returned its copy;
      // the pointer taken from it on the next line owns nothing.
      Variant it = item(d.toInt());
      return static_cast<TextObj*>(it.toObject().dispatch())->range();
    }
    if (d.type() != Variant::Type::Object || d.toObject().isNull())
      misuse("argument " + std::to_string(i + 1) + " must be a text object or an index, got " +
             d.describe());
    auto* t = dynamic_cast<TextObj*>(d.toObject().dispatch());
    if (!t)
      misuse("argument " + std::to_string(i + 1) + " must be a text object, got a " +
             toUtf8(d.toObject().typeName()));
    // The argument's own range comes first, so a stale text is reported as stale and not as lying
    // outside. A range that reaches exactly to the owner's bounds passes the checks below.
    TextRange r = t->range();
    TextRange mine = owner_->range();
    if (r.story != mine.story)
      misuse("argument " + std::to_string(i + 1) + " belongs to another story");
    if (r.start < mine.start || r.end > mine.end)
      misuse("argument " + std::to_string(i + 1) + " lies outside this collection's text");
    return r;
  }

  static const std::vector<Def<TextCollectionObj>>& table() {
    using S = TextCollectionObj;
    static const std::vector<Def<S>> t = {
        {"Count", fourcc("cnte"),
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.count()));
         },
         nullptr},
        {"Length", 0,
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.count()));
         },
         nullptr},
        {"Item", 0,
         [](S& s, Args a, int) {
           argCount(a, 1, 1);
           return s.item(argInt(a, 0));
         },
         nullptr},
        {"ItemByRange", 0,
         [](S& s, Args a, int) {
           argCount(a, 2, 2);
           // Take items 3 and 2 as ends: from.start and to.end are both character offset 2, which
           // gives an empty text there. Items 3 and 1 give 1 against 2 and fail, and the message
           // shows them as 1 < 3.
           TextRange from = s.endpoint(a[0], 0), to = s.endpoint(a[1], 1);
           // Inclusive of both ends; an end character just before the start character
           // gives the empty text at the start's place.
           if (to.end < from.start)
             misuse("the end of the range comes before its start (" +
                    std::to_string(charIndex(to.story->text, to.end)) + " < " +
                    std::to_string(charIndex(from.story->text, from.start) + 1) + ")");
           // The caller gets a list with this one text in it, not the text itself.
           Variant text = TextObj::make(s.hostPtr(), from.story, from.start, to.end, u"Text");
           return obj<ListObj>(s.hostPtr(), u"Texts", std::vector<host::Object>{text.toObject()});
         },
         nullptr},
    };
    return t;
  }

 private:
  std::shared_ptr<TextObj> owner_;
  bool characters_;
};

// One stretch of a story for a pass to work on, in code units. `range` does not own its object,
// which is in the middle of its own call and so outlives the pass. It is null for a whole story or
// a document, which have no stored end to move.
struct Target {
  std::shared_ptr<StoryData> story;
  std::size_t start, end;
  TextObj* range;  // the text object whose own end moves with the change, if any
};

/// The texts a change operation changed. Objects are made only when asked for: a pass
/// with a million matches keeps its edits here (the pass's own list, not a copy of it
/// beside it at the pass's peak), not an object each.
class ChangedTextsObj final : public Obj<ChangedTextsObj> {
 public:
  struct StoryPart {
    std::shared_ptr<StoryData> story;
    std::uint64_t edits;
    std::vector<Edit> ranges;  // newStart/newLength: units after the pass
  };
  ChangedTextsObj(std::shared_ptr<Host> h, std::vector<StoryPart> parts)
      : Obj(std::move(h)), parts_(std::move(parts)) {
    // Reads the member, because the parameter `parts` has been moved from by now.
    for (const auto& p : parts_) count_ += p.ranges.size();
  }
  std::u16string typeName() override { return u"Texts"; }
  Variant item(std::int32_t n) const {
    // The walk takes off the size of each part it passes. With three edits in the first story and
    // two in the second, item 4 starts as i = 3, drops to 0 after the first part and so names the
    // first change in the second story.
    std::size_t i = resolveItem(n, count_);
    for (const auto& p : parts_) {
      if (i < p.ranges.size()) {
        // Carries the edit count from right after the pass, not today's. An item asked for after a
        // later edit of its story is still made, but its range() then fails, as the offsets belong
        // to the earlier text.
        TextRange r{p.story, p.ranges[i].newStart, p.ranges[i].newStart + p.ranges[i].newLength,
                    p.edits};
        return obj<TextObj>(hostPtr(), r, u"Text", false);
      }
      i -= p.ranges.size();
    }
    return {};
  }
  static const std::vector<Def<ChangedTextsObj>>& table() {
    using S = ChangedTextsObj;
    static const std::vector<Def<S>> t = {
        {"Count", fourcc("cnte"),
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.count_));
         },
         nullptr},
        {"Length", 0,
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.count_));
         },
         nullptr},
        {"Item", 0,
         [](S& s, Args a, int) {
           argCount(a, 1, 1);
           return s.item(argInt(a, 0));
         },
         nullptr},
    };
    return t;
  }

 private:
  std::vector<StoryPart> parts_;
  std::size_t count_ = 0;
};

Variant runChange(const std::shared_ptr<Host>& h, BagKind kind, std::vector<Target> targets) {
  // Compiled once and shared by the targets. When the preferences ask for nothing, the stories are
  // left alone and the caller gets an empty list, not a failure.
  std::unique_ptr<CompiledQuery> q = h->compileQuery(kind);
  std::vector<ChangedTextsObj::StoryPart> parts;
  if (q) {
    for (Target& t : targets) {
      // The text is changed first, for edited() and changedWithin() both work from the result. The
      // edits are moved into the part last, because edited() and the sum of delta still read them.
      PassResult r = q->apply(t.story->text, t.start, t.end);
      h->edited(*t.story, r.edits, r.paragraphEnds);
      std::ptrdiff_t delta = 0;
      for (const Edit& e : r.edits)
        delta +=
            static_cast<std::ptrdiff_t>(e.newLength) - static_cast<std::ptrdiff_t>(e.oldLength);
      if (t.range) t.range->changedWithin(delta);
      parts.push_back({t.story, t.story->text.editCount(), std::move(r.edits)});
    }
  }
  return obj<ChangedTextsObj>(h, std::move(parts));
}

Variant changeOnText(TextObj& s, BagKind kind) {
  TextRange r = s.range();
  return runChange(s.hostPtr(), kind,
                   {Target{r.story, r.start, r.end, s.isStory() ? nullptr : &s}});
}

const std::vector<Def<TextObj>>& TextObj::table() {
  using S = TextObj;
  static const std::vector<Def<S>> t = {
      {"Characters", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         // The collection keeps this very object as its owner, hence shared_from_this(); the
         // static cast holds because the handler runs on a TextObj.
         return obj<TextCollectionObj>(
             s.hostPtr(), std::static_pointer_cast<TextObj>(s.shared_from_this()), true);
       },
       nullptr},
      {"Texts", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return obj<TextCollectionObj>(
             s.hostPtr(), std::static_pointer_cast<TextObj>(s.shared_from_this()), false);
       },
       nullptr},
      {"ParentStory", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         s.checkLive();
         return TextObj::story(s.hostPtr(), s.storyData());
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
         // Has to come before replace(), as it compares against the old text. The Edit given here
         // has 0 as its newStart, the place within `with`, whereas the one for edited() has
         // r.start, the place within the changed story.
         auto ends = paragraphEndChanges(r.story->text.units(),
                                         {Edit{r.start, r.end - r.start, 0, with.size()}}, with);
         r.story->text.replace(r.start, r.end - r.start, with);
         s.host().edited(*r.story, {Edit{r.start, r.end - r.start, r.start, with.size()}}, ends);
         // Without this the object would be stale after its own write. Replacing the range 4 to 10
         // by two units gives 2 - 6 = -4, so the end becomes 6.
         s.changedWithin(static_cast<std::ptrdiff_t>(with.size()) -
                         static_cast<std::ptrdiff_t>(r.end - r.start));
       }},
      {"Index", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         TextRange r = s.range();
         // Counted in characters from the start of the story and from 1, so a text at the very
         // beginning answers 1.
         return Variant::i32(static_cast<std::int32_t>(charIndex(r.story->text, r.start) + 1));
       },
       nullptr},
      {"Length", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         TextRange r = s.range();
         return Variant::i32(static_cast<std::int32_t>(charIndex(r.story->text, r.end) -
                                                       charIndex(r.story->text, r.start)));
       },
       nullptr},
      {"Select", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         s.select();
         return Variant();
       },
       nullptr},
      {"ChangeText", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         // Only the find kind is passed on; compileQuery() adds the change preferences and, for a
         // text search, the options.
         return changeOnText(s, BagKind::FindText);
       },
       nullptr},
      {"ChangeGrep", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return changeOnText(s, BagKind::FindGrep);
       },
       nullptr},
      {"ChangeGlyph", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return changeOnText(s, BagKind::FindGlyph);
       },
       nullptr},
  };
  return t;
}

// ---------------------------------------------------------------- documents

class DocumentObj final : public Obj<DocumentObj> {
 public:
  DocumentObj(std::shared_ptr<Host> h, std::shared_ptr<DocumentData> d)
      : Obj(std::move(h)), doc_(std::move(d)) {}
  std::u16string typeName() override { return u"Document"; }
  const Iid* offered() const { return &iid::Document; }
  // The object's shared pointer keeps the data in memory after closing, so being alive is judged
  // by the host's list. closeDocument() takes the document out of it, and from then on the members
  // listed below fail.
  void checkLive() const {
    const auto& docs = host().documents;
    if (std::find(docs.begin(), docs.end(), doc_) == docs.end())
      misuse("the document has been closed");
  }
  Variant change(BagKind kind) {
    std::vector<Target> targets;
    // Each target is a story of its own, so the lengths taken here stay right while the pass
    // changes the stories before it.
    for (const auto& s : doc_->stories) targets.push_back({s, 0, s->text.units().size(), nullptr});
    return runChange(hostPtr(), kind, std::move(targets));
  }
  static const std::vector<Def<DocumentObj>>& table();
  std::shared_ptr<DocumentData> doc_;
};

class StoriesObj final : public Obj<StoriesObj> {
 public:
  StoriesObj(std::shared_ptr<Host> h, std::shared_ptr<DocumentData> d)
      : Obj(std::move(h)), doc_(std::move(d)) {}
  std::u16string typeName() override { return u"Stories"; }
  const Iid* offered() const { return &iid::Stories; }
  // The document's list of stories is read anew on each call, so stories that a revert added or
  // dropped show up in the count and the numbering.
  static const std::vector<Def<StoriesObj>>& table() {
    using S = StoriesObj;
    static const std::vector<Def<S>> t = {
        {"Count", fourcc("cnte"),
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.doc_->stories.size()));
         },
         nullptr},
        {"Length", 0,
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.doc_->stories.size()));
         },
         nullptr},
        {"Item", 0,
         [](S& s, Args a, int) {
           argCount(a, 1, 1);
           return TextObj::story(
               s.hostPtr(), s.doc_->stories[resolveItem(argInt(a, 0), s.doc_->stories.size())]);
         },
         nullptr},
    };
    return t;
  }
  std::shared_ptr<DocumentData> doc_;
};

const std::vector<Def<DocumentObj>>& DocumentObj::table() {
  using S = DocumentObj;
  static const std::vector<Def<S>> t = {
      {"Name", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return Variant(s.doc_->name);
       },
       nullptr},
      {"FullName", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         if (s.doc_->path.empty()) misuse("the document has not been saved to a file yet");
         // u8string() gives char8_t units in C++20, so they are copied into the plain std::string
         // that fromUtf8() takes.
         auto p = s.doc_->path.u8string();
         return Variant(fromUtf8(std::string(p.begin(), p.end())));
       },
       nullptr},
      {"Modified", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return Variant::boolean(s.doc_->modified);
       },
       nullptr},
      {"Stories", fourcc("flos"),
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return obj<StoriesObj>(s.hostPtr(), s.doc_);
       },
       nullptr},
      {"ChangeText", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return s.change(BagKind::FindText);
       },
       nullptr},
      {"ChangeGrep", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return s.change(BagKind::FindGrep);
       },
       nullptr},
      {"ChangeGlyph", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return s.change(BagKind::FindGlyph);
       },
       nullptr},
  };
  return t;
}

class DocumentsObj final : public Obj<DocumentsObj> {
 public:
  using Obj::Obj;
  std::u16string typeName() override { return u"Documents"; }
  const Iid* offered() const { return &iid::Documents; }
  static const std::vector<Def<DocumentsObj>>& table() {
    using S = DocumentsObj;
    static const std::vector<Def<S>> t = {
        {"Count", fourcc("cnte"),
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.host().documents.size()));
         },
         nullptr},
        {"Length", 0,
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.host().documents.size()));
         },
         nullptr},
        {"Item", 0,
         [](S& s, Args a, int) {
           argCount(a, 1, 1);
           auto& d = s.host().documents;
           // The number is resolved here and then forgotten: the object holds the document and not
           // its position, so closing another one does not make it point elsewhere.
           return obj<DocumentObj>(s.hostPtr(), d[resolveItem(argInt(a, 0), d.size())]);
         },
         nullptr},
    };
    return t;
  }
};

/// The one kind of non-text page item this host has.
class RectangleObj final : public Obj<RectangleObj> {
 public:
  RectangleObj(std::shared_ptr<Host> h, std::weak_ptr<DocumentData> d)
      : Obj(std::move(h)), doc_(std::move(d)) {}
  std::u16string typeName() override { return u"Rectangle"; }
  static const std::vector<Def<RectangleObj>>& table() {
    using S = RectangleObj;
    static const std::vector<Def<S>> t = {
        {"Select", 0,
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           SelectionState sel;
           sel.kind = SelectionState::Kind::Item;
           sel.document = s.doc_;
           s.host().selection = sel;
           return Variant();
         },
         nullptr},
    };
    return t;
  }
  // Weak, so that a rectangle still held by a script does not keep the data of a closed document
  // in memory.
  std::weak_ptr<DocumentData> doc_;
};

class SelectionObj final : public Obj<SelectionObj> {
 public:
  using Obj::Obj;
  std::u16string typeName() override { return u"Objects"; }
  std::size_t count() const { return host().selection.kind == SelectionState::Kind::None ? 0 : 1; }
  static const std::vector<Def<SelectionObj>>& table() {
    using S = SelectionObj;
    static const std::vector<Def<S>> t = {
        {"Count", fourcc("cnte"),
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.count()));
         },
         nullptr},
        {"Length", 0,
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.count()));
         },
         nullptr},
        {"Item", 0,
         [](S& s, Args a, int) {
           argCount(a, 1, 1);
           // Called for its check alone. The count is 0 or 1, so 1 and -1 pass when something is
           // selected, and any number fails when nothing is.
           resolveItem(argInt(a, 0), s.count());
           const SelectionState& sel = s.host().selection;
           if (sel.kind == SelectionState::Kind::Item)
             return obj<RectangleObj>(s.hostPtr(), sel.document);
           // Made with the story's present edit count, so a caller can get a usable text from the
           // selection after a change has made its earlier text object stale.
           return TextObj::make(s.hostPtr(), sel.story, sel.start, sel.end, sel.cls);
         },
         nullptr},
    };
    return t;
  }
};

// ---------------------------------------------------------------- preferences

class BagObj final : public Obj<BagObj> {
 public:
  // Stores the kind and looks the bag up in the host on use, so two objects of one kind share
  // their values: what is written through one is read through the other.
  BagObj(std::shared_ptr<Host> h, BagKind k) : Obj(std::move(h)), kind_(k) {}
  std::u16string typeName() override { return fromUtf8(bag().def->className); }
  // Null for the six find and change preferences, which then answer only to the two general
  // interface ids; the three option bags have an id of their own.
  const Iid* offered() const { return bag().def->iid; }
  Bag& bag() const { return host().bag(kind_); }

  // Takes the place of the table lookup, since a bag's members come from its definition. Through
  // Bag::find() a name may begin with a small letter or a capital here, whereas the tables are
  // matched exactly.
  Variant invoke(InvokeKind kind, const Member& m, std::span<Variant> args) override {
    const InvokeKind op = kind;
    if (host_->released())
      throw Failure(m.describe(), op,
                    "the host application has been released; this object can no longer be used");
    Bag& b = bag();
    int i = m.isId() ? b.findId(m.id()) : b.find(m.name());
    if (i < 0) {
      if (!m.isId() && m.name() == "Properties") misuse("Properties can only be set from a script");
      throw Failure(m.describe(), op,
                    "the " + toUtf8(typeName()) + " object has no member " + m.describe());
    }
    const PropDef& def = b.def->props[i];
    try {
      if (kind == InvokeKind::Put) {
        if (args.size() != 1) misuse("a property write takes one value");
        // The declared type decides what is accepted, so values[i] goes on holding the type that
        // reset() gave it. compileQuery() depends on this when it reads the bags with text(),
        // integer() and flag(). A refused value throws before the assignment, and the old one
        // stays.
        switch (def.type) {
          case PropType::Text:
            b.values[i] = argText(args[0], def.name);
            break;
          case PropType::Integer: {
            const Variant& v = args[0].deref();
            if (v.type() != Variant::Type::Int16 && v.type() != Variant::Type::Int32)
              misuse(std::string(def.name) + " must be an integer, got " + v.describe());
            b.values[i] = static_cast<std::int64_t>(v.toInt());
            break;
          }
          case PropType::Boolean:
            b.values[i] = argBool(args[0], def.name);
            break;
        }
        return {};
      }
      if (!args.empty()) misuse("takes no arguments");
      const PropValue& v = b.values[i];
      if (auto* t = std::get_if<std::u16string>(&v)) return Variant(*t);
      if (auto* n = std::get_if<std::int64_t>(&v))
        return Variant::i32(static_cast<std::int32_t>(*n));
      return Variant::boolean(std::get<bool>(v));
    } catch (const Failure& f) {
      if (!f.member().empty()) throw;
      throw Failure(m.describe(), op, f.hostMessage());
    }
  }
  static const std::vector<Def<BagObj>>& table() {
    // Stays empty, as invoke() above does its own lookup. The function has to exist all the same,
    // because the invoke() of the base template names self.table().
    static const std::vector<Def<BagObj>> t;
    return t;
  }

 private:
  BagKind kind_;
};

class ScriptPrefObj final : public Obj<ScriptPrefObj> {
 public:
  using Obj::Obj;
  std::u16string typeName() override { return u"ScriptPreference"; }
  const Iid* offered() const { return &iid::ScriptPreference; }
  static const std::vector<Def<ScriptPrefObj>>& table() {
    using S = ScriptPrefObj;
    static const std::vector<Def<S>> t = {
        {"ScriptsFolder", fourcc("SFdr"),
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           auto p = s.host().scriptsFolder().u8string();
           return Variant(fromUtf8(std::string(p.begin(), p.end())));
         },
         nullptr},
    };
    return t;
  }
};

// ---------------------------------------------------------------- dialogs

using NodeKind = DialogNode::Kind;

const char* nodeTypeName(NodeKind k) {
  switch (k) {
    case NodeKind::Dialog:
      return "Dialog";
    case NodeKind::Column:
      return "DialogColumn";
    case NodeKind::Row:
      return "DialogRow";
    case NodeKind::StaticText:
      return "StaticText";
    case NodeKind::RadioGroup:
      return "RadiobuttonGroup";
    case NodeKind::RadioButton:
      return "RadiobuttonControl";
  }
  // Only a value outside the enumeration gets here. As the switch has no default, a compiler can
  // warn when a newly added kind lacks a case.
  return "?";
}
const char* collectionName(NodeKind k) {
  switch (k) {
    case NodeKind::Dialog:
      return "Dialogs";
    case NodeKind::Column:
      return "DialogColumns";
    case NodeKind::Row:
      return "DialogRows";
    case NodeKind::StaticText:
      return "StaticTexts";
    case NodeKind::RadioGroup:
      return "RadiobuttonGroups";
    case NodeKind::RadioButton:
      return "RadiobuttonControls";
  }
  return "?";
}

// Walks the tree depth first, taking a part before its children. view.groups and `groups` grow
// together, so entry i of one describes the node at entry i of the other. Show relies on that to
// carry the presenter's answers back to the nodes.
void collect(const DialogNode& n, DialogView& view, std::vector<DialogNode*>& groups) {
  for (const auto& c : n.children) {
    if (c->kind == NodeKind::StaticText) view.staticLabels.push_back(c->label);
    if (c->kind == NodeKind::RadioGroup) {
      DialogView::RadioGroup g;
      for (std::size_t i = 0; i < c->children.size(); ++i) {
        g.buttons.push_back(c->children[i]->label);
        // When several buttons of a group are checked the last one wins, the same choice that
        // reading SelectedButton makes.
        if (c->children[i]->checked) g.checked = static_cast<int>(i);
      }
      view.groups.push_back(std::move(g));
      groups.push_back(c.get());
    }
    collect(*c, view, groups);
  }
}

/// Every part of a dialog: one class, and its member table filtered by the part's kind.
class DialogPartObj final : public Obj<DialogPartObj> {
 public:
  // `root` is the dialog that the part belongs to, and for the dialog itself it is the same node.
  // Destroy marks the dialog alone, so parts at any depth look there to learn that they are gone.
  DialogPartObj(std::shared_ptr<Host> h, std::shared_ptr<DialogNode> root,
                std::shared_ptr<DialogNode> node)
      : Obj(std::move(h)), root_(std::move(root)), node_(std::move(node)) {}
  std::u16string typeName() override { return fromUtf8(nodeTypeName(node_->kind)); }
  void checkLive() const {
    if (root_->destroyed) misuse("the dialog has been destroyed");
  }
  // A member function and not a static one as in the other classes, because the rows depend on
  // node_->kind. invoke() calls table() through the object, which works for both.
  const std::vector<Def<DialogPartObj>>& table() const;
  std::shared_ptr<DialogNode> root_, node_;
};

/// The children of one kind of a dialog part, or the host's dialogs (parent null).
class DialogCollectionObj final : public Obj<DialogCollectionObj> {
 public:
  DialogCollectionObj(std::shared_ptr<Host> h, std::shared_ptr<DialogNode> root,
                      std::shared_ptr<DialogNode> parent, NodeKind kind)
      : Obj(std::move(h)), root_(std::move(root)), parent_(std::move(parent)), kind_(kind) {}
  std::u16string typeName() override { return fromUtf8(collectionName(kind_)); }
  void checkLive() const {
    if (root_ && root_->destroyed) misuse("the dialog has been destroyed");
  }
  std::vector<std::shared_ptr<DialogNode>> items() const {
    // Either way the caller gets a new vector, so Item numbers refer to the tree as it is during
    // that call, and for a part they count only children of this kind.
    if (!parent_) return host().dialogs;
    std::vector<std::shared_ptr<DialogNode>> v;
    for (const auto& c : parent_->children)
      if (c->kind == kind_) v.push_back(c);
    return v;
  }
  Variant wrap(const std::shared_ptr<DialogNode>& n) const {
    // The host's own collection has no root, so a dialog found in it or added to it becomes its
    // own root. Parts further down inherit the root of the collection they come from.
    return obj<DialogPartObj>(hostPtr(), root_ ? root_ : n, n);
  }
  static const std::vector<Def<DialogCollectionObj>>& table() {
    using S = DialogCollectionObj;
    static const std::vector<Def<S>> t = {
        {"Count", fourcc("cnte"),
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.items().size()));
         },
         nullptr},
        {"Length", 0,
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant::i32(static_cast<std::int32_t>(s.items().size()));
         },
         nullptr},
        {"Item", 0,
         [](S& s, Args a, int) {
           argCount(a, 1, 1);
           auto v = s.items();
           return s.wrap(v[resolveItem(argInt(a, 0), v.size())]);
         },
         nullptr},
        {"Add", 0,
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           // The part joins the tree at once. The caller sets its label or name afterwards through
           // the returned object, which shares this node.
           auto n = std::make_shared<DialogNode>();
           n->kind = s.kind_;
           if (s.parent_)
             s.parent_->children.push_back(n);
           else
             s.host().dialogs.push_back(n);
           return s.wrap(n);
         },
         nullptr},
    };
    return t;
  }
  std::shared_ptr<DialogNode> root_, parent_;
  NodeKind kind_;
};

Variant childCollection(DialogPartObj& s, NodeKind k) {
  return obj<DialogCollectionObj>(s.hostPtr(), s.root_, s.node_, k);
}

const std::vector<Def<DialogPartObj>>& DialogPartObj::table() const {
  using S = DialogPartObj;
  // Rows that several kinds have in common are made once and copied into the tables below, so they
  // must be initialised before them. A part offers just what its kind's table lists: a dialog
  // takes columns directly, and a row takes columns but no rows.
  static const Def<S> columns{"DialogColumns", 0,
                              [](S& s, Args a, int) {
                                argCount(a, 0, 0);
                                return childCollection(s, NodeKind::Column);
                              },
                              nullptr};
  static const Def<S> rows{"DialogRows", 0,
                           [](S& s, Args a, int) {
                             argCount(a, 0, 0);
                             return childCollection(s, NodeKind::Row);
                           },
                           nullptr};
  static const Def<S> statics{"StaticTexts", 0,
                              [](S& s, Args a, int) {
                                argCount(a, 0, 0);
                                return childCollection(s, NodeKind::StaticText);
                              },
                              nullptr};
  static const Def<S> groups{"RadiobuttonGroups", 0,
                             [](S& s, Args a, int) {
                               argCount(a, 0, 0);
                               return childCollection(s, NodeKind::RadioGroup);
                             },
                             nullptr};
  static const Def<S> buttons{"RadiobuttonControls", 0,
                              [](S& s, Args a, int) {
                                argCount(a, 0, 0);
                                return childCollection(s, NodeKind::RadioButton);
                              },
                              nullptr};
  static const Def<S> label{
      "StaticLabel", 0,
      [](S& s, Args a, int) {
        argCount(a, 0, 0);
        return Variant(s.node_->label);
      },
      [](S& s, const Variant& v, int) { s.node_->label = argText(v, "StaticLabel"); }};
  static const std::vector<Def<S>> dialog = {
      {"Name", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return Variant(s.node_->name);
       },
       [](S& s, const Variant& v, int) { s.node_->name = argText(v, "Name"); }},
      columns,
      {"Show", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         DialogPresenter* p = s.host().presenter;
         if (!p) misuse("this program supplies no way to show the host's dialogs");
         DialogView view;
         view.title = s.node_->name;
         std::vector<DialogNode*> gs;
         collect(*s.node_, view, gs);
         std::optional<std::vector<int>> chosen = p->present(view);
         // No answer from the presenter makes Show return False, and the groups keep the choice
         // they had.
         if (!chosen) return Variant::boolean(false);
         // Answers are matched to groups by position, in the order of collect(), so a list of
         // another length cannot be assigned to them.
         if (chosen->size() != gs.size())
           misuse("the dialog presenter answered for " + std::to_string(chosen->size()) +
                  " radio-button groups; the dialog has " + std::to_string(gs.size()));
         for (std::size_t i = 0; i < gs.size(); ++i) {
           int c = (*chosen)[i];
           // The presenter counts buttons from 0 and must choose one that exists: for a group of
           // three, 0 to 2 pass, while -1 and 3 fail.
           if (c < 0 || c >= static_cast<int>(gs[i]->children.size()))
             misuse("the dialog presenter chose button " + std::to_string(c) + " of a group of " +
                    std::to_string(gs[i]->children.size()));
           // From here on SelectedButton reads this value and no longer looks at the buttons'
           // checked states.
           gs[i]->selectedButton = c;
         }
         return Variant::boolean(true);
       },
       nullptr},
      {"Destroy", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         auto& d = s.host().dialogs;
         // Takes the dialog out of the host's list, comparing by pointer. The node lives on while
         // objects refer to it; the flag set on the next line is what makes those objects, and the
         // ones for its parts, fail in checkLive().
         d.erase(std::remove(d.begin(), d.end(), s.node_), d.end());
         s.node_->destroyed = true;
         return Variant();
       },
       nullptr},
  };
  static const std::vector<Def<S>> column = {rows, statics, groups, columns};
  static const std::vector<Def<S>> row = {columns, statics, groups};
  static const std::vector<Def<S>> staticText = {label};
  static const std::vector<Def<S>> group = {
      buttons,
      {"SelectedButton", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         // A negative value stands for no choice yet. The last checked button then counts, or
         // button 0 when none is checked: states of off, on, off give 1.
         int sel = s.node_->selectedButton;
         if (sel < 0) {
           sel = 0;
           for (std::size_t i = 0; i < s.node_->children.size(); ++i)
             if (s.node_->children[i]->checked) sel = static_cast<int>(i);
         }
         return Variant::i32(sel);
       },
       [](S& s, const Variant& v, int) {
         const Variant& d = v.deref();
         if (d.type() != Variant::Type::Int16 && d.type() != Variant::Type::Int32)
           misuse("SelectedButton must be an integer, got " + d.describe());
         // Counts from 0, unlike Item of the collections, which counts from 1. A group without
         // buttons refuses every number.
         int n = d.toInt();
         if (n < 0 || n >= static_cast<int>(s.node_->children.size()))
           misuse("button " + std::to_string(n) + " does not exist");
         s.node_->selectedButton = n;
       }},
  };
  // Checking a button does not uncheck the others in its group, and it affects SelectedButton only
  // while the group's selectedButton is negative.
  static const std::vector<Def<S>> button = {
      label,
      {"CheckedState", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return Variant::boolean(s.node_->checked);
       },
       [](S& s, const Variant& v, int) { s.node_->checked = argBool(v, "CheckedState"); }},
  };
  switch (node_->kind) {
    case NodeKind::Dialog:
      return dialog;
    case NodeKind::Column:
      return column;
    case NodeKind::Row:
      return row;
    case NodeKind::StaticText:
      return staticText;
    case NodeKind::RadioGroup:
      return group;
    case NodeKind::RadioButton:
      return button;
  }
  // The function returns a reference, so a kind outside the enumeration still needs a table to
  // refer to; the static ones above outlive the call.
  return staticText;
}

// ---------------------------------------------------------------- application

class ApplicationObj final : public Obj<ApplicationObj> {
 public:
  using Obj::Obj;
  // The last reference to the application: the state is written back.
  ~ApplicationObj() override { host_->releaseReporting(); }
  std::u16string typeName() override { return u"Application"; }
  const Iid* offered() const { return &iid::Application; }

  static void select(Host& h, const Variant& v) {
    const Variant& d = v.deref();
    // Both nada and a null object clear the selection, so either one can be given to deselect.
    if (isNothing(d)) {
      h.selection = {};
      return;
    }
    if (d.type() != Variant::Type::Object)
      misuse("the argument must be an object to select, got " + d.describe());
    Dispatch* o = d.toObject().dispatch();
    // A text sets the selection itself and throws when it is stale, which leaves the earlier
    // selection in place.
    if (auto* t = dynamic_cast<TextObj*>(o)) {
      t->select();
    } else if (auto* r = dynamic_cast<RectangleObj*>(o)) {
      SelectionState sel;
      sel.kind = SelectionState::Kind::Item;
      sel.document = r->doc_;
      h.selection = sel;
    } else {
      misuse("a " + toUtf8(d.toObject().typeName()) + " cannot be selected");
    }
  }

  static const std::vector<Def<ApplicationObj>>& table() {
    using S = ApplicationObj;
    // Built once, on first use: the fixed members first, then one for each row of bagDefs(). That
    // table thus settles both what a bag contains and the name and id under which the application
    // offers it.
    static const std::vector<Def<S>> t = [] {
      std::vector<Def<S>> v = {
          {"Name", 0,
           [](S&, Args a, int) {
             argCount(a, 0, 0);
             return Variant(u"Swapwright Embedded Host");
           },
           nullptr},
          {"ActiveDocument", fourcc("pacd"),
           [](S& s, Args a, int) {
             argCount(a, 0, 0);
             auto d = s.host().activeDocument();
             if (!d) misuse("no document is open");
             return obj<DocumentObj>(s.hostPtr(), d);
           },
           nullptr},
          {"Documents", fourcc("docs"),
           [](S& s, Args a, int) {
             argCount(a, 0, 0);
             return obj<DocumentsObj>(s.hostPtr());
           },
           nullptr},
          {"Selection", fourcc("sele"),
           [](S& s, Args a, int) {
             argCount(a, 0, 0);
             return obj<SelectionObj>(s.hostPtr());
           },
           [](S& s, const Variant& v, int) { select(s.host(), v); }},
          {"Select", 0,
           [](S& s, Args a, int) {
             argCount(a, 1, 1);
             select(s.host(), a[0]);
             return Variant();
           },
           nullptr},
          {"DoScript", 0,
           [](S& s, Args a, int) {
             argCount(a, 1, 2);
             // The language may be left out. When given, it must be the JSLg enumeration value.
             // Language and source are both checked before runScript(), so a bad call does not
             // start the engine.
             if (a.size() == 2) {
               const Variant& lang = a[1].deref();
               if (lang.type() != Variant::Type::Int32 && lang.type() != Variant::Type::Int16)
                 misuse("the script language must be an enumeration value, got " + lang.describe());
               if (lang.toInt() != enumv::JSLg)
                 misuse("this host runs JavaScript scripts ('JSLg') only, not " + lang.describe());
             }
             const Variant& src = a[0].deref();
             if (src.type() != Variant::Type::Text)
               misuse("the script must be given as text, got " + src.describe());
             s.host().runScript(src.toText());
             return Variant();
           },
           nullptr},
          {"Dialogs", 0,
           [](S& s, Args a, int) {
             argCount(a, 0, 0);
             // Null for root and parent stands for the host's own list of dialogs, and a dialog
             // added through this collection lands there.
             return obj<DialogCollectionObj>(s.hostPtr(), nullptr, nullptr, NodeKind::Dialog);
           },
           nullptr},
          {"ScriptPreferences", fourcc("pScr"),
           [](S& s, Args a, int) {
             argCount(a, 0, 0);
             return obj<ScriptPrefObj>(s.hostPtr());
           },
           nullptr},
      };
      for (const BagDef& b : bagDefs()) {
        // One handler serves all the bags. It cannot capture `b`, so the kind travels in `tag` and
        // is cast back when the handler runs.
        Def<S> d{b.memberName, b.appId,
                 [](S& s, Args a, int tag) {
                   argCount(a, 0, 0);
                   return obj<BagObj>(s.hostPtr(), static_cast<BagKind>(tag));
                 },
                 nullptr, static_cast<int>(b.kind)};
        // Option bags get no write handler, so assigning to them as a whole fails as read-only,
        // though their flags can still be set one by one. A preference bag accepts nada or a null
        // object, which puts its members back to empty text and 0 before the next search.
        if (b.isPreference) {
          d.write = [](S& s, const Variant& v, int tag) {
            Bag& bag = s.host().bag(static_cast<BagKind>(tag));
            if (!isNothing(v))
              misuse("only 'nada' or the null object resets " + std::string(bag.def->memberName) +
                     "; got " + v.deref().describe());
            bag.reset();
          };
        }
        v.push_back(d);
      }
      return v;
    }();
    return t;
  }
};

}  // namespace

// Make one application object per host: each of them releases the host when it goes, so the first
// to go would end the use of the others and of the objects obtained through them.
host::Object makeApplication(const std::shared_ptr<Host>& host) {
  return host::Object(std::make_shared<ApplicationObj>(host));
}

}  // namespace host::embedded
