/*
 * Creates the shared record with its token, and provides the lock wrapper that marks the record
 * broken when a holder leaves by an exception.
 */
#include "backend/backend_state.hpp"

#include <exception>

#include "backend/backend_token.hpp"
#include "framework/child_process.hpp"

namespace vardelle {

BackendState::BackendState() = default;

BackendState::~BackendState() {
  release_backend_child(*this);
  child.reset();  // closes the handles and pipe ends still held
}

std::shared_ptr<BackendState> make_backend_state() {
  auto state = std::make_shared<BackendState>();
  state->token = make_backend_token();
  return state;
}

BackendLock::BackendLock(BackendState& state)
    : state_(state), guard_(state.lock), exceptions_at_entry_(std::uncaught_exceptions()) {}

BackendLock::~BackendLock() {
  // Comparing counts also works when a lock is taken during unwinding. Entered with 1 pending and
  // left with 2, the lock is marked broken; left with 1, it is not. An unlocked guard marks
  // nothing.
  if (guard_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) state_.broken = true;
}

void release_backend_child(BackendState& state) {
  BackendLock lock(state);
  if (lock.broken() || !state.child) return;
  state.child->terminate();
  state.child->close_input();
  state.child->wait();
}

}  // namespace vardelle
