/*
 * Holds one page call and makes sure it is answered exactly once. The reply sink sits behind a
 * pointer that resolve, reject and the destructor each empty as they use it. A call never answered
 * is rejected when it is destroyed.
 */
#include "framework/command_call.hpp"

namespace fw {

CommandCall::CommandCall(std::string name, nlohmann::json args, ShellHandle handle, Reply reply)
    : name_(std::move(name)),
      args_(std::move(args)),
      handle_(std::move(handle)),
      reply_(std::make_unique<Reply>(std::move(reply))) {}

CommandCall::CommandCall(std::string name, std::vector<unsigned char> bytes, ShellHandle handle, Reply reply)
    : name_(std::move(name)),
      bytes_(std::move(bytes)),
      is_bytes_(true),
      handle_(std::move(handle)),
      reply_(std::make_unique<Reply>(std::move(reply))) {}

// A call must settle the page's promise: one dropped unanswered is rejected.
CommandCall::~CommandCall() {
  if (reply_) reject("command " + name_ + " ended without a reply");
}

void CommandCall::resolve(std::string json_text) {
  // Moving the pointer out empties reply_ before the sink runs. A second resolve or reject then
  // does nothing, replied() turns true, and the destructor no longer rejects.
  if (auto reply = std::move(reply_)) reply->ok(std::move(json_text));
}

void CommandCall::reject(std::string message) {
  if (auto reply = std::move(reply_)) reply->err(std::move(message));
}

// For example, name "save" and why "bad size" give "could not read the arguments of command save:
// bad size".
std::string arguments_unreadable(std::string_view name, std::string_view why) {
  std::string text = "could not read the arguments of command ";
  text += name;
  text += ": ";
  text += why;
  return text;
}

}  // namespace fw
