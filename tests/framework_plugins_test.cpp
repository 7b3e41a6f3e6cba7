// The page's permission gate, the image size check and the reading of
// "plugin:image|new" calls, and the reply rule of a command call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/description.hpp"
#include "framework/clipboard.hpp"
#include "framework/command_call.hpp"
#include "framework/plugins.hpp"

namespace {

std::string upper_case(std::string text) {
  // Each char is cast to unsigned char first, since std::toupper on a negative char value is
  // undefined.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(PermissionGate, GrantsExactlyTheListedCommands) {
  const auto permissions = vardelle::page_permissions();
  struct Case {
    const char* command;
    fw::PluginGate gate;
  };
  // Beside the exact grants, the refused rows cover other commands of granted modules and
  // malformed forms: a trailing blank, a capital I, an empty command, a bare prefix and no prefix.
  // So matching is exact and case-sensitive.
  const std::vector<Case> cases = {
      {"plugin:image|new", fw::PluginGate::Granted},
      {"plugin:clipboard-manager|write_image", fw::PluginGate::Granted},
      {"plugin:resources|close", fw::PluginGate::Granted},
      {"plugin:window|internal_toggle_maximize", fw::PluginGate::Granted},
      {"plugin:webview|internal_toggle_devtools", fw::PluginGate::Granted},
      {"plugin:window|set_title", fw::PluginGate::Refused},
      {"plugin:window|close", fw::PluginGate::Refused},
      {"plugin:window|set_size", fw::PluginGate::Refused},
      {"plugin:clipboard-manager|read_text", fw::PluginGate::Refused},
      {"plugin:clipboard-manager|write_text", fw::PluginGate::Refused},
      {"plugin:dialog|open", fw::PluginGate::Refused},
      {"plugin:fs|read_file", fw::PluginGate::Refused},
      {"plugin:opener|open_url", fw::PluginGate::Refused},
      {"plugin:image|new ", fw::PluginGate::Refused},
      {"plugin:Image|new", fw::PluginGate::Refused},
      {"plugin:image|", fw::PluginGate::Refused},
      {"plugin:", fw::PluginGate::Refused},
      {"get_all_tasks", fw::PluginGate::Refused},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fw::check_plugin_permission(permissions, c.command), c.gate) << c.command;
}

TEST(PermissionGate, GrantsEveryEntryOfTheTableAndRefusesItsNearMisses) {
  const auto permissions = vardelle::page_permissions();
  std::vector<std::string> from_table;
  for (const auto& group : vardelle::page_permission_table()) {
    for (const auto command : group.commands) {
      from_table.push_back("plugin:" + std::string(group.module) + "|" + std::string(command));
    }
  }
  // The granted list must equal the table flattened in order as "plugin:<module>|<command>", so
  // the two cannot drift apart.
  EXPECT_EQ(permissions, from_table);

  struct NearMiss {
    const char* name;
    // The near-miss lambdas capture nothing, so each converts to this plain function pointer.
    std::string (*apply)(const std::string& module, const std::string& command);
  };
  const std::vector<NearMiss> near_misses = {
      {"module in upper case",
       [](const std::string& m, const std::string& c) { return "plugin:" + upper_case(m) + "|" + c; }},
      {"command in upper case",
       [](const std::string& m, const std::string& c) { return "plugin:" + m + "|" + upper_case(c); }},
      {"trailing blank",
       [](const std::string& m, const std::string& c) { return "plugin:" + m + "|" + c + " "; }},
      {"blank after the bar",
       [](const std::string& m, const std::string& c) { return "plugin:" + m + "| " + c; }},
      {"no plugin prefix", [](const std::string& m, const std::string& c) { return m + "|" + c; }},
      {"colon for the bar",
       [](const std::string& m, const std::string& c) { return "plugin:" + m + ":" + c; }},
      {"the command alone", [](const std::string&, const std::string& c) { return c; }},
      {"the module alone", [](const std::string& m, const std::string&) { return "plugin:" + m + "|"; }},
  };
  // Each table entry must be granted in its exact form, and each of the eight near misses built
  // from it must be refused.
  for (const auto& group : vardelle::page_permission_table()) {
    for (const auto command : group.commands) {
      const std::string module(group.module), name(command);
      EXPECT_EQ(fw::check_plugin_permission(permissions, "plugin:" + module + "|" + name),
                fw::PluginGate::Granted)
          << module << "|" << name;
      for (const auto& miss : near_misses) {
        const std::string probe = miss.apply(module, name);
        EXPECT_EQ(fw::check_plugin_permission(permissions, probe), fw::PluginGate::Refused)
            << miss.name << ": " << probe;
      }
    }
  }
}

TEST(ValidateRgba, ChecksTheSizeAgainstTheBuffer) {
  struct Case {
    const char* name;
    std::uint64_t width, height, len;
    const char* error;  // empty: accepted
  };
  // 3 x 2 x 4 = 24 is exact, and one byte short or over is refused. 2^31 x 2^31 x 4 = 2^64 wraps
  // to 0 and would match a zero-length buffer, so it must be refused as too large. 40000 x 1 with
  // its exact 160000 bytes is still refused, so one side alone can be too long.
  const std::vector<Case> cases = {
      {"exact", 3, 2, 24, ""},
      {"one pixel", 1, 1, 4, ""},
      {"short buffer", 2, 2, 15, "image buffer holds 15 bytes but 2 x 2 RGBA pixels need 16"},
      {"long buffer", 2, 2, 17, "image buffer holds 17 bytes but 2 x 2 RGBA pixels need 16"},
      {"zero width", 0, 5, 0, "image size 0 x 5 is empty"},
      {"zero height", 5, 0, 0, "image size 5 x 0 is empty"},
      {"overflowing product", 4294967295ULL, 4294967295ULL, 4,
       "image size 4294967295 x 4294967295 is too large"},
      {"wrapping to the buffer", 1ULL << 31, 1ULL << 31, 0,
       "image size 2147483648 x 2147483648 is too large"},
      {"side too long", 40000, 1, 160000, "image size 40000 x 1 is too large"},
  };
  for (const auto& c : cases) {
    auto result = fw::validate_rgba(c.width, c.height, c.len);
    if (*c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
  }
}

TEST(ReadNewImage, JsonAndBytesForms) {
  // Width 1 by height 2 needs 1 x 2 x 4 = 8 bytes, the length of the rgba array.
  const nlohmann::json args = {{"width", 1}, {"height", 2}, {"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}};
  auto json_image = fw::read_new_image(&args, {});
  ASSERT_TRUE(json_image) << json_image.error();
  EXPECT_EQ(json_image->width, 1u);
  EXPECT_EQ(json_image->height, 2u);
  EXPECT_EQ(json_image->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  // The byte form begins with width and height as little-endian 32-bit values (2 and 1), then 2 x
  // 1 x 4 = 8 pixel bytes.
  const std::vector<unsigned char> bytes = {2, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9, 8, 8, 8, 8};
  auto bytes_image = fw::read_new_image(nullptr, bytes);
  ASSERT_TRUE(bytes_image) << bytes_image.error();
  EXPECT_EQ(bytes_image->width, 2u);
  EXPECT_EQ(bytes_image->height, 1u);
  EXPECT_EQ(bytes_image->rgba.size(), 8u);

  struct Case {
    const char* name;
    nlohmann::json args;
    const char* error_part;
  };
  // Each error is matched by a substring, so only the key phrase is fixed.
  const std::vector<Case> cases = {
      {"missing width", {{"height", 1}, {"rgba", {1, 2, 3, 4}}}, "missing required key width"},
      {"negative width", {{"width", -1}, {"height", 1}, {"rgba", {1, 2, 3, 4}}}, "invalid args `width`"},
      {"fractional height", {{"width", 1}, {"height", 1.5}, {"rgba", {1, 2, 3, 4}}}, "invalid args `height`"},
      {"rgba not an array", {{"width", 1}, {"height", 1}, {"rgba", "abcd"}}, "expected an array of bytes"},
      {"rgba value above 255",
       {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 300}}},
       "expected an array of bytes"},
      {"rgba too short", {{"width", 2}, {"height", 2}, {"rgba", {1, 2, 3, 4}}}, "holds 4 bytes"},
      {"missing rgba", {{"width", 1}, {"height", 1}}, "missing required key rgba"},
  };
  for (const auto& c : cases) {
    auto result = fw::read_new_image(&c.args, {});
    ASSERT_FALSE(result) << c.name;
    EXPECT_NE(result.error().find(c.error_part), std::string::npos) << c.name << ": " << result.error();
  }
  // The header claims 65536 x 65536, which needs 2^34 bytes; the size is refused as too large, not
  // compared against the 4 pixel bytes given.
  const std::vector<unsigned char> lying = {0, 0, 1, 0, 0, 0, 1, 0, 1, 2, 3, 4};  // 65536 x 65536 claimed
  auto refused = fw::read_new_image(nullptr, lying);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "image size 65536 x 65536 is too large");
  // Three bytes are too few to hold even the width.
  EXPECT_FALSE(fw::read_new_image(nullptr, std::vector<unsigned char>{1, 0, 0}));
}

TEST(CommandCall, TakesOneReplyAndRejectsWhenDroppedUnanswered) {
  std::vector<std::string> seen;
  // Each call returns a fresh Reply whose two callbacks record into seen, so seen shows every
  // reply in order.
  auto reply = [&seen] {
    return fw::CommandCall::Reply{[&seen](std::string v) { seen.push_back("ok " + v); },
                                  [&seen](std::string e) { seen.push_back("err " + e); }};
  };
  {
    fw::CommandCall call("a", nlohmann::json::object(), {}, reply());
    EXPECT_FALSE(call.replied());
    // Only the first reply counts: the later reject and resolve add nothing to seen.
    call.resolve("1");
    call.reject("late");
    call.resolve("2");
    EXPECT_TRUE(call.replied());
  }
  { fw::CommandCall dropped("b", nlohmann::json::object(), {}, reply()); }
  {
    // A byte payload gives a null args() and is_bytes(). After the move, only the moved-to call
    // replies, and the moved-from one adds nothing on destruction.
    fw::CommandCall bytes("c", std::vector<unsigned char>{1}, {}, reply());
    EXPECT_EQ(bytes.args(), nullptr);
    EXPECT_TRUE(bytes.is_bytes());
    fw::CommandCall moved = std::move(bytes);
    moved.reject("no");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ok 1", "err command b ended without a reply", "err no"}));
}

}  // namespace
