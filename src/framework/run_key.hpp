// A secret made anew for each run of the program, for a peer that must prove
// it was given it (the bridge's client script, the backend child and its page).
#pragma once

#include <string>

namespace fw {

// 32 random hexadecimal digits from the system's randomness; the value of the
// environment variable `fixed_variable` instead when it holds 16 to 128 ASCII
// letters and digits (tests that must know the secret set it).
std::string make_run_key(const char* fixed_variable);

}  // namespace fw
