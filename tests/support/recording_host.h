#pragma once
/// The recording host: an in-memory host built from a small scripted setup. It answers
/// the members the tool uses (application, documents, stories, selection, text
/// objects, option objects with their flags, script preferences, dialogs) and records
/// every call, so a test can assert the exact sequence:
///
///   support::RecordingHost host({.selection = {{u"Word", 5, 9, u"word"}}});
///   host.registerAsHost();
///   ... run the tool ...
///   EXPECT_EQ(host.log->linesOf("app")[0], "app put 'pFGP' nothing");
///
/// A recorded line reads "<object> <op> <member> <args>", op one of get, put, call,
/// type (the type name was asked) and as (taken as an interface id).
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/automation.h"

namespace support {

struct Call {
  std::string object;               // the label of the object called
  std::string op;                   // "get", "put", "call", "type", "as"
  std::string member;               // "DoScript", "'pFGP'", an interface id for "as"
  std::vector<host::Variant> args;  // copies; a by-reference argument as the value it referred to
  std::vector<bool> byRef;
  bool invoked = false;  // a get, put or call (not type or as)
  std::string line() const;
};

class CallLog {
 public:
  std::vector<Call> calls;
  std::vector<std::string> lines() const;
  /// Only the calls of these ops ("get", "put", "call" by default: no type or as).
  std::vector<std::string> hostCalls() const;
  /// The lines of the calls made on one object.
  std::vector<std::string> linesOf(const std::string& object) const;
  /// Lines that contain the text.
  std::vector<std::string> linesWith(const std::string& text) const;
  void clear() { calls.clear(); }
};

/// How an argument shows in a line: objects by their label, else Variant::describe.
std::string describeArg(const host::Variant& v);

/// One object of the recording host. Members answer from handlers or from stored values.
class FakeObject : public host::Dispatch, public std::enable_shared_from_this<FakeObject> {
 public:
  using Handler = std::function<host::Variant(std::span<host::Variant>)>;
  FakeObject(std::shared_ptr<CallLog> log, std::string label, std::u16string typeName);

  const std::string& label() const { return label_; }
  /// Interfaces the object can be taken as (itself).
  void offer(const host::Iid& iid) { iids_.push_back(std::string(iid.text)); }
  /// A member's behaviour for one kind of call.
  void on(host::InvokeKind kind, const host::Member& m, Handler h);
  /// A property: a get returns it, a put replaces it.
  void value(const host::Member& m, host::Variant v);
  const host::Variant& valueOf(const host::Member& m) const;
  /// Makes the nth such call fail (1 for the first; 0 for every one) with this message.
  void failOn(host::InvokeKind kind, const host::Member& m, std::string message, int nth = 0);

  /// Text range fields for text-like objects (characters from 1, inclusive).
  int start = 0, end = 0;

  host::Variant invoke(host::InvokeKind kind, const host::Member& m,
                       std::span<host::Variant> args) override;
  std::u16string typeName() override;
  std::shared_ptr<host::Dispatch> queryInterface(const host::Iid& iid) override;

 private:
  struct Failing {
    std::string message;
    int nth;
    int seen = 0;
  };
  static std::string key(host::InvokeKind k, const host::Member& m);
  std::weak_ptr<CallLog>
      log_;  // weak: recorded arguments hold objects, objects must not hold the log
  std::string label_;
  std::u16string type_;
  std::vector<std::string> iids_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, host::Variant> values_;
  std::map<std::string, Failing> failures_;
};

struct SelectedItem {
  std::u16string type = u"Word";
  int start = 1, end = 1;   // characters of the story, from 1, inclusive
  std::u16string contents;  // what Contents gives
};

struct HostSetup {
  /// The seventeen option flags, in the order start-up reads them.
  std::array<bool, 17> optionFlags{};
  std::u16string scriptsFolder = u"/scripts";
  int documentCount = 1;
  int storyCount = 1;
  int storyLength = 100;                // characters of the active document's one story
  std::vector<SelectedItem> selection;  // empty: nothing selected
  bool dialogConfirmed = true;
  int selectedButton = 0;
  /// Characters each change operation adds to the story (negative: removes) within
  /// the range it ran on, as a query that lengthens its matches would.
  int growthPerChange = 0;
  /// The Count of what each change operation returns, call after call; past the end of
  /// the list (or with none) the result answers no Count.
  std::vector<int> changeCounts;
};

class RecordingHost {
 public:
  explicit RecordingHost(HostSetup setup = {});
  ~RecordingHost();
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  /// The application object (a new reference to the same object each time).
  host::Object application() const;
  /// Registers the application under "InDesign.Application.CS5"; creations are counted.
  void registerAsHost();
  int creations() const { return creations_; }
  /// Whether every reference the tool held to the application has been given up.
  bool applicationReleasedByTool() const;

  /// An object by its label ("app", "textOptions", "grepOptions", "glyphOptions",
  /// "scriptPrefs", "documents", "document", "stories", "story", "selection",
  /// "item1"..., "Dialog1", "RadiobuttonGroup1", ...); nullptr when there is none.
  FakeObject* find(const std::string& label) const;
  FakeObject& app() const { return *find("app"); }
  /// A reference to an object by its label (a null reference when there is none).
  host::Object object(const std::string& label) const;

  /// The flags the option objects hold now, in read order.
  std::array<bool, 17> currentFlags() const;
  int storyLength() const { return storyLength_; }
  /// Dialogs whose Destroy was called, by label.
  const std::vector<std::string>& destroyedDialogs() const { return destroyed_; }

  std::shared_ptr<CallLog> log;

 private:
  std::shared_ptr<FakeObject> make(std::string label, std::u16string type);
  std::shared_ptr<FakeObject> textRange(int start, int end, std::u16string type);
  std::shared_ptr<FakeObject> character(int index);
  void addTextMembers(FakeObject& o);
  void addChangeMembers(FakeObject& o);
  void addDialogParts(FakeObject& o, const std::u16string& type);
  std::shared_ptr<FakeObject> collection(FakeObject& owner, const std::string& name,
                                         const std::u16string& childType);

  HostSetup setup_;
  int storyLength_;
  std::size_t changeCalls_ = 0;
  int creations_ = 0;
  int ranges_ = 0;
  std::map<std::u16string, int> dialogCounts_;
  std::vector<std::string> destroyed_;
  std::vector<std::shared_ptr<FakeObject>> objects_;
  std::weak_ptr<FakeObject> appWeak_;
};

/// The real file-system service behind a recording proxy: its calls go into `log`
/// (objects "fso", "folder", "files", "stream"), so a test can see what was read.
void registerRecordedFileSystem(std::shared_ptr<CallLog> log, int* creations = nullptr);

}  // namespace support
