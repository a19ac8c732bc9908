#include "engine/list_processing.h"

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

std::string listName(const std::u16string& path) {
  auto sep = path.find_last_of(host::platform::pathSeparator());
  return host::toUtf8(sep == std::u16string::npos ? path : path.substr(sep + 1));
}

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
  std::int64_t offset = storyLast - targetLast + 1;
  if (offset < 1 || offset > std::numeric_limits<std::int32_t>::max())
    throw host::Failure("Index", host::Operation::Get,
                        "the selection's last character (" + std::to_string(targetLast) +
                            ") is not within its story (last " + std::to_string(storyLast) + ")");
  r.endOffset = static_cast<std::int32_t>(offset);
  return r;
}

Object rebuild(const TrackedRange& r) {
  Object start = r.story.getObject("Characters").callObject("Item", {r.startIndex});
  Object end = r.story.getObject("Characters").callObject("Item", {Variant::i32(-r.endOffset)});
  return r.story.getObject("Texts")
      .callObject("ItemByRange", {Variant::object(start), Variant::object(end)})
      .callObject("Item", {Variant::i32(1)});
}

}  // namespace

ListError::ListError(std::string fileName, std::size_t line, std::string reason)
    : RunFailure(fileName + (line ? ":" + std::to_string(line) : std::string()) + ": " + reason),
      fileName_(std::move(fileName)),
      line_(line),
      reason_(std::move(reason)) {}

std::string describeFailure(const host::Failure& f) {
  std::string what = host::operationName(f.operation());
  if (!f.member().empty()) what += (what.empty() ? "" : " ") + f.member();
  return what.empty() ? f.hostMessage() : what + ": " + f.hostMessage();
}

void myRaduVozaroViZaza(const host::Object& shInDesign, host::Object& myObject,
                        bool& myCheckSelection, const std::u16string& myListFilePath) {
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

  // On the way out by a failure the stream is released without Close, which closes the file.
  std::size_t lineNumber = 1;  // the line a failure concerns
  try {
    for (;; ++lineNumber) {
      if (stream.getBool("AtEndOfStream")) break;
      std::u16string line = stream.call("ReadLine").toText();
      if (!isQueryLine(line)) continue;
      if (line.size() > kMaxQueryLine)
        throw FormatError("the line is " + std::to_string(line.size()) +
                          " characters long; a query line may have at most " +
                          std::to_string(kMaxQueryLine));
      QueryFields f = queryFields(line);
      if (auto kind = kindOf(f.kind))
        runQuery(queryFamily(*kind), shInDesign, myObject, f.findPreferences, f.changePreferences,
                 f.options);
      if (myCheckSelection) {
        myObject = rebuild(range);
        shInDesign.call("Select", {Variant::object(myObject)});
      }
    }
  } catch (const host::Failure& e) {
    throw ListError(name, lineNumber, describeFailure(e));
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
