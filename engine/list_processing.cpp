#include "engine/list_processing.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#include "engine/executors.h"
#include "engine/list_format.h"
#include "host/activation.h"
#include "host/platform.h"
#include "host/ids.h"
#include "host/text.h"

namespace engine {
namespace {

// A query line is a few script expressions typed by hand. One of megabytes would be
// copied a dozen times on its way through the script engine into the host's query
// (a 50 MB line took over 1 GB), so it is refused before any of that.
constexpr std::size_t kMaxQueryLine = 1 << 20;

using host::Object;
using host::Variant;

// Messages show the last path component only; a path with no separator is used whole.
std::string listName(const std::u16string& path) {
  auto sep = path.find_last_of(host::platform::pathSeparator());
  return host::toUtf8(sep == std::u16string::npos ? path : path.substr(sep + 1));
}

// Items count from 1, and negative ones count back from the end: 1 is the first character, -1 the
// last.
Object character(const Object& text, std::int32_t item) {
  return text.getObject("Characters").callObject("Item", {Variant::i32(item)});
}

// What selection tracking records once, before the first line.
struct TrackedRange {
  Variant startIndex;  // given back to Item exactly as Index returned it
  std::int32_t endOffset = 0;
  Object story;
};

TrackedRange recordRange(const Object& myObject) {
  TrackedRange r;
  r.startIndex = character(myObject, 1).get("Index");
  std::int64_t targetLast = character(myObject, -1).getInt("Index");
  r.story = myObject.getObject("ParentStory");
  std::int64_t storyLast = character(r.story, -1).getInt("Index");
  // With the story's last index 99 and the target's 89, the offset is 11, and item -11 is index 89
  // again. If a change shortens the range by 5, the story ends at 94 and item -11 is 84, still the
  // range's last character.
  std::int64_t offset = storyLast - targetLast + 1;
  // Below 1, the negated offset would no longer count from the story's end. The 64-bit difference
  // cannot overflow, and the upper bound makes the narrowing cast and the later negation exact.
  if (offset < 1 || offset > std::numeric_limits<std::int32_t>::max())
    throw host::Failure("Index", host::Operation::Get,
                        "the selection's last character (" + std::to_string(targetLast) +
                            ") is not within its story (last " + std::to_string(storyLast) + ")");
  r.endOffset = static_cast<std::int32_t>(offset);
  return r;
}

// Works from the recorded values and the story alone, never from the current target, and looks up
// both end characters afresh on each call.
Object rebuild(const TrackedRange& r) {
  Object start = r.story.getObject("Characters").callObject("Item", {r.startIndex});
  Object end = r.story.getObject("Characters").callObject("Item", {Variant::i32(-r.endOffset)});
  return r.story.getObject("Texts")
      .callObject("ItemByRange", {Variant::object(start), Variant::object(end)})
      .callObject("Item", {Variant::i32(1)});
}

// The script's lines each statement takes: one, plus one for every line terminator
// (U+2028, U+2029) inside its field; CR and LF cannot be in a list line's field.
std::size_t linesIn(std::u16string_view field) {
  std::size_t n = 1;
  for (char16_t c : field) n += c == u'\u2028' || c == u'\u2029';
  return n;
}

// The script line a script engine's message points at, "(line 2)" or "(line 2, end of
// input)", and the message without it.
std::optional<std::size_t> scriptLine(const std::string& message, std::string& rest) {
  // The last match is taken, as the message's own text may contain the same words earlier. An
  // empty message has no match, so back() is not reached on it.
  const std::size_t at = message.rfind(" (line ");
  if (at == std::string::npos || message.back() != ')') return std::nullopt;
  // 7 is the length of " (line ", so i stands on the first digit.
  std::size_t i = at + 7, n = 0;
  const std::size_t digits = i;
  // The bound keeps n below 1,000,000,000, so it cannot overflow. Digits left over after it stops
  // the loop make the next test reject the message.
  while (i < message.size() && message[i] >= '0' && message[i] <= '9' && n < 100000000)
    n = n * 10 + static_cast<std::size_t>(message[i++] - '0');
  if (i == digits || (message[i] != ')' && message[i] != ',')) return std::nullopt;
  rest = message.substr(0, at);
  return n;
}

std::string scriptFailureText(const QueryFields& fields, const std::string& message) {
  std::string rest;
  if (auto line = scriptLine(message, rest)) {
    struct Expression {
      const char* name;
      std::u16string_view field;
    };
    const Expression expressions[] = {{"find", fields.findPreferences},
                                      {"change", fields.changePreferences},
                                      {"options", fields.options}};
    std::size_t first = 1;
    for (const auto& e : expressions) {
      const std::size_t last = first + linesIn(e.field) - 1;
      if (*line >= first && *line <= last)
        return std::string("the query script failed in its ") + e.name + " expression: " + rest;
      first = last + 1;
    }
  }
  // Reached when the message has no line or one beyond the three expressions; the text then stays
  // whole, with any "(line N)" it has.
  return "the query script failed: " + message;
}

// Whether the change call failed on the query's find side. A host that classes its errors
// says so by the code: Query for the find side, anything else (the change's template, a
// locked text, a character the file cannot hold) is the change's. One that gives no code
// names the property it refused first: "findWhat: ...", "changeTo: ...",
// "findGlyphPreferences.appliedFont ...".
bool findPropertyRefused(const host::Failure& f) {
  if (f.code() != host::ErrorCode::Unknown) return f.code() == host::ErrorCode::Query;
  const std::string& m = f.hostMessage();
  const std::size_t name = m.find_first_of(":.");
  return name != std::string::npos && m.starts_with("find") &&
         std::all_of(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(name),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string changesText(std::size_t n) {
  if (n == 0) return "no change";
  return std::to_string(n) + (n == 1 ? " change" : " changes");
}

std::string queryFailureText(QueryKind kind, const QueryFields& fields, const QueryFailure& f) {
  const std::string& m = f.hostMessage();
  switch (f.step()) {
    case QueryStep::EmptyPreferences:
      return "emptying the " + host::toUtf8(queryFamily(kind).keyword) +
             " find/change preferences failed: " + m;
    case QueryStep::Script:
      return scriptFailureText(fields, m);
    case QueryStep::Change:
      return (findPropertyRefused(f) ? "the query failed: " : "the change failed: ") + m;
  }
  return describeFailure(f);
}

// The base class is initialised first, so its text is built before fileName and reason are moved
// into the members.
ListError::ListError(std::string fileName, std::size_t line, std::string reason)
    : RunFailure(fileName + (line ? ":" + std::to_string(line) : std::string()) + ": " + reason),
      fileName_(std::move(fileName)),
      line_(line),
      reason_(std::move(reason)) {}

// Either part may be absent: with no operation the text starts at the member, and with neither it
// is the host's message alone.
std::string describeFailure(const host::Failure& f) {
  std::string what = host::operationName(f.operation());
  if (!f.member().empty()) what += (what.empty() ? "" : " ") + f.member();
  return what.empty() ? f.hostMessage() : what + ": " + f.hostMessage();
}

void myRaduVozaroViZaza(const host::Object& shInDesign, host::Object& myObject,
                        bool& myCheckSelection, const std::u16string& myListFilePath,
                        RunObserver* observer) {
  const std::u16string listPath = myListFilePath;
  if (listPath.empty()) return;
  const std::string name = listName(listPath);

  Object stream;
  try {
    Object fileSystem = host::createObject(host::kFileSystemProgId);
    stream = fileSystem.callObject("OpenTextFile", {Variant::text(listPath)});
  } catch (const host::Failure& e) {
    throw ListError(name, 0, describeFailure(e));
  }

  TrackedRange range;
  if (myCheckSelection) {
    try {
      range = recordRange(myObject);
    } catch (const host::Failure& e) {
      throw RunFailure("Recording the range of the selected text failed: " + describeFailure(e));
    }
  }

  if (observer) observer->started(name);

  // On the way out by a failure the stream is released without Close, which closes the file.
  std::size_t lineNumber = 1;  // the line a failure concerns
  const char* step = "reading the list failed: ";
  try {
    for (;; ++lineNumber) {
      step = "reading the list failed: ";
      if (stream.getBool("AtEndOfStream")) break;
      std::u16string line = stream.call("ReadLine").toText();
      if (!isQueryLine(line)) continue;
      // The file-system service hands out no more than the first megabytes of a longer
      // line (see host/filesystem/line_reader.h), so its length is not told.
      if (line.size() > kMaxQueryLine)
        throw FormatError("the line is over " + std::to_string(kMaxQueryLine) +
                          " characters long, the most a query line may have");
      QueryFields f = queryFields(line);
      if (auto kind = kindOf(f.kind)) {
        std::optional<std::size_t> changes;
        try {
          changes = runQuery(queryFamily(*kind), shInDesign, myObject, f.findPreferences,
                             f.changePreferences, f.options);
        } catch (const QueryFailure& e) {
          throw ListError(name, lineNumber, queryFailureText(*kind, f, e));
        }
        if (observer) observer->lineRan(lineNumber, changes);
      }
      if (myCheckSelection) {
        step = "selecting the text again failed: ";
        myObject = rebuild(range);
        shInDesign.callWithoutResult("Select", {Variant::object(myObject)});
      }
    }
  } catch (const host::Failure& e) {
    throw ListError(name, lineNumber, step + describeFailure(e));
  } catch (const FormatError& e) {
    throw ListError(name, lineNumber, e.what());
  }
  try {
    stream.call("Close");
  } catch (const host::Failure& e) {
    throw ListError(name, 0, "closing the list: " + describeFailure(e));
  }
}

}  // namespace engine
