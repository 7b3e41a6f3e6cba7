// The run events the event loop reports to the run-event hook.
#pragma once

#include <optional>
#include <string>

namespace fw {

enum class RunEventKind { Ready, ExitRequested, Exit, WindowEvent, WebviewEvent, Resumed, MainEventsCleared };

struct RunEvent {
  RunEventKind kind;
  std::optional<int> exit_code;  // for ExitRequested
  std::string label;             // window or web-view label
};

}  // namespace fw
