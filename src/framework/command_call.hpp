// One call of a native command from the page: its name, its arguments (a JSON
// object, or raw bytes), the handle of the calling application and the reply
// channel, which takes exactly one reply.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/shell_handle.hpp"

namespace fw {

class CommandCall {
 public:
  // The reply sink: ok carries the JSON text of the result, err the error
  // string itself (the page's promise rejects with exactly that string).
  struct Reply {
    std::function<void(std::string json_text)> ok;
    std::function<void(std::string message)> err;
  };

  CommandCall(std::string name, nlohmann::json args, ShellHandle handle, Reply reply);
  CommandCall(std::string name, std::vector<unsigned char> bytes, ShellHandle handle, Reply reply);
  CommandCall(CommandCall&&) noexcept = default;
  CommandCall& operator=(CommandCall&&) noexcept = default;
  ~CommandCall();

  const std::string& name() const { return name_; }
  const ShellHandle& handle() const { return handle_; }
  // The argument object; null when the call carried raw bytes.
  const nlohmann::json* args() const { return is_bytes_ ? nullptr : &args_; }
  // The same object, for a handler that moves a large value out of it.
  nlohmann::json* mutable_args() { return is_bytes_ ? nullptr : &args_; }
  bool is_bytes() const { return is_bytes_; }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

  void resolve(std::string json_text);
  void reject(std::string message);
  bool replied() const { return !reply_; }

 private:
  std::string name_;
  nlohmann::json args_;
  std::vector<unsigned char> bytes_;
  bool is_bytes_ = false;
  ShellHandle handle_;
  std::unique_ptr<Reply> reply_;
};

// The refusal of a call whose arguments could not be read: "could not read the
// arguments of command <name>: <why>". The bridge's body reader and the
// commands' own readers of a bytes payload refuse with it.
std::string arguments_unreadable(std::string_view name, std::string_view why);

// The handler of the system's own commands: true when it took the call.
// Unknown names are answered by the framework with "Command <name> not found".
using CommandHandler = std::function<bool(CommandCall& call)>;

}  // namespace fw
