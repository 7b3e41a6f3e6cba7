// Running the application: start-up, the setup hook and the run-event hook.
#pragma once

#include <expected>
#include <string>

#include "framework/run_event.hpp"
#include "framework/shell_handle.hpp"

namespace vardelle {

// Builds the application and runs its event loop; ends the process.
[[noreturn]] void run();

// The setup hook: starts the detached backend warm-up thread.
std::expected<void, std::string> setup_app(fw::ShellHandle& handle);

// The run-event hook: stops the backend on exit requested and on exit.
void on_run_event(const fw::ShellHandle& handle, const fw::RunEvent& event);

}  // namespace vardelle
