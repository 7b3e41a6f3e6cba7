// The framework's own "plugin:<module>|<command>" commands: the page's
// permission gate and the commands this host implements.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/clipboard.hpp"
#include "framework/command_call.hpp"

namespace fw {

enum class PluginGate { Granted, Refused };

// Whether the page's permission list grants the command ("plugin:m|c").
PluginGate check_plugin_permission(const std::vector<std::string>& permissions, std::string_view command);

// The image of a "plugin:image|new" call, checked before any pixel is read:
// JSON {"rgba": [..bytes..], "width": w, "height": h}, or raw bytes holding the
// width and height as two little-endian u32 followed by the RGBA pixels.
std::expected<RgbaImage, std::string> read_new_image(const nlohmann::json* args,
                                                     std::span<const unsigned char> bytes);

struct Application;
// Answers a "plugin:" call: refused, not implemented, or run.
void run_plugin_command(Application& app, CommandCall& call);

}  // namespace fw
