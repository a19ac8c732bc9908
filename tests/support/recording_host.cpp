/*
 * Plays the host application for tests: a tree of fake objects that writes what it is asked to a
 * shared CallLog and answers from what the setup configured. A FakeObject looks up planned
 * failures, handlers and stored values, and RecordingHost wires such objects into an application
 * with options, documents, a story, a selection and dialogs. Text objects share one story length,
 * which change calls let grow, so positions shift as they would in an edited document. The host
 * owns its objects and their handlers point back into it, so it must outlive any use of them. A
 * proxy at the end records calls to the real file system service in the same log.
 */
#include "recording_host.h"

#include "host/activation.h"
#include "host/filesystem/filesystem.h"
#include "host/ids.h"
#include "host/text.h"

namespace support {
namespace {

using host::InvokeKind;
using host::Member;
using host::Object;
using host::Variant;
namespace id = host::id;

// A get, put or call as the log keeps it: arguments copied, by-reference ones as their value.
Call invocation(const std::string& label, InvokeKind k, const Member& m, std::span<Variant> args) {
  // The closing true marks a get, put or call, which is what hostCalls selects. The type and
  // interface queries below leave that field out.
  Call c{label, host::invokeKindName(k), m.describe(), {}, {}, true};
  for (auto& a : args) {
    // Taking the value now keeps the log as it was at the time of the call, even if the callee
    // later writes to the variable. byRef must grow in step with args, as Call::line reads both by
    // one index.
    c.args.push_back(a.deref());
    c.byRef.push_back(a.type() == Variant::Type::Ref);
  }
  return c;
}

Variant obj(const std::shared_ptr<FakeObject>& o) { return Variant::object(Object(o)); }

host::Failure failure(InvokeKind k, const Member& m, const std::string& message) {
  return host::Failure(m.describe(), k, message);
}

// Reads the first argument only. A missing one is reported as a host failure, just like other
// errors of the member.
int intArg(std::span<Variant> args, const Member& m, InvokeKind k) {
  if (args.empty()) throw failure(k, m, "an index is required");
  return args[0].toInt();
}

}  // namespace

// Names a fake object by its label, so a log line shows which object was passed. Other values, and
// objects of other kinds, use their own description. References are followed first, so the "ref "
// prefix is left to the caller.
std::string describeArg(const Variant& v) {
  const Variant& d = v.deref();
  if (d.type() == Variant::Type::Object) {
    Object o = d.toObject();
    if (auto* f = dynamic_cast<FakeObject*>(o.dispatch())) return "object " + f->label();
  }
  return d.describe();
}

// Joins object, operation and member with spaces, then the arguments with commas. A type query has
// an empty member, so its line ends in a space: "app type ".
std::string Call::line() const {
  std::string s = object + " " + op + " " + member;
  for (std::size_t i = 0; i < args.size(); ++i)
    s += (i ? ", " : " ") + (byRef[i] ? "ref " + describeArg(args[i]) : describeArg(args[i]));
  return s;
}

std::vector<std::string> CallLog::lines() const {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(c.line());
  return out;
}

std::vector<std::string> CallLog::hostCalls() const {
  std::vector<std::string> out;
  // Skips the type and interface queries, leaving the gets, puts and calls in order.
  for (const auto& c : calls)
    if (c.invoked) out.push_back(c.line());
  return out;
}

std::vector<std::string> CallLog::linesOf(const std::string& object) const {
  std::vector<std::string> out;
  // The label must match in full, so "story" does not bring in "story.Texts".
  for (const auto& c : calls)
    if (c.object == object) out.push_back(c.line());
  return out;
}

// Searches the finished line, so the text may match the object, the operation, the member or an
// argument.
std::vector<std::string> CallLog::linesWith(const std::string& text) const {
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (c.line().find(text) != std::string::npos) out.push_back(c.line());
  return out;
}

FakeObject::FakeObject(std::shared_ptr<CallLog> log, std::string label, std::u16string typeName)
    : log_(std::move(log)), label_(std::move(label)), type_(std::move(typeName)) {}

// The kind is part of the key, so a handler or failure for getting a member leaves putting it
// alone. Stored values are keyed by the member only, which lets a get return what a put stored.
std::string FakeObject::key(InvokeKind k, const Member& m) {
  return std::string(host::invokeKindName(k)) + " " + m.describe();
}

void FakeObject::on(InvokeKind kind, const Member& m, Handler h) {
  handlers_[key(kind, m)] = std::move(h);
}
void FakeObject::value(const Member& m, Variant v) { values_[m.describe()] = std::move(v); }
// Reads a stored value without a log entry, for tests that look at the state. The reference for an
// unknown member is to a shared empty value.
const Variant& FakeObject::valueOf(const Member& m) const {
  static const Variant none;
  auto it = values_.find(m.describe());
  return it == values_.end() ? none : it->second;
}
// With nth 0 each matching call fails. Otherwise just that one does, counted from 1: with nth 2
// the first call passes, the second fails and the third passes again.
void FakeObject::failOn(InvokeKind kind, const Member& m, std::string message, int nth) {
  failures_[key(kind, m)] = {std::move(message), nth};
}

// The order of the steps matters: the call is logged first, so one that fails is in the log too.
// Then a planned failure wins over a handler, and a handler over a stored value. The log is held
// weakly, so once it is gone the object still answers but records nothing.
Variant FakeObject::invoke(InvokeKind kind, const Member& m, std::span<Variant> args) {
  if (auto log = log_.lock()) log->calls.push_back(invocation(label_, kind, m, args));

  if (auto f = failures_.find(key(kind, m)); f != failures_.end()) {
    // Counts matching calls even when they pass, since nth is compared with this count.
    ++f->second.seen;
    if (f->second.nth == 0 || f->second.nth == f->second.seen)
      throw failure(kind, m, f->second.message);
  }
  if (auto h = handlers_.find(key(kind, m)); h != handlers_.end()) return h->second(args);
  auto v = values_.find(m.describe());
  // A put succeeds only on a member that already has a value, which is why the setup stores empty
  // ones for members that are written before they are read. The dereferenced value is kept, so it
  // does not follow the caller's variable afterwards.
  if (v != values_.end() && kind == InvokeKind::Get && args.empty()) return v->second;
  if (v != values_.end() && kind == InvokeKind::Put && args.size() == 1) {
    v->second = args[0].deref();
    return {};
  }
  throw failure(kind, m, "the " + host::toUtf8(type_) + " object has no such member");
}

std::u16string FakeObject::typeName() {
  if (auto log = log_.lock()) log->calls.push_back({label_, "type", "", {}, {}});
  return type_;
}

// Succeeds only for interfaces named through offer. The query is logged either way, also when the
// answer is null.
std::shared_ptr<host::Dispatch> FakeObject::queryInterface(const host::Iid& iid) {
  if (auto log = log_.lock()) log->calls.push_back({label_, "as", std::string(iid.text), {}, {}});
  for (const auto& i : iids_)
    if (i == iid.text) return shared_from_this();
  return nullptr;
}

// ---------------------------------------------------------------------------------

RecordingHost::RecordingHost(HostSetup setup)
    : log(std::make_shared<CallLog>()), setup_(std::move(setup)), storyLength_(setup_.storyLength) {
  auto app = make("app", u"Application");
  // Held weakly here, so that applicationReleasedByTool can count the owners.
  appWeak_ = app;
  app->offer(host::iid::Application);

  // Option objects with their flags, in the order start-up reads them.
  struct Opt {
    const char* label;
    host::DispId pid;
    const host::Iid* iid;
    std::vector<host::DispId> flags;
  };
  const Opt opts[] = {
      {"textOptions",
       id::pFCT,
       &host::iid::TextOptions,
       {id::FCsS, id::FIFN, id::FIHL, id::FILL, id::FILS, id::FIMP, id::FHWd}},
      {"grepOptions",
       id::pFCG,
       &host::iid::GrepOptions,
       {id::FIFN, id::FIHL, id::FILL, id::FILS, id::FIMP}},
      {"glyphOptions",
       id::pFCp,
       &host::iid::GlyphOptions,
       {id::FIFN, id::FIHL, id::FILL, id::FILS, id::FIMP}},
  };
  // Runs on across the three objects: text takes flags 0 to 6, grep 7 to 11 and glyph 12 to 16.
  // currentFlags reads them back in the same order, so a change here must be made there too.
  std::size_t flag = 0;
  for (const auto& o : opts) {
    auto options = make(o.label, u"FindChangeOption");
    options->offer(*o.iid);
    for (auto f : o.flags) options->value(f, Variant::boolean(setup_.optionFlags[flag++]));
    app->value(o.pid, obj(options));
  }

  for (auto p : {id::pFGP, id::pCGP, id::pFTP, id::pCxP, id::pFPP, id::pCPP})
    app->value(p, Variant());
  // Registered by name as well as by id, so that callers using either form find the member.
  for (const char* p : {"FindTextPreferences", "ChangeTextPreferences", "FindGrepPreferences",
                        "ChangeGrepPreferences", "FindGlyphPreferences", "ChangeGlyphPreferences"})
    app->value(p, Variant());

  auto scriptPrefs = make("scriptPrefs", u"ScriptPreference");
  scriptPrefs->offer(host::iid::ScriptPreference);
  scriptPrefs->value(id::SFdr, Variant::text(setup_.scriptsFolder));
  app->value(id::pScr, obj(scriptPrefs));

  auto documents = make("documents", u"Documents");
  documents->offer(host::iid::Documents);
  documents->value(id::cnte, Variant::i32(setup_.documentCount));
  app->value(id::docs, obj(documents));

  auto document = make("document", u"Document");
  document->offer(host::iid::Document);
  auto stories = make("stories", u"Stories");
  stories->offer(host::iid::Stories);
  stories->value(id::cnte, Variant::i32(setup_.storyCount));
  document->value(id::flos, obj(stories));
  addChangeMembers(*document);
  if (setup_.documentCount > 0) {
    app->value(id::pacd, obj(document));
    app->value("ActiveDocument", obj(document));
  } else {
    // Without an open document, asking for the active one fails instead of giving an empty value.
    // m is captured by copy because the handler runs long after the loop.
    for (Member m : {Member(id::pacd), Member("ActiveDocument")})
      app->on(InvokeKind::Get, m, [m](std::span<Variant>) -> Variant {
        throw failure(InvokeKind::Get, m, "no document is open");
      });
  }

  auto story = make("story", u"Story");
  // Positions count from 1 and ends are inclusive. The story gets no end here, because
  // addTextMembers takes its end from storyLength_ at each call.
  story->start = 1;
  addTextMembers(*story);
  addChangeMembers(*story);

  auto selection = make("selection", u"Selection");
  std::vector<std::shared_ptr<FakeObject>> items;
  for (std::size_t i = 0; i < setup_.selection.size(); ++i) {
    const auto& s = setup_.selection[i];
    auto item = make("item" + std::to_string(i + 1), s.type);
    item->start = s.start;
    item->end = s.end;
    item->value("Contents", Variant::text(s.contents));
    addTextMembers(*item);
    addChangeMembers(*item);
    items.push_back(item);
  }
  selection->value("Count", Variant::i32(static_cast<int>(items.size())));
  selection->on(InvokeKind::Call, "Item", [items](std::span<Variant> args) -> Variant {
    int n = intArg(args, "Item", InvokeKind::Call), size = static_cast<int>(items.size());
    // Positive indices count from 1 and negative ones from the end. With three items, 1 gives slot
    // 0, -1 gives slot 2 and -3 gives slot 0, while 0, 4 and -4 are refused.
    int k = n > 0 ? n - 1 : size + n;
    if (n == 0 || k < 0 || k >= size) throw failure(InvokeKind::Call, "Item", "index out of range");
    return obj(items[static_cast<std::size_t>(k)]);
  });
  app->value(id::sele, obj(selection));
  app->value("Selection", obj(selection));

  // Both accept any arguments and do nothing, so their one effect is the log line.
  app->on(InvokeKind::Call, "DoScript", [](std::span<Variant>) { return Variant(); });
  app->on(InvokeKind::Call, "Select", [](std::span<Variant>) { return Variant(); });

  auto dialogs = collection(*app, "Dialogs", u"Dialog");
  app->value("Dialogs", obj(dialogs));
}

RecordingHost::~RecordingHost() = default;

// objects_ keeps each object until the host is destroyed. Handlers rely on this, as they capture
// plain pointers to their objects.
std::shared_ptr<FakeObject> RecordingHost::make(std::string label, std::u16string type) {
  auto o = std::make_shared<FakeObject>(log, std::move(label), std::move(type));
  objects_.push_back(o);
  return o;
}

// Labels may repeat, such as "changed" or "char[5]", and the first object made with the label is
// returned.
FakeObject* RecordingHost::find(const std::string& label) const {
  for (const auto& o : objects_)
    if (o->label() == label) return o.get();
  return nullptr;
}

// Searches like find but returns an owning reference. Holding the one for "app" makes
// applicationReleasedByTool false.
Object RecordingHost::object(const std::string& label) const {
  for (const auto& o : objects_)
    if (o->label() == label) return Object(o);
  return Object();
}

Object RecordingHost::application() const { return Object(appWeak_.lock()); }

void RecordingHost::registerAsHost() {
  // Hands out the same application each time and counts the requests. The factory keeps a pointer
  // to this host, so it must not run after the host is gone.
  host::registerClass(host::kHostProgId, [this] {
    ++creations_;
    return application();
  });
}

// The one remaining owner is then objects_. A reference held by the test itself counts as well, so
// drop those before asking.
bool RecordingHost::applicationReleasedByTool() const { return appWeak_.use_count() == 1; }

// Gives the flags in the order of HostSetup::optionFlags, 7 + 5 + 5 = 17, so a test can compare
// them with what it set up.
std::array<bool, 17> RecordingHost::currentFlags() const {
  std::array<bool, 17> out{};
  std::size_t i = 0;
  for (const char* label : {"textOptions", "grepOptions", "glyphOptions"}) {
    FakeObject* o = find(label);
    std::vector<host::DispId> ids{id::FIFN, id::FIHL, id::FILL, id::FILS, id::FIMP};
    // The text options have two flags more than the others, one at each end of the list.
    if (std::string(label) == "textOptions")
      ids = {id::FCsS, id::FIFN, id::FIHL, id::FILL, id::FILS, id::FIMP, id::FHWd};
    for (auto f : ids) out[i++] = o->valueOf(f).toBool();
  }
  return out;
}

// A text range of the story: new reference each time, as a host gives one per request.
std::shared_ptr<FakeObject> RecordingHost::textRange(int start, int end, std::u16string type) {
  // The running number makes each label unique even for the same bounds, as in "range1[3..8]" and
  // "range2[3..8]".
  auto r = make("range" + std::to_string(++ranges_) + "[" + std::to_string(start) + ".." +
                    std::to_string(end) + "]",
                std::move(type));
  r->start = start;
  r->end = end;
  addTextMembers(*r);
  addChangeMembers(*r);
  return r;
}

std::shared_ptr<FakeObject> RecordingHost::character(int index) {
  auto c = make("char[" + std::to_string(index) + "]", u"Character");
  // A character is a range of length one, so ItemByRange can use its start or its end.
  c->start = c->end = index;
  c->value("Index", Variant::i32(index));
  return c;
}

// Characters, Texts, ParentStory and (on the story) ItemByRange.
void RecordingHost::addTextMembers(FakeObject& o) {
  FakeObject* self = &o;
  bool isStory = o.label() == "story";
  // Read at each call, not once, because change calls move the end. For the story that is the
  // shared length, for other objects their own end.
  auto endOf = [this, self, isStory] { return isStory ? storyLength_ : self->end; };

  auto characters = make(o.label() + ".Characters", u"Characters");
  characters->on(InvokeKind::Call, "Item", [this, self, endOf](std::span<Variant> args) -> Variant {
    int n = intArg(args, "Item", InvokeKind::Call);
    int first = self->start, last = endOf();
    // For a range 5..9, Item 1 gives 5 and Item 5 gives 9, while -1 gives 9 and -5 gives 5. Item 6
    // would be 10 and is refused, as is 0. An empty story, with start 1 and last 0, refuses any
    // index.
    int k = n > 0 ? first + n - 1 : last + n + 1;
    if (n == 0 || k < first || k > last)
      throw failure(InvokeKind::Call, "Item", "index out of range");
    return obj(character(k));
  });
  o.value("Characters", obj(characters));

  auto texts = make(o.label() + ".Texts", u"Texts");
  texts->on(InvokeKind::Call, "Item", [this, self, endOf](std::span<Variant> args) -> Variant {
    // An object has exactly one text, covering it from start to current end.
    if (intArg(args, "Item", InvokeKind::Call) != 1)
      throw failure(InvokeKind::Call, "Item", "index out of range");
    return obj(textRange(self->start, endOf(), u"Text"));
  });
  texts->on(InvokeKind::Call, "ItemByRange", [this](std::span<Variant> args) -> Variant {
    if (args.size() != 2)
      throw failure(InvokeKind::Call, "ItemByRange", "two characters are required");
    auto* a = dynamic_cast<FakeObject*>(args[0].toObject().dispatch());
    auto* b = dynamic_cast<FakeObject*>(args[1].toObject().dispatch());
    if (!a || !b) throw failure(InvokeKind::Call, "ItemByRange", "not characters of this host");
    // Spans from the start of the first object to the end of the second, without checking their
    // order.
    int s = a->start, e = b->end;
    auto range = make("texts[" + std::to_string(s) + ".." + std::to_string(e) + "]", u"Texts");
    // Any index gives this same span. Its bounds were fixed when ItemByRange was called, so later
    // growth of the story does not move them.
    range->on(InvokeKind::Call, "Item",
              [this, s, e](std::span<Variant>) { return obj(textRange(s, e, u"Text")); });
    return obj(range);
  });
  o.value("Texts", obj(texts));

  // The story is looked up in objects_ at each call, so items and ranges all lead to the one story
  // object.
  if (!isStory) {
    o.on(InvokeKind::Get, "ParentStory", [this](std::span<Variant>) -> Variant {
      for (const auto& x : objects_)
        if (x->label() == "story") return obj(x);
      return Variant::nothing();
    });
  }
}

void RecordingHost::addChangeMembers(FakeObject& o) {
  FakeObject* self = &o;
  for (const char* op : {"ChangeText", "ChangeGrep", "ChangeGlyph"}) {
    o.on(InvokeKind::Call, op, [this, self](std::span<Variant>) -> Variant {
      // Growth is per call, whatever count is reported. With a growth of 3, a change on the range
      // 10..20 in a story of length 100 leaves 10..23 and 103. Other ranges keep their bounds, and
      // the story is left out below because its end is storyLength_ already.
      storyLength_ += setup_.growthPerChange;
      if (self->end > 0 && self->label() != "story") self->end += setup_.growthPerChange;
      auto changed = make("changed", u"Texts");
      // The counts are used up in order by all three operations on any object. When they run out,
      // the result has no Count, so asking for it fails.
      if (changeCalls_ < setup_.changeCounts.size())
        changed->value("Count", Variant::i32(setup_.changeCounts[changeCalls_]));
      ++changeCalls_;
      return obj(changed);
    });
  }
}

std::shared_ptr<FakeObject> RecordingHost::collection(FakeObject& owner, const std::string& name,
                                                      const std::u16string& childType) {
  // Children are made only by Add and numbered per type across the whole host, as in "Dialog1" or
  // "StaticText2".
  auto c = make(owner.label() + "." + name, host::fromUtf8(name));
  c->on(InvokeKind::Call, "Add", [this, childType](std::span<Variant>) -> Variant {
    auto child =
        make(host::toUtf8(childType) + std::to_string(++dialogCounts_[childType]), childType);
    addDialogParts(*child, childType);
    return obj(child);
  });
  return c;
}

void RecordingHost::addDialogParts(FakeObject& o, const std::u16string& type) {
  // Adds an empty collection as a member. Its children get their own parts only when added, which
  // lets rows hold columns and columns hold rows without endless recursion.
  auto sub = [&](const char* name, const char16_t* child) {
    o.value(name, obj(collection(o, name, child)));
  };
  if (type == u"Dialog") {
    o.value("Name", Variant());
    sub("DialogColumns", u"DialogColumn");
    // The answer of Show comes from the setup, so a test decides beforehand whether the dialog is
    // confirmed or cancelled.
    bool confirmed = setup_.dialogConfirmed;
    o.on(InvokeKind::Call, "Show",
         [confirmed](std::span<Variant>) { return Variant::boolean(confirmed); });
    std::string label = o.label();
    o.on(InvokeKind::Call, "Destroy", [this, label](std::span<Variant>) {
      // Only notes the label. The object stays in objects_ and goes on answering, so a test can
      // still inspect it.
      destroyed_.push_back(label);
      return Variant();
    });
  } else if (type == u"DialogColumn") {
    sub("DialogRows", u"DialogRow");
    sub("StaticTexts", u"StaticText");
    sub("RadiobuttonGroups", u"RadiobuttonGroup");
  } else if (type == u"DialogRow") {
    sub("DialogColumns", u"DialogColumn");
  } else if (type == u"StaticText") {
    o.value("StaticLabel", Variant());
  } else if (type == u"RadiobuttonGroup") {
    sub("RadiobuttonControls", u"RadiobuttonControl");
    // Plays the user's choice: the tool reads back the button the setup names unless it puts
    // another value there.
    o.value("SelectedButton", Variant::i32(setup_.selectedButton));
  } else if (type == u"RadiobuttonControl") {
    o.value("StaticLabel", Variant());
    o.value("CheckedState", Variant::boolean(false));
  }
}

// ---------------------------------------------------------------------------------

namespace {

// Forwards every call to the real object and records it; objects it returns are
// wrapped too, so the whole conversation with the service is in the log.
class RecordingProxy : public host::Dispatch, public std::enable_shared_from_this<RecordingProxy> {
 public:
  // Takes a shared log but keeps it weakly, so the proxy does not prolong the log's life.
  RecordingProxy(std::shared_ptr<CallLog> log, std::string label, Object inner)
      : log_(std::move(log)), label_(std::move(label)), inner_(std::move(inner)) {}

