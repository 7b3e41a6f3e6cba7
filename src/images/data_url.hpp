// Accepting an image data URL: its header, its media type and its payload,
// and the blank rule shared with the folder choice.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vardelle {

struct ImageDataUrl {
  std::string mime_type;  // lower-cased, one of the accepted types
  std::string_view extension;
  std::string_view payload;  // the text after the first ",", unchanged
};

// The header is the text before the first ","; it must read
// "data:" + an accepted image type (any ASCII case) + ";base64".
std::optional<ImageDataUrl> parse_image_data_url(std::string_view data_url);

// True when the text is empty or holds only Unicode White_Space characters.
bool is_blank(std::string_view text);

// Copies the text to out without its White_Space characters; answers the
// number of bytes written (out needs text.size() bytes and may be text's own
// storage).
std::size_t remove_white_space(std::string_view text, char* out);

}  // namespace vardelle
