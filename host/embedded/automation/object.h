#pragma once
/// The machinery every automation object of the embedded host shares. A class has one
/// member table (name, four-character id, read handler, write handler); invoke() looks
/// the member up there and nowhere else, so anything a class does not list fails with
/// its name. Objects hold references into the Host and nothing of their own state.
///
///   class StoriesObj final : public Obj<StoriesObj> {
///     std::size_t count() const;         // what Count and Length answer
///     Variant item(std::size_t i) const; // Item(n): n from 1, or -1 for the last
///     static const std::vector<Def<StoriesObj>>& table() {
///       static const auto t = collectionMembers<StoriesObj>();
///       return t;
///     }
///   };
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/automation.h"
#include "host/embedded/domain/host.h"
#include "host/ids.h"
#include "host/text.h"

namespace host::embedded::automation {

using Args = std::span<Variant>;

/// A failure raised inside a handler; invoke() adds the member and the operation.
[[noreturn]] void misuse(const std::string& message);
void argCount(Args a, std::size_t min, std::size_t max);
std::int32_t argInt(Args a, std::size_t i);
/// A value that must be an integer; `what` names it in the failure.
std::int32_t argInteger(const Variant& value, const std::string& what);
std::u16string argText(const Variant& value, const char* what);
bool argBool(const Variant& value, const char* what);
/// The null object or the enumeration value 'nada'.
bool isNothing(const Variant& value);
/// 1 is the first element, -1 the last; 0 and anything past either end fail.
std::size_t resolveItem(std::int32_t n, std::size_t count);
Variant countValue(std::size_t n);

extern const Iid kIUnknown, kIDispatch;

class ObjectBase : public Dispatch, public std::enable_shared_from_this<ObjectBase> {
 public:
  explicit ObjectBase(std::shared_ptr<Host> h) : host_(std::move(h)) {}
  Host& host() const { return *host_; }
  const std::shared_ptr<Host>& hostPtr() const { return host_; }
  /// Makes what this object stands for the selection; false when it cannot be selected.
  virtual bool select() { return false; }

 protected:
  std::shared_ptr<Host> host_;
};

template <class Self>
struct Def {
  const char* name;
  std::uint32_t id;
  Variant (*read)(Self&, Args, int tag);
  void (*write)(Self&, const Variant&, int tag);
  int tag = 0;
};

template <class Self>
class Obj : public ObjectBase {
 public:
  using ObjectBase::ObjectBase;

  Variant invoke(InvokeKind kind, const Member& m, std::span<Variant> args) override {
    Self& self = static_cast<Self&>(*this);
    if (host_->released())
      throw Failure(m.describe(), kind,
                    "the host application has been released; this object can no longer be used");
    for (const Def<Self>& d : self.table()) {
      bool match = m.isId() ? (d.id != 0 && d.id == m.id()) : (d.name && Self::named(d, m.name()));
      if (!match) continue;
      try {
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
        if (!f.member().empty()) throw;
        throw Failure(m.describe(), kind, f.hostMessage(), f.code());
      } catch (const Error& e) {
        throw Failure(m.describe(), kind, e.what(), e.code());
      } catch (const std::bad_alloc&) {
        throw Failure(m.describe(), kind, "out of memory");
      } catch (const std::exception& e) {
        throw Failure(m.describe(), kind, e.what());
      }
    }
    throw Failure(m.describe(), kind,
                  "the " + toUtf8(self.typeName()) + " object has no member " + m.describe());
  }

  std::shared_ptr<Dispatch> queryInterface(const Iid& iid) override {
    if (iid == kIUnknown || iid == kIDispatch) return shared_from_this();
    const Iid* mine = static_cast<Self&>(*this).offered();
    if (mine && *mine == iid) return shared_from_this();
    return nullptr;
  }

  // What a class may redefine: a check that it still stands for something, the
  // interface it offers, and how a member's name is matched.
  void checkLive() const {}
  const Iid* offered() const { return nullptr; }
  static bool named(const Def<Self>& d, const std::string& name) { return name == d.name; }
};

template <class T, class... A>
Variant obj(A&&... a) {
  return Variant(host::Object(std::make_shared<T>(std::forward<A>(a)...)));
}

/// The members every collection has: Count (also by 'cnte') and Length say count(),
/// Item(n) gives item(i) for the element n names; `more` follow.
template <class Self>
std::vector<Def<Self>> collectionMembers(std::vector<Def<Self>> more = {}) {
  Variant (*count)(Self&, Args, int) = [](Self& s, Args a, int) {
    argCount(a, 0, 0);
    return countValue(s.count());
  };
  std::vector<Def<Self>> t = {
      {"Count", id::cnte.value, count, nullptr},
      {"Length", 0, count, nullptr},
      {"Item", 0,
       [](Self& s, Args a, int) {
         argCount(a, 1, 1);
         std::int32_t n = argInt(a, 0);
         return s.item(resolveItem(n, s.count()));
       },
       nullptr},
  };
  t.insert(t.end(), more.begin(), more.end());
  return t;
}

/// `first`, then each query kind's change member (ChangeText ...): Self's change(kind)
/// with the kind's find set.
template <class Self>
std::vector<Def<Self>> withChangeMembers(std::vector<Def<Self>> first) {
  Variant (*run)(Self&, Args, int) = [](Self& s, Args a, int kind) {
    argCount(a, 0, 0);
    return s.change(static_cast<BagKind>(kind));
  };
  for (const QueryKindDef& k : queryKinds())
    first.push_back({k.changeMember, 0, run, nullptr, static_cast<int>(k.find)});
  return first;
}

/// Select(): makes what the object stands for the selection.
template <class Self>
Def<Self> selectMember() {
  return {"Select", 0,
          [](Self& s, Args a, int) {
            argCount(a, 0, 0);
            s.select();
            return Variant();
          },
          nullptr};
}

// ---- what each family makes for the others

// documents, stories and text (documents.cpp, text.cpp)
Variant documentsObject(const std::shared_ptr<Host>& h);
Variant documentObject(const std::shared_ptr<Host>& h, const std::shared_ptr<DocumentData>& d);
Variant storyObject(const std::shared_ptr<Host>& h, const std::shared_ptr<StoryData>& s);
Variant textObject(const std::shared_ptr<Host>& h, const std::shared_ptr<StoryData>& s,
                   std::size_t start, std::size_t end, std::u16string cls);
Variant selectionObject(const std::shared_ptr<Host>& h);
/// The texts a change changed, made into objects only when asked for.
Variant changedTexts(const std::shared_ptr<Host>& h, ChangeResult result);
/// Selects what `v` stands for: nothing, a text object or a page item.
void selectObject(Host& h, const Variant& v);

// preferences and options (preferences.cpp)
/// The preference and option sets as members of the application.
struct PreferenceMember {
  const char* name;
  DispId id;
  BagKind kind;
};
const std::vector<PreferenceMember>& preferenceMembers();
Variant preferenceObject(const std::shared_ptr<Host>& h, BagKind kind);
/// What writing a preference set's member of the application does: 'nada' or the
/// null object resets it; options cannot be written.
void resetPreferences(Host& h, BagKind kind, const Variant& v);
Variant scriptPreferencesObject(const std::shared_ptr<Host>& h);

// dialogs (dialogs.cpp)
Variant dialogsObject(const std::shared_ptr<Host>& h);

}  // namespace host::embedded::automation
