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

/// The call of a query that failed: it alone says what the failure concerns, since a host
/// reached from outside tells nothing but its own message.
enum class QueryStep {
  EmptyPreferences,  // putting 'nada' into the kind's find or change preferences
  Script,            // DoScript with the line's three expressions
  Change,            // the kind's change operation on the target
};

/// A host failure in one of a query's calls, with the call it happened in. It is a
/// host::Failure, member, operation, message and code as the host gave them.
class QueryFailure : public host::Failure {
 public:
  QueryFailure(QueryStep step, const host::Failure& failure)
      : host::Failure(failure), step_(step) {}
  QueryStep step() const { return step_; }

 private:
  QueryStep step_;
};

/// The script one query line sends: each prefix, the field verbatim, ";" and a CR.
std::u16string queryScript(const QueryFamily& family, std::u16string_view myFindPreferences,
                           std::u16string_view myChangePreferences,
                           std::u16string_view myVoriDizodiOptions);

/// The executor of a family; myFindText and the others are this with their family.
/// Returns how many texts the change call changed, as host::changeCount reads the
/// call's result; nullopt when the host's answer carries no count. A failing call throws
/// QueryFailure, naming its step.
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
