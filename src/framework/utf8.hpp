// The host's one UTF-8 decoder: every reader of UTF-8 text in the host (the
// asset paths, the JSON writer, the checks and repairs of lib/utf8_text.hpp,
// file names) steps through text with it.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// One step: the length of the well-formed sequence at the start of `bytes`
// (which must not be empty), its code point in `*code_point`; or, when the
// sequence is ill-formed, the negated length of its maximal subpart (at least
// 1), as Unicode counts it for replacement.
int utf8_sequence(std::string_view bytes, char32_t* code_point);

// The bytes as UTF-8, each maximal ill-formed subpart replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace fw
