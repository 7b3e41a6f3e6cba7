// Temporary dispatcher until the command table lands: knows no name.
#include "lib/commands.hpp"

namespace vardelle {
bool dispatch_command(fw::CommandCall&) { return false; }
}  // namespace vardelle
