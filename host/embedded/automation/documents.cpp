// The documents collection, a document and its stories, the one kind of page item,
// and the selection.
#include <algorithm>

#include "host/embedded/automation/object.h"
#include "host/embedded/domain/reach.h"
#include "host/files.h"

namespace host::embedded::automation {
namespace {

class DocumentObj final : public Obj<DocumentObj> {
 public:
  DocumentObj(std::shared_ptr<Host> h, std::shared_ptr<DocumentData> d)
      : Obj(std::move(h)), doc_(std::move(d)) {}
  std::u16string typeName() override { return u"Document"; }
  const Iid* offered() const { return &iid::Document; }
  // The shared_ptr keeps the data in memory after the document is closed, so holding it says
  // nothing about being open. The host is asked before each handler runs.
  void checkLive() const {
    if (!host().isOpen(*doc_)) misuse("the document has been closed");
  }
  // Called by the ChangeText, ChangeGrep and ChangeGlyph members that withChangeMembers() appends;
  // `kind` is the find kind taken from the member's tag.
  Variant change(BagKind kind) {
    return changedTexts(hostPtr(), host().changeDocument(kind, doc_));
  }
  static const std::vector<Def<DocumentObj>>& table();

 private:
  std::shared_ptr<DocumentData> doc_;
};

class StoriesObj final : public Obj<StoriesObj> {
 public:
  StoriesObj(std::shared_ptr<Host> h, std::shared_ptr<DocumentData> d)
      : Obj(std::move(h)), doc_(std::move(d)) {}
  std::u16string typeName() override { return u"Stories"; }
  const Iid* offered() const { return &iid::Stories; }
  // The count comes from collectionStoryCount(), while item() indexes doc_->stories directly. The
  // stories that are counted must therefore be the leading entries of that vector.
  std::size_t count() const { return collectionStoryCount(*doc_); }
  Variant item(std::size_t i) const { return storyObject(hostPtr(), doc_->stories[i]); }
  static const std::vector<Def<StoriesObj>>& table() {
    static const auto t = collectionMembers<StoriesObj>();
    return t;
  }

 private:
  std::shared_ptr<DocumentData> doc_;
};

// Defined after StoriesObj because the Stories handler creates one.
const std::vector<Def<DocumentObj>>& DocumentObj::table() {
  using S = DocumentObj;
  static const auto t = withChangeMembers<S>({
      {"Name", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return Variant(s.doc_->name);
       },
       nullptr},
      {"FullName", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         // An empty path marks a document without a file. Name has no such condition and can be
         // read either way.
         if (s.doc_->path.empty()) misuse("the document has not been saved to a file yet");
         return Variant(pathUnits(s.doc_->path));
       },
       nullptr},
      {"Modified", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return Variant::boolean(s.doc_->modified);
       },
       nullptr},
      {"Stories", id::flos.value,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return obj<StoriesObj>(s.hostPtr(), s.doc_);
       },
       nullptr},
  });
  return t;
}

class DocumentsObj final : public Obj<DocumentsObj> {
 public:
  using Obj::Obj;
  std::u16string typeName() override { return u"Documents"; }
  const Iid* offered() const { return &iid::Documents; }
  std::size_t count() const { return host().documents().size(); }
  // The list is read at the time of the call, so an index may mean another document after one is
  // opened or closed. The object returned is tied to the document, not to its position.
  Variant item(std::size_t i) const { return documentObject(hostPtr(), host().documents()[i]); }
  static const std::vector<Def<DocumentsObj>>& table() {
    static const auto t = collectionMembers<DocumentsObj>();
    return t;
  }
};

/// The one kind of non-text page item this host has.
class RectangleObj final : public Obj<RectangleObj> {
 public:
  // The weak_ptr lets a rectangle object exist without keeping its document alive. Once the
  // document is gone, lock() in select() gives null, and that is what selectItem() receives.
  RectangleObj(std::shared_ptr<Host> h, std::weak_ptr<DocumentData> d)
      : Obj(std::move(h)), doc_(std::move(d)) {}
  std::u16string typeName() override { return u"Rectangle"; }
  bool select() override {
    host().selectItem(doc_.lock());
    return true;
  }
  static const std::vector<Def<RectangleObj>>& table() {
    using S = RectangleObj;
    static const std::vector<Def<S>> t = {selectMember<S>()};
    return t;
  }

 private:
  std::weak_ptr<DocumentData> doc_;
};

class SelectionObj final : public Obj<SelectionObj> {
 public:
  using Obj::Obj;
  std::u16string typeName() override { return u"Objects"; }
  // The selection is at most one thing, so the collection has one element or none.
  std::size_t count() const {
    return host().selection().kind == SelectionState::Kind::None ? 0 : 1;
  }
  // The index can be ignored: resolveItem() lets only 1 and -1 through for a count of one, and
  // both mean element 0. With nothing selected the count is 0 and Item fails before it gets here.
  Variant item(std::size_t) const {
    const SelectionState& sel = host().selection();
    if (sel.kind == SelectionState::Kind::Item) return obj<RectangleObj>(hostPtr(), sel.document);
    return textObject(hostPtr(), sel.story, sel.start, sel.end, sel.cls);
  }
  static const std::vector<Def<SelectionObj>>& table() {
    static const auto t = collectionMembers<SelectionObj>();
    return t;
  }
};

}  // namespace

Variant documentsObject(const std::shared_ptr<Host>& h) { return obj<DocumentsObj>(h); }

Variant documentObject(const std::shared_ptr<Host>& h, const std::shared_ptr<DocumentData>& d) {
  return obj<DocumentObj>(h, d);
}

Variant selectionObject(const std::shared_ptr<Host>& h) { return obj<SelectionObj>(h); }

// Shared by the application's Select member and by writing its Selection member, so both accept
// and refuse the same values.
void selectObject(Host& h, const Variant& v) {
  const Variant& d = v.deref();
  // Must come before the type test: a null object also has type Object, but it has no dispatch to
  // ask and means that the selection is to be cleared.
  if (isNothing(d)) {
    h.selectNothing();
    return;
  }
  if (d.type() != Variant::Type::Object)
    misuse("the argument must be an object to select, got " + d.describe());
  // The cast gives null for a dispatch object that is not one of this host's classes. Those that
  // keep the base select() answer false, so passing a document fails with "a Document cannot be
  // selected".
  auto* o = dynamic_cast<ObjectBase*>(d.toObject().dispatch());
  if (!o || !o->select()) misuse("a " + toUtf8(d.toObject().typeName()) + " cannot be selected");
}

}  // namespace host::embedded::automation
