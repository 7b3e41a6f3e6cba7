// The backend child process: a GSubprocess with three pipes. The record keeps
// the input pipe open (never written) while it holds the child; the output
// and error pipes go to the reader threads right after the start.
#pragma once

#include <gio/gio.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend_error.hpp"

namespace vardelle {

// An owned GObject reference.
template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  explicit GObjectRef(T* adopted) : object_(adopted) {}
  static GObjectRef borrow(T* object) { return GObjectRef(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_) g_object_unref(object_);
    object_ = nullptr;
  }

 private:
  T* object_ = nullptr;
};

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path working_directory;
  std::vector<std::pair<std::string, std::string>> environment;  // set over the host's own
};

class BackendChild {
 public:
  // Starts the child. The fork happens on one long-lived thread so that the
  // child's parent-death signal (SIGKILL) fires only when the host ends.
  static std::expected<std::unique_ptr<BackendChild>, BackendError> start(const ChildSpec& spec);

  explicit BackendChild(GObjectRef<GSubprocess> process);
  // Closes every pipe end still held and drops the process handle.
  ~BackendChild();

  // The exit code when the child has ended, nothing while it runs. A child
  // ended by a signal counts as 128 + the signal's number.
  std::optional<unsigned> exit_code_if_ended() const;
  void terminate();  // SIGKILL; failures are ignored
  void close_input();
  void wait();  // without a time limit
  GObjectRef<GInputStream> take_output() { return std::move(output_); }
  GObjectRef<GInputStream> take_error() { return std::move(error_); }
  bool holds_input() const { return static_cast<bool>(input_); }

 private:
  GObjectRef<GSubprocess> process_;
  GObjectRef<GOutputStream> input_;
  GObjectRef<GInputStream> output_;
  GObjectRef<GInputStream> error_;
};

}  // namespace vardelle
