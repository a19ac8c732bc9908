#pragma once
/// The executors: one query of a list applied to the target through the host.
/// Each empties the host's find and change preferences of its kind ('nada'), has the
/// host run a three-statement script that assigns the line's fields, then calls the
/// change operation of its kind on the target: four host calls, always in that order.
///
///   myFindGrep(app, story, u"{findWhat:\"  +\"}", u"{changeTo:\" \"}", u"{}");
///   // app put FindGrepPreferences 'nada'; app put ChangeGrepPreferences 'nada';
///   // app call DoScript(ref script, 'JSLg'); story call ChangeGrep
///   // and the count of what ChangeGrep returned (its Count, or its array's length)
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/list_format.h"
#include "engine/query_kinds.h"
#include "host/automation.h"

namespace engine {

/// The script one query line sends: each prefix, the field verbatim, ";" and a CR.
std::u16string queryScript(const QueryFamily& family, std::u16string_view myFindPreferences,
                           std::u16string_view myChangePreferences,
                           std::u16string_view myVoriDizodiOptions);

/// The executor of a family; myFindText and the others are this with their family.
/// Returns how many texts the change call changed, as host::changeCount reads the
/// call's result; nullopt when the host's answer carries no count.
std::optional<std::size_t> runQuery(const QueryFamily& family, const host::Object& shInDesign,
                                    const host::Object& myObject,
                                    std::u16string_view myFindPreferences,
                                    std::u16string_view myChangePreferences,
                                    std::u16string_view myVoriDizodiOptions);

void myFindText(const host::Object& shInDesign, const host::Object& myObject,
                std::u16string_view myFindPreferences, std::u16string_view myChangePreferences,
                std::u16string_view myVoriDizodiOptions);
void myFindGrep(const host::Object& shInDesign, const host::Object& myObject,
                std::u16string_view myFindPreferences, std::u16string_view myChangePreferences,
                std::u16string_view myVoriDizodiOptions);
void myFindGlyph(const host::Object& shInDesign, const host::Object& myObject,
                 std::u16string_view myFindPreferences, std::u16string_view myChangePreferences,
                 std::u16string_view myVoriDizodiOptions);

}  // namespace engine
