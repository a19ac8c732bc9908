// The application object: the host's entry point, and the one object whose going
// writes the state back.
#include "host/embedded/automation/object.h"

namespace host::embedded {
namespace automation {
namespace {

// Other automation objects hold the same Host through their own shared_ptr, so the Host can
// outlive this object. The write-back hangs on this destructor and does not wait for the Host
// itself to go.
class ApplicationObj final : public Obj<ApplicationObj> {
 public:
  using Obj::Obj;
  // The last reference to the application: the state is written back.
  ~ApplicationObj() override { host_->releaseReporting(); }
  std::u16string typeName() override { return u"Application"; }
  const Iid* offered() const { return &iid::Application; }

  // Built on the first call and shared by all ApplicationObj instances. The handlers capture
  // nothing and reach their host through the S& they are given, so nothing that belongs to one
  // host may be stored in an entry.
  static const std::vector<Def<ApplicationObj>>& table() {
    using S = ApplicationObj;
    static const std::vector<Def<S>> t = [] {
      std::vector<Def<S>> v = {
          {"Name", 0,
           [](S&, Args a, int) {
             argCount(a, 0, 0);
             return Variant(u"Swapwright Embedded Host");
           },
           nullptr},
          {"ActiveDocument", id::pacd.value,
           [](S& s, Args a, int) {
             argCount(a, 0, 0);
             auto d = s.host().activeDocument();
             if (!d) misuse("no document is open");
             return documentObject(s.hostPtr(), d);
           },
           nullptr},
          {"Documents", id::docs.value,
           [](S& s, Args a, int) {
             argCount(a, 0, 0);
             return documentsObject(s.hostPtr());
           },
           nullptr},
          {"Selection", id::sele.value,
           [](S& s, Args a, int) {
             argCount(a, 0, 0);
             return selectionObject(s.hostPtr());
           },
           [](S& s, const Variant& v, int) { selectObject(s.host(), v); }},
          {"Select", 0,
           [](S& s, Args a, int) {
             argCount(a, 1, 1);
             selectObject(s.host(), a[0]);
             return Variant();
           },
           nullptr},
          {"DoScript", 0,
           [](S& s, Args a, int) {
             argCount(a, 1, 2);
             // With one argument the language check is skipped. With two, the language is checked
             // before the script text is looked at, so a wrong language runs nothing.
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
             // Whatever the script yields is not passed on: DoScript answers with an empty
             // Variant.
             s.host().runScript(src.toText());
             return Variant();
           },
           nullptr},
          {"Dialogs", 0,
           [](S& s, Args a, int) {
             argCount(a, 0, 0);
             return dialogsObject(s.hostPtr());
           },
           nullptr},
          {"ScriptPreferences", id::pScr.value,
           [](S& s, Args a, int) {
             argCount(a, 0, 0);
             return scriptPreferencesObject(s.hostPtr());
           },
           nullptr},
      };
      // One handler serves all the sets. It cannot capture `p`, because Def holds plain function
      // pointers, so the kind travels as the entry's tag and invoke() hands it back as the third
      // argument.
      for (const PreferenceMember& p : preferenceMembers()) {
        Def<S> d{p.name, p.id.value,
                 [](S& s, Args a, int kind) {
                   argCount(a, 0, 0);
                   return preferenceObject(s.hostPtr(), static_cast<BagKind>(kind));
                 },
                 nullptr, static_cast<int>(p.kind)};
        // Indexing by kind relies on bagDefs() being in BagKind order. A set that is not a
        // preference keeps a null write handler, which makes invoke() refuse a Put as read-only.
        if (bagDefs()[static_cast<int>(p.kind)].isPreference)
          d.write = [](S& s, const Variant& v, int kind) {
            resetPreferences(s.host(), static_cast<BagKind>(kind), v);
          };
        v.push_back(d);
      }
      return v;
    }();
    return t;
  }
};

}  // namespace
}  // namespace automation

// Each call makes a separate object on the same Host, and the end of any one of them runs
// releaseReporting().
host::Object makeApplication(const std::shared_ptr<Host>& host) {
  return host::Object(std::make_shared<automation::ApplicationObj>(host));
}

}  // namespace host::embedded
