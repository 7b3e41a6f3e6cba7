/*
 * Checks and runs the host's own plugin commands. run_plugin_command first refuses any name
 * missing from the description's permission list, then dispatches by exact name. image|new builds
 * an RgbaImage through read_new_image and stores it in app.resources, answering with its id;
 * resources|close drops an id; clipboard-manager|write_image looks the id up and writes the image
 * from the UI thread. Arguments pass through read_u32 and is_in_range, and each pixel buffer
 * passes validate_rgba before any pixel is copied.
 */
#include "framework/plugins.hpp"

#include <algorithm>
#include <cstring>

#include "framework/application.hpp"
#include "framework/runtime.hpp"

namespace fw {

// Checks in order: an empty side, then a side over 32768 or more than 2^28 pixels, then the exact
// byte count. For example, 2 x 3 needs 24 bytes, so a 20-byte buffer is refused.
std::expected<void, std::string> validate_rgba(std::uint64_t width, std::uint64_t height,
                                               std::uint64_t buffer_len) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width == 0 || height == 0) return std::unexpected("image size " + size + " is empty");
  // The platform's image types (GdkPixbuf here) take int sizes and an int row stride.
  constexpr std::uint64_t max_side = 1 << 15;
  constexpr std::uint64_t max_pixels = 1 << 28;
  // The || stops before width * height unless both sides are at most 2^15, so the product cannot
  // overflow, and needed stays at most 2^30.
  if (width > max_side || height > max_side || width * height > max_pixels) {
    return std::unexpected("image size " + size + " is too large");
  }
  const std::uint64_t needed = width * height * 4;
  if (buffer_len != needed) {
    return std::unexpected("image buffer holds " + std::to_string(buffer_len) + " bytes but " + size +
                           " RGBA pixels need " + std::to_string(needed));
  }
  return {};
}

namespace {

// A JSON integer within [0, max] (parsed integers are unsigned, built ones signed).
bool is_in_range(const nlohmann::json& v, std::uint64_t max) {
  // Negative integers, floats, booleans and strings all answer false.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= max;
  if (v.is_number_integer())
    return v.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(v.get<std::int64_t>()) <= max;
  return false;
}

// A null or non-object argument and an absent key give the same missing-key message; a present
// value out of range gives the invalid-args message.
std::expected<std::uint32_t, std::string> read_u32(const nlohmann::json* args, const char* key,
                                                   std::string_view command) {
  if (!args || !args->is_object() || !args->contains(key)) {
    return std::unexpected("command " + std::string(command) + " missing required key " + key);
  }
  const auto& v = (*args)[key];
  if (!is_in_range(v, 0xffffffffULL)) {
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                           "`: expected an unsigned 32-bit integer");
  }
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

// Little-endian: the bytes 00 01 00 00 give 256.
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

constexpr std::string_view image_new = "plugin:image|new";
constexpr std::string_view write_image = "plugin:clipboard-manager|write_image";
constexpr std::string_view resources_close = "plugin:resources|close";

}  // namespace

PluginGate check_plugin_permission(const std::vector<std::string>& permissions, std::string_view command) {
  return std::find(permissions.begin(), permissions.end(), command) != permissions.end()
             ? PluginGate::Granted
             : PluginGate::Refused;
}

std::expected<RgbaImage, std::string> read_new_image(const nlohmann::json* args,
                                                     std::span<const unsigned char> bytes) {
  RgbaImage image;
  // Without JSON the call carries bytes: 8 header bytes, then the pixels. Width 1 and height 1
  // therefore need exactly 12 bytes.
  if (!args) {
    if (bytes.size() < 8) {
      return std::unexpected("command plugin:image|new: a bytes payload needs the width and height first");
    }
    const std::uint32_t width = le32(bytes.data()), height = le32(bytes.data() + 4);
    if (auto ok = validate_rgba(width, height, bytes.size() - 8); !ok) return std::unexpected(ok.error());
    image.width = width;
    image.height = height;
    image.rgba.assign(bytes.begin() + 8, bytes.end());
    return image;
  }
  auto width = read_u32(args, "width", image_new);
  if (!width) return std::unexpected(width.error());
  auto height = read_u32(args, "height", image_new);
  if (!height) return std::unexpected(height.error());
  if (!args->contains("rgba")) return std::unexpected("command plugin:image|new missing required key rgba");
  const auto& rgba = (*args)["rgba"];
  if (!rgba.is_array()) {
    return std::unexpected("invalid args `rgba` for command `plugin:image|new`: expected an array of bytes");
  }
  if (auto ok = validate_rgba(*width, *height, rgba.size()); !ok) return std::unexpected(ok.error());
  image.width = *width;
  image.height = *height;
  image.rgba.reserve(rgba.size());
  for (const auto& v : rgba) {
    // Each element must be an integer from 0 to 255; the first bad element refuses the whole call.
    if (!is_in_range(v, 255)) {
      return std::unexpected(
          "invalid args `rgba` for command `plugin:image|new`: expected an array of bytes");
    }
    image.rgba.push_back(static_cast<std::uint8_t>(v.get<std::uint64_t>()));
  }
  return image;
}

void run_plugin_command(Application& app, CommandCall& call) {
  const std::string& name = call.name();
  // The gate comes before dispatch, so an implemented command that is missing from the list is
  // still refused.
  if (check_plugin_permission(app.description.permissions, name) == PluginGate::Refused) {
    call.reject("Command " + name + " not allowed: the page's permission list does not grant it");
    return;
  }
  if (name == image_new) {
    auto image = read_new_image(call.args(), call.bytes());
    if (!image) {
      call.reject(image.error());
      return;
    }
    // The reply is the id's decimal text, which the page's bridge parses as a JSON number.
    const std::uint32_t rid = app.resources.add(std::make_shared<const RgbaImage>(std::move(*image)));
    call.resolve(std::to_string(rid));
    return;
  }
  if (name == write_image || name == resources_close) {
    const char* key = name == write_image ? "image" : "rid";
    auto rid = read_u32(call.args(), key, name);
    if (!rid) {
      // A bytes-payload call has no JSON object, so its failure is reported as the wrong payload
      // kind rather than as a missing key.
      call.reject(call.is_bytes() ? "command " + name + " expected a value for key " + key +
                                        " but the IPC call used a bytes payload"
                                  : rid.error());
      return;
    }
    if (name == resources_close) {
      if (app.resources.close(*rid)) {
        call.resolve("null");
      } else {
        call.reject("resource id " + std::to_string(*rid) + " not found");
      }
      return;
    }
    // An id that names no image is refused before the clipboard plugin's presence is checked.
    auto image = app.resources.image(*rid);
    if (!image) {
      call.reject("resource id " + std::to_string(*rid) + " is not an image");
      return;
    }
    if (!app.has_plugin(PluginKind::Clipboard)) {
      call.reject("Command " + name + " not found: the clipboard plugin is not registered");
      return;
    }
    // The clipboard belongs to the UI thread; the reply goes out from there.
    auto shared_call = std::make_shared<CommandCall>(std::move(call));
    // The moved-from call is not used again; the lambda answers through shared_call when run_on_ui
    // runs it later on the UI thread.
    ClipboardPlugin* clipboard = app.clipboard.get();
    runtime::run_on_ui([shared_call, image, clipboard] {
      if (auto ok = clipboard->write_image(*image); ok) {
        shared_call->resolve("null");
      } else {
        shared_call->reject(ok.error());
      }
    });
    return;
  }
  // Reached by a name the permission list grants but that none of the branches above handles.
  call.reject("Command " + name + " is granted but not implemented by this host");
}

}  // namespace fw
