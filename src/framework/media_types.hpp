// The extension -> media type table, generated at build time from mime-db
// (scripts/gen_mime_table.mjs): the stored images' types and the embedded
// assets' content types both come from it.
#pragma once

#include <optional>
#include <string_view>

namespace fw {

// The media type for a lower-case extension without its dot, if known.
std::optional<std::string_view> media_type_for_extension(std::string_view lower_ext);

}  // namespace fw
