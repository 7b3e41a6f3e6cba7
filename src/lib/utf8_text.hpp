// UTF-8 checks used on the backend child's output, on path texts and on the
// image store's texts.
#pragma once

#include <string>
#include <string_view>

namespace vardelle {

bool is_valid_utf8(std::string_view bytes);
// The bytes as UTF-8, each ill-formed subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Removes leading and trailing Unicode White_Space from valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace vardelle