  Variant invoke(InvokeKind kind, const Member& m, std::span<Variant> args) override {
    // Recorded before forwarding, so a call on which the real object throws is in the log too. The
    // arguments are passed on as they came, so results written to by-reference ones reach the
    // caller.
    if (auto log = log_.lock()) log->calls.push_back(invocation(label_, kind, m, args));
    Variant r = inner_.dispatch()->invoke(kind, m, args);
    if (r.type() == Variant::Type::Object && r.toObject()) {
      Object o = r.toObject();
      // The type is asked of the real object, which adds no line to the log. Types without a short
      // label here keep their type name.
      std::string label = host::toUtf8(o.typeName());
      if (label == "TextStream")
        label = "stream";
      else if (label == "Folder")
        label = "folder";
      else if (label == "Files")
        label = "files";
      return Variant::object(Object(std::make_shared<RecordingProxy>(log_.lock(), label, o)));
    }
    return r;
  }
  // Unlike a FakeObject, the proxy does not log type or interface queries.
  std::u16string typeName() override { return inner_.typeName(); }
  std::shared_ptr<host::Dispatch> queryInterface(const host::Iid& iid) override {
    return inner_.dispatch()->queryInterface(iid);
  }

 private:
  std::weak_ptr<CallLog> log_;
  std::string label_;
  Object inner_;
};

}  // namespace

void registerRecordedFileSystem(std::shared_ptr<CallLog> log, int* creations) {
  // The registered factory outlives this call, so it holds the log weakly and does not keep it
  // alive. Once the log is gone the file system still works, unrecorded. A non-null creations
  // pointer must stay valid as long as the class can be created.
  std::weak_ptr<CallLog> weak = log;
  host::registerClass(host::kFileSystemProgId, [weak, creations] {
    auto log = weak.lock();
    if (creations) ++*creations;
    // Each creation gets a real file system object of its own, and all of them are logged as
    // "fso".
    return Object(
        std::make_shared<RecordingProxy>(log, "fso", host::filesystem::createFileSystemObject()));
  });
}

}  // namespace support
