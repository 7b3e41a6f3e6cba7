// The text of an operating-system error number, as the log and the page show
// it: the system's message, then " (os error <code>)".
#pragma once

#include <string>

namespace vardelle {

std::string os_error_text(int os_code);

}  // namespace vardelle
