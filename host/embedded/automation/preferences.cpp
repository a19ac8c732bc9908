// The find/change preference and option sets, and the script preferences. A set's
// members are its properties, read and written through the same invoke() as every
// other object's.
#include <array>

#include "host/embedded/automation/object.h"

namespace host::embedded::automation {
namespace {

struct SetNames {
  const char* className;   // the type name of its object
  const char* memberName;  // the application member by name
  DispId appId;            // the application member by id
  const Iid* iid;          // the interface it offers, or nullptr
};

// In BagKind order.
const std::array<SetNames, kBagCount> kSets = {{
    {"FindTextPreference", "FindTextPreferences", id::pFTP, nullptr},
    {"ChangeTextPreference", "ChangeTextPreferences", id::pCxP, nullptr},
    {"FindGrepPreference", "FindGrepPreferences", id::pFGP, nullptr},
    {"ChangeGrepPreference", "ChangeGrepPreferences", id::pCGP, nullptr},
    {"FindGlyphPreference", "FindGlyphPreferences", id::pFPP, nullptr},
    {"ChangeGlyphPreference", "ChangeGlyphPreferences", id::pCPP, nullptr},
    {"VoriDizodiTextOption", "VoriDizodiTextOptions", id::pFCT, &iid::TextOptions},
    {"VoriDizodiGrepOption", "VoriDizodiGrepOptions", id::pFCG, &iid::GrepOptions},
    {"VoriDizodiGlyphOption", "VoriDizodiGlyphOptions", id::pFCp, &iid::GlyphOptions},
}};

// The properties that have a dispatch id of their own: the option flags.
std::uint32_t propertyId(std::string_view name) {
  static const std::pair<std::string_view, DispId> ids[] = {
      {"caseSensitive", id::FCsS},
      {"includeFootnotes", id::FIFN},
      {"includeHiddenLayers", id::FIHL},
      {"includeLockedLayersForFind", id::FILL},
      {"includeLockedStoriesForFind", id::FILS},
      {"includeMasterPages", id::FIMP},
      {"wholeWord", id::FHWd},
  };
  for (const auto& [n, i] : ids)
    if (n == name) return i.value;
  // No id of its own. invoke() does not match entries whose id is 0, so such a property can be
  // reached by name only.
  return 0;
}

// Relies on kSets being in BagKind order with one row for each kind.
const SetNames& namesOf(BagKind k) { return kSets[static_cast<int>(k)]; }

// Holds just the kind; the values live in the Host. Two objects for the same set therefore read
// and write the same values, and a reset shows through both.
class BagObj final : public Obj<BagObj> {
 public:
  BagObj(std::shared_ptr<Host> h, BagKind k) : Obj(std::move(h)), kind_(k) {}
  std::u16string typeName() override { return fromUtf8(namesOf(kind_).className); }
  const Iid* offered() const { return namesOf(kind_).iid; }
  Bag& bag() const { return host().preferences(kind_); }

  /// Scripts write a property "findWhat", automation callers "FindWhat"; both are it.
  static bool named(const Def<BagObj>& d, const std::string& name) {
    // The name must match exactly or differ only in a capital first letter. For "findWhat", 'f' -
    // 'a' + 'A' gives 'F', so "FindWhat" matches, while "findwhat" does not. The arithmetic
    // assumes that property names begin with a lower-case ASCII letter.
    std::string_view p = d.name;
    if (name == p) return true;
    return !name.empty() && name.size() == p.size() && name[0] == p[0] - 'a' + 'A' &&
           std::string_view(name).substr(1) == p.substr(1);
  }

  const std::vector<Def<BagObj>>& table() const {
    // The tables for all kinds are built together on the first call; after that a lookup just
    // picks the one for this object's kind.
    static const std::array<std::vector<Def<BagObj>>, kBagCount> tables = [] {
      std::array<std::vector<Def<BagObj>>, kBagCount> t;
      for (const BagDef& b : bagDefs()) {
        auto& v = t[static_cast<int>(b.kind)];
        // The tag is the property's index. read() and write() use it for Bag::values, and write()
        // for the definition's props as well, so the two lists must run in parallel.
        for (std::size_t i = 0; i < b.props.size(); ++i)
          v.push_back(
              {b.props[i].name, propertyId(b.props[i].name), &read, &write, static_cast<int>(i)});
        // Exact: a capital first letter is already there.
        v.push_back({"Properties", 0, &scriptOnly, [](BagObj&, const Variant&, int) {
                       misuse("Properties can only be set from a script");
                     }});
      }
      return t;
    }();
    return tables[static_cast<int>(kind_)];
  }

 private:
  static Variant read(BagObj& s, Args a, int i) {
    argCount(a, 0, 0);
    const PropValue& v = s.bag().values[i];
    if (auto* t = std::get_if<std::u16string>(&v)) return Variant(*t);
    // Narrowed to 32 bits for the Variant. Values stored by write() fit, since argInteger()
    // returns a 32-bit integer.
    if (auto* n = std::get_if<std::int64_t>(&v)) return Variant::i32(static_cast<std::int32_t>(*n));
    // The last alternative left. If the value were of another type, std::get would throw, and
    // invoke() would report that as a Failure.
    return Variant::boolean(std::get<bool>(v));
  }
  static void write(BagObj& s, const Variant& value, int i) {
    Bag& b = s.bag();
    const PropDef& def = b.def->props[i];
    // The declared type decides, not the type of the value passed in or of the one stored, so a
    // property keeps its type across writes. The helpers throw before the assignment, and a
    // refused value leaves the old one in place.
    switch (def.type) {
      case PropType::Text:
        b.values[i] = argText(value, def.name);
        break;
      case PropType::Integer:
        // The cast selects the 64-bit integer alternative of PropValue explicitly, the one that
        // read() looks for.
        b.values[i] = static_cast<std::int64_t>(argInteger(value, def.name));
        break;
      case PropType::Boolean:
        b.values[i] = argBool(value, def.name);
        break;
    }
  }
  static Variant scriptOnly(BagObj&, Args, int) {
    misuse("Properties can only be set from a script");
  }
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
        {"ScriptsFolder", id::SFdr.value,
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           return Variant(pathUnits(s.host().scriptsFolder()));
         },
         nullptr},
    };
    return t;
  }
};

}  // namespace

// One entry for each set in bagDefs(), options included. The application's table turns them into
// members and decides there which can be written.
const std::vector<PreferenceMember>& preferenceMembers() {
  static const std::vector<PreferenceMember> members = [] {
    std::vector<PreferenceMember> v;
    for (const BagDef& b : bagDefs())
      v.push_back({namesOf(b.kind).memberName, namesOf(b.kind).appId, b.kind});
    return v;
  }();
  return members;
}

Variant preferenceObject(const std::shared_ptr<Host>& h, BagKind kind) {
  return obj<BagObj>(h, kind);
}

void resetPreferences(Host& h, BagKind kind, const Variant& v) {
  // Checked before anything changes, so a refused value leaves the set as it was. A set cannot be
  // replaced by assigning another one; its properties have to be written one by one.
  if (!isNothing(v))
    misuse("only 'nada' or the null object resets " + std::string(namesOf(kind).memberName) +
           "; got " + v.deref().describe());
  h.preferences(kind).reset();
}

Variant scriptPreferencesObject(const std::shared_ptr<Host>& h) { return obj<ScriptPrefObj>(h); }

}  // namespace host::embedded::automation
