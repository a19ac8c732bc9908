#pragma once
/// How `swapwright-host` shows stories: status's lines and its JSON, and quoted words.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/embedded/domain/model.h"

namespace host::embedded {

/// Story words and values in quotes, as a terminal shows them (see terminalText).
std::string quotedText(std::u16string_view s);
/// A story's first six words (all of it when it is shorter).
std::u16string_view firstWords(std::u16string_view t);
/// A story for people: its number, where it stands (a footnote, a master page, a text on
/// a path, a table cell, its layer and locks) and its first words.
std::string storyLine(const DocumentData& d, std::size_t i);
/// The same for programs: every story of the document with where it stands.
nlohmann::json storiesJson(const DocumentData& d);

}  // namespace host::embedded
