// A small test runner for the Windows test program (GoogleTest is not built
// for MinGW-w64 here): TEST_CASE registers a body, CHECK and CHECK_EQ record a
// failed expectation and go on, REQUIRE ends the case. main() runs every case
// and ends with the line "N passed, N failed".
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace check {

// One registered test: its printed name and the body that main() calls.
struct Case {
  const char* name;
  void (*body)();
};

// A function-local static is built on first use, so Registrar objects in any file can add to it
// during static initialization.
inline std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}

// main() resets this before each case and fail() increments it; a case passes only if it stays
// zero.
inline int& failures_in_case() {
  static int count = 0;
  return count;
}

// TEST_CASE defines one of these per case, so cases run in the order they are registered.
struct Registrar {
  Registrar(const char* name, void (*body)()) { cases().push_back({name, body}); }
};

// Thrown by REQUIRE and caught by main(), which then moves on to the next case.
struct Abort {};

inline void fail(const char* file, int line, const std::string& what) {
  ++failures_in_case();
  std::printf("    %s:%d: %s\n", file, line, what.c_str());
}

template <class T>
std::string shown(const T& value) {
  // Values that can be streamed are printed and cut to 200 characters with the full length added;
  // other values show as "(a value)".
  if constexpr (requires(std::ostream & out) { out << value; }) {
    std::ostringstream out;
    out << value;
    std::string text = out.str();
    return text.size() > 200 ? text.substr(0, 200) + "... (" + std::to_string(text.size()) + " bytes)" : text;
  } else {
    return "(a value)";
  }
}

}  // namespace check

// The extra level lets arguments expand before ## pastes them.
#define CHECK_CONCAT2(a, b) a##b
#define CHECK_CONCAT(a, b) CHECK_CONCAT2(a, b)
// Declares the body, registers it through a static Registrar, then repeats the declaration so the
// braces after the macro become the body.
#define TEST_CASE(name)                                                                           \
  static void CHECK_CONCAT(case_, name)();                                                        \
  static const check::Registrar CHECK_CONCAT(registrar_, name){#name, CHECK_CONCAT(case_, name)}; \
  static void CHECK_CONCAT(case_, name)()

#define CHECK(condition) ((condition) ? void() : check::fail(__FILE__, __LINE__, "expected " #condition))
// Each operand is evaluated once into a copy, so the values printed are the ones compared.
#define CHECK_EQ(actual, wanted)                                                               \
  do {                                                                                         \
    const auto check_actual = (actual);                                                        \
    const auto check_wanted = (wanted);                                                        \
    if (!(check_actual == check_wanted))                                                       \
      check::fail(__FILE__, __LINE__,                                                          \
                  #actual " == " #wanted ": got " + check::shown(check_actual) + ", wanted " + \
                      check::shown(check_wanted));                                             \
  } while (false)
// Like CHECK, but it throws Abort so the rest of the case is skipped.
#define REQUIRE(condition)                                     \
  do {                                                         \
    if (!(condition)) {                                        \
      check::fail(__FILE__, __LINE__, "required " #condition); \
      throw check::Abort{};                                    \
    }                                                          \
  } while (false)
