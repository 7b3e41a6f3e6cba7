// The text of an operating-system error, as the log and the page show it:
// the system's message, then " (os error <code>)". The code is the system's
// own number: an errno on Linux, a Win32 error code on Windows.
#pragma once

#include <string>
#include <system_error>

namespace vardelle {

std::string os_error_text(int os_code);

// An error the standard library reported: a system code as above, or (on
// Windows, where the C runtime's calls report them) an errno in the generic
// category, shown with the C runtime's message.
std::string os_error_text(const std::error_code& error);

}  // namespace vardelle
