/*
 * Turns image rows into compact JSON text and reads a store-image request from JSON. Records are
 * written by hand in a fixed member order, with absent sizes written as null. A request is
 * accepted either as an object, whose members are matched to fields by name, or as an array of
 * exactly nine values in Field order. Both forms feed the same RequestReader, which fills the
 * request and notes whether dataUrl and source were seen. The rvalue overload lets long text such
 * as a data URL be moved rather than copied.
 */
#include "images/image_record.hpp"

#include <array>
#include <type_traits>
#include <string_view>

#include "database/compact_json.hpp"
#include "database/json_errors.hpp"

namespace vardelle {
namespace {

// An absent value is written as JSON null, so the member is always present.
void append_optional_integer(std::string& out, const std::optional<std::int64_t>& value) {
  if (value) {
    out += std::to_string(*value);
  } else {
    out += "null";
  }
}

// Text goes through append_json_string, while numbers are written straight with to_string.
void append_record(std::string& out, const ImageRecord& record) {
  out += "{\"id\":";
  append_json_string(out, record.id);
  out += ",\"filePath\":";
  append_json_string(out, record.file_path);
  out += ",\"source\":";
  append_json_string(out, record.source);
  out += ",\"width\":";
  append_optional_integer(out, record.width);
  out += ",\"height\":";
  append_optional_integer(out, record.height);
  out += ",\"mimeType\":";
  append_json_string(out, record.mime_type);
  out += ",\"createdAt\":";
  out += std::to_string(record.created_at);
  out += '}';
}

// The request's fields in declared order, which is also their position in
// the array form.
enum Field { DataUrl, Source, Directory, ImageId, TaskId, Index, CreatedAt, Width, Height, FieldCount };
// Indexed by Field, so kFieldNames[Index] is "index". The object form matches keys against this
// table, and the array form reads elements in the enum's order.
constexpr std::array<std::string_view, FieldCount> kFieldNames = {
    "dataUrl", "source", "directory", "imageId", "taskId", "index", "createdAt", "width", "height"};

// A text member's value; moved out of the value when the reader owns it
// (a data URL can be tens of megabytes).
template <class Json>
std::expected<std::string, std::string> take_text(Json& value) {
  // Only a non-const value can be moved from. A const one, from the const overload, goes to
  // read_json_string, and so does a non-string, whose error is passed on.
  if constexpr (!std::is_const_v<Json>) {
    if (value.is_string()) return std::move(value.template get_ref<std::string&>());
  }
  return read_json_string(value);
}

// has_data_url and has_source record whether those two members were seen, since the object form
// requires them. Every other field may be absent or null.
struct RequestReader {
  StoreImageRequest request;
  bool has_data_url = false;
  bool has_source = false;

  // Reads one member's value into its field; the error is the reader's message.
  template <class Json>
  std::expected<void, std::string> read(Field field, Json& value) {
    switch (field) {
      case DataUrl:
      // These two fields have no null case, so a null value goes to take_text like any other
      // value.
      case Source: {
        auto text = take_text(value);
        if (!text) return std::unexpected(text.error());
        (field == DataUrl ? request.data_url : request.source) = std::move(*text);
        (field == DataUrl ? has_data_url : has_source) = true;
        return {};
      }
      case Directory:
      case ImageId:
      case TaskId: {
        auto& slot = field == Directory ? request.directory
                     : field == ImageId ? request.image_id
                                        : request.task_id;
        // A JSON null leaves the field empty; any other value must be readable as text.
        if (value.is_null()) {
          slot.reset();
          return {};
        }
        auto text = take_text(value);
        if (!text) return std::unexpected(text.error());
        slot = std::move(*text);
        return {};
      }
      case Index: {
        if (value.is_null()) {
          request.index.reset();
          return {};
        }
        // The value must pass read_json_u32, and its error message is passed on unchanged.
        auto index = read_json_u32(value);
        if (!index) return std::unexpected(index.error());
        request.index = *index;
        return {};
      }
      case CreatedAt:
      case Width:
      case Height: {
        auto& slot = field == CreatedAt ? request.created_at
                     : field == Width   ? request.width
                                        : request.height;
        // A null leaves the number empty; anything else must pass read_json_i64.
        if (value.is_null()) {
          slot.reset();
          return {};
        }
        auto number = read_json_i64(value);
        if (!number) return std::unexpected(number.error());
        slot = *number;
        return {};
      }
      // FieldCount is not a field; it ends the enum and sizes kFieldNames.
      case FieldCount:
        break;
    }
    return {};
  }
};

}  // namespace

std::string serialize_image_record(const ImageRecord& record) {
  std::string out;
  out.reserve(128);
  append_record(out, record);
  return out;
}

std::string image_record_to_json(const ImageRecord& record) { return serialize_image_record(record); }

std::string optional_image_record_to_json(const std::optional<ImageRecord>& record) {
  return record ? serialize_image_record(*record) : std::string("null");
}

std::string image_records_to_json(const std::vector<ImageRecord>& records) {
  std::string out;
  // Reserves about 256 bytes per record plus the two brackets; longer records just grow the
  // string.
  out.reserve(2 + records.size() * 256);
  out += '[';
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i != 0) out += ',';
    append_record(out, records[i]);
  }
  out += ']';
  return out;
}

namespace {

template <class Json>
std::expected<StoreImageRequest, std::string> read_request(Json& value) {
  RequestReader reader;
  if (value.is_object()) {
    // Members come in byte order of their keys; unknown keys are skipped unread.
    for (auto& [key, member] : value.items()) {
      // Each key is matched against the nine names. A key that matches none leaves the request
      // untouched, and the break stops at the first match.
      for (int field = 0; field < FieldCount; ++field) {
        if (key != kFieldNames[field]) continue;
        if (auto read = reader.read(static_cast<Field>(field), member); !read)
          return std::unexpected(read.error());
        break;
      }
    }
    if (!reader.has_data_url) return std::unexpected(missing_field_message("dataUrl"));
    if (!reader.has_source) return std::unexpected(missing_field_message("source"));
    return std::move(reader.request);
  }
  if (value.is_array()) {
    const std::size_t length = value.size();
    // The first nine elements are read before the length is checked, so a bad value among them is
    // reported ahead of a wrong length.
    for (std::size_t i = 0; i < length && i < FieldCount; ++i) {
      if (auto read = reader.read(static_cast<Field>(i), value[i]); !read)
        return std::unexpected(read.error());
    }
    // Exactly nine elements are required. For example, 8 elements give the "with 9 elements"
    // message and 10 give "fewer elements in array".
    if (length < FieldCount) {
      return std::unexpected(invalid_length_message(length, "struct StoreImageRequest with 9 elements"));
    }
    if (length > FieldCount)
      return std::unexpected(invalid_length_message(length, "fewer elements in array"));
    return std::move(reader.request);
  }
  // Any value that is neither an object nor an array is refused with a type message.
  return std::unexpected(invalid_type_message(value, "struct StoreImageRequest"));
}

}  // namespace

std::expected<StoreImageRequest, std::string> deserialize_store_image_request(const nlohmann::json& value) {
  return read_request(value);
}

// Inside this function value is an lvalue of non-const type, so take_text can move strings out of
// it.
std::expected<StoreImageRequest, std::string> deserialize_store_image_request(nlohmann::json&& value) {
  return read_request(value);
}

}  // namespace vardelle
