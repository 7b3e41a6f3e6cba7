// The backend child's token: random for each record, fixed by the host's
// environment for tests, and never the bridge's key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "backend/backend_state.hpp"
#include "backend/backend_token.hpp"
#include "framework/bridge_key.hpp"

namespace vardelle {
namespace {

// Accepts exactly 32 lower-case hex digits, the form expected of a generated token; upper case or
// any other length fails.
bool is_hex_token(const std::string& token) {
  return token.size() == 32 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Unsets the variable so the first two records draw generated tokens. Then each case's value
// decides whether the record keeps it as given or falls back to a generated one.
TEST(BackendToken, IsNewForEachRecordUnlessTheEnvironmentGivesAUsableOne) {
  ::unsetenv("VARDELLE_BACKEND_TOKEN");
  const auto first = make_backend_state();
  const auto second = make_backend_state();
  EXPECT_TRUE(is_hex_token(first->token)) << first->token;
  EXPECT_NE(first->token, second->token);

  struct Case {
    std::string value;
    bool used;
  };
  // An accepted value is longer than 15 characters and at most 128: 25 and 128 are kept, 15 and
  // 129 fall back. Line breaks, a space or an empty value also fall back.
  const std::vector<Case> cases = {
      {"e2eBackendToken0123456789", true},
      {std::string(128, 't'), true},
      {std::string(15, 't'), false},
      {std::string(129, 't'), false},
      {"abcdefghijklmnop\r\nX-Other: 1", false},  // would add a header of its own
      {"abcdefgh ijklmnop", false},
      {"", false},
  };
  for (const auto& c : cases) {
    ::setenv("VARDELLE_BACKEND_TOKEN", c.value.c_str(), 1);
    const std::string token = make_backend_state()->token;
    if (c.used) {
      EXPECT_EQ(token, c.value);
    } else {
      EXPECT_TRUE(is_hex_token(token)) << c.value << " gave " << token;
    }
  }
  ::unsetenv("VARDELLE_BACKEND_TOKEN");
}

// Each variable is set alone, and the other generator must not return its value. Each is unset
// afterwards so later tests start clean.
TEST(BackendToken, IsNotFixedByTheBridgeKeyNorTheOtherWayRound) {
  ::setenv("VARDELLE_BRIDGE_KEY", "bridgeKey0123456789", 1);
  EXPECT_NE(make_backend_token(), "bridgeKey0123456789");
  ::unsetenv("VARDELLE_BRIDGE_KEY");
  ::setenv("VARDELLE_BACKEND_TOKEN", "backendToken0123456789", 1);
  EXPECT_NE(fw::make_bridge_key(), "backendToken0123456789");
  ::unsetenv("VARDELLE_BACKEND_TOKEN");
}

}  // namespace
}  // namespace vardelle
