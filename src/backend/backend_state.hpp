// BackendState: the backend supervisor's shared state (one per process,
// registered as managed state at start-up).
#pragma once

namespace vardelle {

struct BackendState;

}  // namespace vardelle
