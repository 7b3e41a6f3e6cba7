// ImageRecord (a stored image's metadata) and StoreImageRequest (the argument
// of the storing commands), with their JSON forms.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vardelle {

struct ImageRecord {
  std::string id;
  std::string file_path;
  std::string source;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::string mime_type;
  std::int64_t created_at = 0;
};

// What going over every stored image needs of each: its id and when it was
// first stored.
struct ImageTime {
  std::string id;
  std::int64_t created_at = 0;
};

struct StoreImageRequest {
  std::string data_url;
  std::string source;
  std::optional<std::string> directory;
  std::optional<std::string> image_id;
  std::optional<std::string> task_id;
  std::optional<std::uint32_t> index;
  std::optional<std::int64_t> created_at;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
};

// Compact JSON object, members in declared order.
std::string serialize_image_record(const ImageRecord& record);
std::string image_record_to_json(const ImageRecord& record);
std::string optional_image_record_to_json(const std::optional<ImageRecord>& record);
std::string image_records_to_json(const std::vector<ImageRecord>& records);

// Reads the argument "request"; the error is the JSON reader's message
// (e.g. "missing field `dataUrl`"), which the dispatcher wraps into its
// argument error for the key "request".
std::expected<StoreImageRequest, std::string> deserialize_store_image_request(const nlohmann::json& value);
// The same, moving the texts out of a value the caller gives up, so that a
// large data URL is not copied.
std::expected<StoreImageRequest, std::string> deserialize_store_image_request(nlohmann::json&& value);

}  // namespace vardelle
