/*
 * Implements the argument readers. json_argument finds a key in the call's argument object, and
 * the text and request readers convert the value it found. They wrap a conversion error with
 * argument_error so that the text names the command and the key. Errors from json_argument itself
 * are already wrapped and pass through unchanged.
 */
#include "app/command_args.hpp"

#include "database/json_errors.hpp"

namespace vardelle {

// For example, command get_image, key id and reason R give "invalid args `id` for command
// `get_image`: R".
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::expected<const nlohmann::json*, std::string> json_argument(std::string_view command,
                                                                const nlohmann::json* args,
                                                                std::string_view key) {
  // A null `args` means the call carried a bytes payload, so no key can be read from it.
  if (args == nullptr) {
    return std::unexpected(argument_error(command, key,
                                          "command " + std::string(command) + " expected a value for key " +
                                              std::string(key) + " but the IPC call used a bytes payload"));
  }
  // Anything but an object holds no keys, so every key is missing from it.
  if (args->is_object()) {
    // The result points into `args` and stays valid only while `args` is unchanged.
    if (const auto it = args->find(key); it != args->end()) return &*it;
  }
  return std::unexpected(argument_error(
      command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
}

std::expected<std::string, std::string> text_argument(std::string_view command, const nlohmann::json* args,
                                                      std::string_view key) {
  auto value = json_argument(command, args, key);
  if (!value) return std::unexpected(value.error());
  auto text = read_json_string(**value);
  // read_json_string's error names no key, so it is wrapped here.
  if (!text) return std::unexpected(argument_error(command, key, text.error()));
  return std::move(*text);
}

std::expected<StoreImageRequest, std::string> request_argument(std::string_view command,
                                                               const nlohmann::json* args,
                                                               std::string_view key) {
  auto value = json_argument(command, args, key);
  if (!value) return std::unexpected(value.error());
  auto request = deserialize_store_image_request(**value);
  if (!request) return std::unexpected(argument_error(command, key, request.error()));
  return std::move(*request);
}

std::expected<StoreImageRequest, std::string> take_request_argument(std::string_view command,
                                                                    nlohmann::json* args,
                                                                    std::string_view key) {
  auto value = json_argument(command, args, key);
  if (!value) return std::unexpected(value.error());
  // The value lies inside `args`, which the caller handed over as changeable.
  auto request = deserialize_store_image_request(std::move(*const_cast<nlohmann::json*>(*value)));
  if (!request) return std::unexpected(argument_error(command, key, request.error()));
  return std::move(*request);
}

}  // namespace vardelle
