/*
 * Formats OS errors as the system's message plus " (os error N)". Codes from a category other than
 * the system one use the `error_code`'s own message.
 */
#include "lib/os_error.hpp"

#include "framework/files.hpp"

namespace vardelle {

std::string os_error_text(int os_code) {
  return fw::system_error_text(os_code) + " (os error " + std::to_string(os_code) + ")";
}

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category()) return os_error_text(error.value());
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace vardelle
