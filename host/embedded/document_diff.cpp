#include "host/embedded/document_diff.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/embedded/diff.h"
#include "host/embedded/formats/format.h"
#include "host/embedded/persistence/files.h"
#include "host/embedded/review.h"
#include "host/text.h"

namespace host::embedded {
namespace {

void appendEscape(std::string& out, const char* form, unsigned value) {
  char code[8];
  std::snprintf(code, sizeof code, form, value);
  out += code;
}

// Runs `task` on a thread of its own while `work` runs on this one (both here when no
// thread is to be had); a failure of either is thrown once both are done.
template <class Task, class Work>
void alongside(Task task, Work work) {
  std::exception_ptr error;
  auto guarded = [&] {
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
  };
  std::thread thread;
  try {
    thread = std::thread(guarded);
  } catch (const std::system_error&) {
    guarded();
  }
  try {
    work();
  } catch (...) {
    if (thread.joinable()) thread.join();
    throw;
  }
  if (thread.joinable()) thread.join();
  if (error) std::rethrow_exception(error);
}

struct Story {
  std::u16string_view text;
  const StoryProperties* properties = nullptr;
};

// A document's stories, from its working copy or from its file, through its format.
struct Stories {
  LoadedDocument loaded;  // when they were read here
  std::vector<Story> list;
};

Stories storiesOf(const DocumentData& d) {
  Stories s;
  for (const auto& story : d.stories) s.list.push_back({story->text.units(), &story->properties});
  return s;
}

Stories load(const DocumentData& d, const std::filesystem::path& file, const char* what) {
  Stories s;
  try {
    s.loaded = d.format->load(file);
  } catch (const Error& e) {
    if (e.code() != ErrorCode::Format) throw;
    ErrorWhere where = e.where();
    where.file = pathText(file);
    throw Error(
        ErrorCode::Format, std::move(where),
        std::string("cannot compare with ") + what + " " + pathText(file) + ": " + e.what() +
            (file == d.path ? std::string()
                            : "; swapwright-host revert reads the file again, undo goes back to "
                              "before the last run, close --discard closes it without its "
                              "changes"));
  }
  for (const LoadedStory& story : s.loaded.stories)
    s.list.push_back({story.text, &story.properties});
  return s;
}

// The working copy's stories and the file's, the two read at once.
std::pair<Stories, Stories> bothStories(const std::filesystem::path& stateFolder,
                                        const DocumentData& d) {
  Stories file, working;
  alongside([&] { file = load(d, d.path, "its file"); },
            [&] {
              working = d.storiesUnread
                            ? load(d, stateFolder / pathFromText(d.workingFile), "its working copy")
                            : storiesOf(d);
            });
  return {std::move(file), std::move(working)};
}

// A section for each story that changed: its number, what it is and its text as lines.
struct Section {
  std::size_t number;
  const StoryProperties* properties;
  std::string oldText, newText;
};

std::vector<Section> changedStories(const Stories& file, const Stories& working,
                                    const DocumentFormat& format) {
  std::vector<Section> out;
  const std::size_t n = std::max(file.list.size(), working.list.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Story* a = i < file.list.size() ? &file.list[i] : nullptr;
    const Story* b = i < working.list.size() ? &working.list[i] : nullptr;
    if (a && b && a->text == b->text) continue;
    out.push_back({i + 1, b ? b->properties : a->properties, a ? storyLines(a->text, format) : "",
                   b ? storyLines(b->text, format) : ""});
  }
  return out;
}

// A plain-text document's bytes as saving would write them: its working copy, when its
// stories were left there, checked against what the host wrote.
std::string workingBytes(const std::filesystem::path& stateFolder, const DocumentData& d) {
  if (!d.storiesUnread) return documentBytes(d);
  std::string bytes = readWholeFile(stateFolder / pathFromText(d.workingFile));
  if (!d.workingHash.empty()) {
    Fingerprint f(isLegacyHash(d.workingHash));
    f.add(bytes);
    if (f.size != d.workingSize || f.hex() != d.workingHash)
      throw Error(ErrorCode::LostWorkingCopy,
                  "its working copy " + d.workingFile +
                      " is not the file this host wrote (another program replaced or "
                      "changed it)");
  }
  return bytes;
}

std::string range(std::size_t start, std::size_t n) {
  return n == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(n);
}

void writeStoryDiff(std::ostream& out, const std::filesystem::path& stateFolder,
                    const DocumentData& d, DiffForm form, bool colour, const std::string& oldName,
                    const std::string& newName) {
  auto [file, working] = bothStories(stateFolder, d);
  const std::vector<Section> sections = changedStories(file, working, *d.format);
  if (form == DiffForm::Stat) {
    DiffStat all;
    std::vector<DiffStat> each;
    for (const Section& s : sections) {
      each.push_back(diffStat(s.oldText, s.newText));
      all.paragraphsChanged += each.back().paragraphsChanged;
      all.paragraphsRemoved += each.back().paragraphsRemoved;
      all.paragraphsAdded += each.back().paragraphsAdded;
      all.charactersRemoved += each.back().charactersRemoved;
      all.charactersAdded += each.back().charactersAdded;
    }
    out << terminalText(d.name) << ": " << describe(all) << "\n";
    for (std::size_t i = 0; i < sections.size(); ++i)
      out << "  " << storyHeading(sections[i].number, *sections[i].properties) << ": "
          << describe(each[i]) << "\n";
    return;
  }
  const char* bold = colour ? "\x1b[1m" : "";
  const char* plain = colour ? "\x1b[m" : "";
  bool headed = false;
  auto head = [&](const Section& s) {
    if (!headed)
      out << bold << "--- " << oldName << plain << "\n"
          << bold << "+++ " << newName << plain << "\n";
    headed = true;
    out << bold << storyHeading(s.number, *s.properties) << plain << "\n";
  };
  for (const Section& s : sections) {
    if (form == DiffForm::Words) {
      wordDiffHunks(
          s.oldText, s.newText, colour, [&out](std::string_view piece) { out << piece; },
          [&] { head(s); });
      continue;
    }
    bool first = true;
    forEachDiffLine(
        s.oldText, s.newText, 3,
        [&](const DiffHunk& h) {
          if (std::exchange(first, false)) head(s);
          out << "@@ -" << range(h.oldStart, h.oldCount) << " +" << range(h.newStart, h.newCount)
              << " @@\n";
        },
        [&](const DiffLine& l) { out << l.origin << l.text << '\n'; });
  }
}

}  // namespace

std::string storyHeading(std::size_t number, const StoryProperties& p) {
  std::vector<std::string> kind;
  if (p.footnote) kind.push_back("footnote");
  if (p.masterPage) kind.push_back("master page");
  if (p.pathText) kind.push_back("path text");
  if (p.cellRow >= 0)
    kind.push_back("table cell in row " + std::to_string(p.cellRow + 1) + " column " +
                   std::to_string(p.cellColumn + 1));
  if (!p.layer.empty()) kind.push_back("layer \"" + terminalText(p.layer) + "\"");
  if (p.layerHidden) kind.push_back("hidden");
  if (p.layerLocked) kind.push_back("locked layer");
  if (p.locked) kind.push_back("locked frame");
  std::string heading = "story " + std::to_string(number);
  for (std::size_t i = 0; i < kind.size(); ++i) heading += (i ? ", " : " (") + kind[i];
  return kind.empty() ? heading : heading + ")";
}

std::string storyLines(std::u16string_view text, const DocumentFormat& format) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80 && c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else if (c == u'\r') {
      out += '\n';
    } else if (c == u'\t') {
      out += '\t';
    } else if (c == u'\n') {
      out += "<line break>";
    } else if (const char* name = format.markerName(c)) {
      out += name;
    } else if (c < 0x20 || c == 0x7F) {
      appendEscape(out, "\\x%02x", c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      out += toUtf8(text.substr(i++, 2));
    } else if ((c >= 0x80 && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF)) {
      appendEscape(out, "\\u%04x", c);
    } else {
      const char32_t u = c;  // one unit of the Basic Multilingual Plane
      if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
      } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      }
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  out += '\n';  // every paragraph ends its line, the last one too
  return out;
}

void writeDocumentDiff(std::ostream& out, const std::filesystem::path& stateFolder,
                       const DocumentData& d, DiffForm form, bool colour) {
  if (d.path.empty())
    throw Error(ErrorCode::State,
                "document \"" + terminalText(d.name) + "\" has no file to compare with");
  const std::string oldName = terminalText(pathUnits(d.path)),
                    newName = oldName + " (working copy)";
  if (d.format != &defaultFormat()) {
    writeStoryDiff(out, stateFolder, d, form, colour, oldName, newName);
    return;
  }
  // The file and the working copy are read at once, while the diff library starts.
  std::string original, working;
  alongside(startDiffLibrary, [&] {
    alongside([&] { original = readWholeFile(d.path); },
              [&] { working = workingBytes(stateFolder, d); });
  });
  if (form == DiffForm::Lines)
    writeUnifiedDiff(out, original, working, oldName, newName);
  else if (form == DiffForm::Words)
    wordDiff(original, working, oldName, newName, colour,
             [&out](std::string_view piece) { out << piece; });
  else
    out << terminalText(d.name) << ": " << describe(diffStat(original, working)) << "\n";
}

}  // namespace host::embedded
