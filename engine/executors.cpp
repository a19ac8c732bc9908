#include "engine/executors.h"

#include "host/ids.h"

namespace engine {
namespace {

// The field goes in as it stands, so it must already be a script expression: "{}" with the text
// find prefix gives "app.findTextPreferences.properties = {};" and a carriage return.
void statement(std::u16string& script, std::u16string_view prefix, std::u16string_view field) {
  script += prefix;
  script += field;
  script += u";\r";
}

}  // namespace

std::u16string queryScript(const QueryFamily& family, std::u16string_view myFindPreferences,
                           std::u16string_view myChangePreferences,
                           std::u16string_view myVoriDizodiOptions) {
  std::u16string script;
  // The 6 covers the semicolon and carriage return that each of the three statements adds.
  script.reserve(family.findPrefix.size() + family.changePrefix.size() +
                 family.optionsPrefix.size() + myFindPreferences.size() +
                 myChangePreferences.size() + myVoriDizodiOptions.size() + 6);
  statement(script, family.findPrefix, myFindPreferences);
  statement(script, family.changePrefix, myChangePreferences);
  statement(script, family.optionsPrefix, myVoriDizodiOptions);
  return script;
}

std::optional<std::size_t> runQuery(const QueryFamily& family, const host::Object& shInDesign,
                                    const host::Object& myObject,
                                    std::u16string_view myFindPreferences,
                                    std::u16string_view myChangePreferences,
                                    std::u16string_view myVoriDizodiOptions) {
  // Hosts return different things from the change call (an array, a collection, nothing);
  // only the count is read. The change is made by then, so a count the host cannot give
  // fails nothing.
  host::Variant changed;
  QueryStep step = QueryStep::EmptyPreferences;
  try {
    shInDesign.put(family.findPreferences, host::Variant::i32(host::enumv::nada));
    shInDesign.put(family.changePreferences, host::Variant::i32(host::enumv::nada));
    step = QueryStep::Script;
    host::Variant script(
        queryScript(family, myFindPreferences, myChangePreferences, myVoriDizodiOptions));
    shInDesign.callWithoutResult(
        "DoScript", {host::Variant::ref(script), host::Variant::i32(host::enumv::JSLg)});
    step = QueryStep::Change;
    changed = myObject.call(family.changeOperation);
  } catch (const host::Failure& e) {
    throw QueryFailure(step, e);
  }
  try {
    return host::changeCount(changed);
  } catch (const host::Failure&) {
    return std::nullopt;
  }
}

void myFindText(const host::Object& shInDesign, const host::Object& myObject,
                std::u16string_view myFindPreferences, std::u16string_view myChangePreferences,
                std::u16string_view myVoriDizodiOptions) {
  runQuery(queryFamily(QueryKind::Text), shInDesign, myObject, myFindPreferences,
           myChangePreferences, myVoriDizodiOptions);
}

void myFindGrep(const host::Object& shInDesign, const host::Object& myObject,
                std::u16string_view myFindPreferences, std::u16string_view myChangePreferences,
                std::u16string_view myVoriDizodiOptions) {
  runQuery(queryFamily(QueryKind::Grep), shInDesign, myObject, myFindPreferences,
           myChangePreferences, myVoriDizodiOptions);
}

void myFindGlyph(const host::Object& shInDesign, const host::Object& myObject,
                 std::u16string_view myFindPreferences, std::u16string_view myChangePreferences,
                 std::u16string_view myVoriDizodiOptions) {
  runQuery(queryFamily(QueryKind::Glyph), shInDesign, myObject, myFindPreferences,
           myChangePreferences, myVoriDizodiOptions);
}

}  // namespace engine
