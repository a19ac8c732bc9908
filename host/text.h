#pragma once
/// Text conversions shared by every layer: the automation interface is UTF-16,
/// files and messages on this side are UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace host {

std::u16string fromUtf8(std::string_view s);  // invalid sequences become U+FFFD
/// Decodes the one UTF-8 sequence at s[i] into `cp`; its length in bytes, or 0 when it
/// is invalid (truncated, overlong, a surrogate or past U+10FFFF).
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp);
std::string toUtf8(std::u16string_view s);  // lone surrogates become U+FFFD
/// The byte offset of the first invalid UTF-8 sequence, or nullopt when all is valid.
std::optional<std::size_t> firstInvalidUtf8(std::string_view s);
/// Windows-1252 bytes to UTF-16 (the five unassigned bytes map to their C1 controls).
std::u16string fromWindows1252(std::string_view s);

}  // namespace host
