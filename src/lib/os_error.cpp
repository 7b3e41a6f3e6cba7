#include "lib/os_error.hpp"

#include <cstring>

namespace vardelle {

std::string os_error_text(int os_code) {
  char buffer[256];
  const char* message = ::strerror_r(os_code, buffer, sizeof buffer);  // GNU: returns the text
  return std::string(message) + " (os error " + std::to_string(os_code) + ")";
}

}  // namespace vardelle
