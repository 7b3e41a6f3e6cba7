// The key the host reads bridge request bodies for, and its place in the
// client script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/bridge_key.hpp"

namespace fw {
// The client script (host.hpp, which needs the GTK headers).
extern const std::string_view bridge_page_script;
}  // namespace fw

namespace {

bool is_hex_key(const std::string& key) {
  return key.size() == 32 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(BridgeKey, IsRandomUnlessTheEnvironmentGivesAUsableOne) {
  ::unsetenv("VARDELLE_BRIDGE_KEY");
  const std::string first = fw::make_bridge_key();
  const std::string second = fw::make_bridge_key();
  EXPECT_TRUE(is_hex_key(first)) << first;
  EXPECT_NE(first, second);

  struct Case {
    std::string value;
    bool used;
  };
  const std::vector<Case> cases = {
      {"0123456789abcdefXYZ", true},
      {std::string(128, 'k'), true},
      {std::string(15, 'k'), false},
      {std::string(129, 'k'), false},
      {"abcdefghijklmnop'+alert(1)+'", false},  // would break out of the script's string
      {"abcdefgh ijklmnop", false},
      {"", false},
  };
  for (const auto& c : cases) {
    ::setenv("VARDELLE_BRIDGE_KEY", c.value.c_str(), 1);
    const std::string key = fw::make_bridge_key();
    if (c.used) {
      EXPECT_EQ(key, c.value);
    } else {
      EXPECT_TRUE(is_hex_key(key)) << c.value << " gave " << key;
    }
  }
  ::unsetenv("VARDELLE_BRIDGE_KEY");
}

TEST(BridgeKey, TakesThePlaceOfThePlaceholderInTheClientScript) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  const std::string script = fw::with_bridge_key(fw::bridge_page_script, key);
  EXPECT_EQ(script.find(fw::bridge_key_placeholder), std::string::npos);
  EXPECT_NE(script.find("const key = '" + key + "';"), std::string::npos);
  EXPECT_EQ(fw::with_bridge_key("a @VARDELLE_BRIDGE_KEY@ b @VARDELLE_BRIDGE_KEY@", "K"), "a K b K");
}

}  // namespace
