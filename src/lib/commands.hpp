// The native command table and its dispatcher.
#pragma once

#include "framework/command_call.hpp"

namespace vardelle {

// Handles one call of the page: true when the name is one of the table's
// (the call has then been answered or handed to a task), false otherwise.
bool dispatch_command(fw::CommandCall& call);

}  // namespace vardelle
