// UTF-8 checks used on the backend child's output, on path texts and on the
// image store's texts, made with the host's one decoder (framework/utf8.hpp).
#pragma once

#include <string>
#include <string_view>

#include "framework/utf8.hpp"

namespace vardelle {

bool is_valid_utf8(std::string_view bytes);
// The bytes as UTF-8, each ill-formed subsequence replaced by U+FFFD.
using fw::lossy_utf8;
// Removes leading and trailing Unicode White_Space from valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace vardelle
