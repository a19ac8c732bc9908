#pragma once
/// What reading a Scribus working copy learned (its model and its stories' texts), kept
/// in a file beside it so that the next program to read the same bytes takes it instead
/// of parsing them again. The file names the bytes it was made from (their size and
/// hash) and carries a hash of its own: a model of other bytes, or one that is cut or
/// damaged, is not taken, and the working copy is parsed as if there were none.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/embedded/formats/sla/sla.h"

namespace host::embedded::sla {

/// Writes `d` and `texts` (each story's, then each footnote's), what reading `bytes`
/// within `limits` gave, to `file` through a temporary beside it. Throws
/// std::runtime_error.
void writeModel(const std::filesystem::path& file, std::string_view bytes, const Limits& limits,
                const Document& d, const std::vector<std::u16string_view>& texts);

/// Reads into `d` and `texts` a model written for these very `bytes` and `limits`; false
/// (leaving them unspecified) when there is none, or it is of other bytes or limits,
/// damaged or of another form. `hashed`, when given, is called once `bytes` are no
/// longer read, before the texts are: their memory may then be given back.
bool readModel(const std::filesystem::path& file, std::string_view bytes, const Limits& limits,
               Document& d, std::vector<std::u16string>& texts,
               const std::function<void()>& hashed = {});

}  // namespace host::embedded::sla
