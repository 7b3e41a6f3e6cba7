// Reading a native command's named arguments from the page's argument object.
// Every failure is the full rejection text the page receives:
// "invalid args `<key>` for command `<name>`: <reason>".
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "images/image_record.hpp"

namespace vardelle {

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// `args` is the call's argument object, or null when the call carried raw bytes.
// A JSON value argument: any value, null included, taken unchanged.
std::expected<const nlohmann::json*, std::string> json_argument(std::string_view command,
                                                                const nlohmann::json* args,
                                                                std::string_view key);
// A text argument: must be a JSON string.
std::expected<std::string, std::string> text_argument(std::string_view command, const nlohmann::json* args,
                                                      std::string_view key);
// A StoreImageRequest argument (an object by keys, or an array by position).
std::expected<StoreImageRequest, std::string> request_argument(std::string_view command,
                                                               const nlohmann::json* args,
                                                               std::string_view key);
// The same, moving the request's texts (a data URL can be tens of megabytes)
// out of `args`, which is left holding emptied values.
std::expected<StoreImageRequest, std::string> take_request_argument(std::string_view command,
                                                                    nlohmann::json* args,
                                                                    std::string_view key);

}  // namespace vardelle
