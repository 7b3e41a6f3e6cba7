// BackendState: the backend supervisor's shared state (one per process,
// registered as managed state at start-up). One lock guards the child, the
// announced URL and the starting flag; `url_changed` wakes the callers that
// wait for an announcement. The run's token is fixed at creation.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace fw {
class ChildProcess;  // framework/child_process.hpp
}  // namespace fw

namespace vardelle {

struct BackendState {
  BackendState();
  // Terminates a child still held (unless the lock is broken), then closes
  // everything the record holds.
  ~BackendState();
  BackendState(const BackendState&) = delete;
  BackendState& operator=(const BackendState&) = delete;

  std::mutex lock;
  // Set, under `lock`, when a holder failed while holding it; never cleared.
  bool broken = false;
  std::unique_ptr<fw::ChildProcess> child;
  std::optional<std::string> base_url;
  bool starting = false;
  std::condition_variable url_changed;
  // The secret of this run that the child requires of every request
  // (backend_token.hpp); set before the record is shared and never changed,
  // so it is read without the lock.
  std::string token;
};

// A fresh record: no child, no URL, not starting, a new token.
std::shared_ptr<BackendState> make_backend_state();

// Holds `lock` for a scope. When the scope is left by an exception, the lock
// is marked broken before it is released.
class BackendLock {
 public:
  explicit BackendLock(BackendState& state);
  ~BackendLock();
  BackendLock(const BackendLock&) = delete;
  BackendLock& operator=(const BackendLock&) = delete;

  bool broken() const { return state_.broken; }
  std::unique_lock<std::mutex>& guard() { return guard_; }

 private:
  BackendState& state_;
  std::unique_lock<std::mutex> guard_;
  int exceptions_at_entry_;
};

// Terminates and waits for a held child; does nothing when the lock is broken.
void release_backend_child(BackendState& state);

}  // namespace vardelle
