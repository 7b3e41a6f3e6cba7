// The application builder's registrations, which every platform shares;
// `Builder::build` and the event loop are the platform's (platform.hpp).
#include "framework/builder.hpp"

#include <cstdio>
#include <cstdlib>

#include "framework/application.hpp"

namespace fw {

// The message is flushed before the dialog, which may block until the user closes it. The second
// flush is needed because _Exit ends the process without flushing stdio buffers or running
// destructors.
void fatal_exit(const std::string& message, const std::string& user_text) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  show_start_failure(user_text, message);
  std::fflush(nullptr);
  std::_Exit(101);
}

std::optional<std::string> EventLoop::unclaimed_reason() const { return app_->unclaimed_reason; }

Builder::Builder() : app_(std::make_shared<Application>()) {}
Builder::~Builder() = default;

void Builder::manage_raw(std::type_index type, std::shared_ptr<void> value) {
  app_->state.put(type, std::move(value));
}

// A kind already added is not added again, so the list holds each kind once, in the order of its
// first registration.
Builder& Builder::plugin(PluginKind kind) {
  if (!app_->has_plugin(kind)) app_->plugins.push_back(kind);
  return *this;
}

// Each call replaces the hook set before, and invoke_handler does the same for the handler.
// page_resources instead keeps every prefix, in the order given.
Builder& Builder::setup(SetupHook hook) {
  app_->setup = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  app_->handler = std::move(handler);
  return *this;
}

Builder& Builder::page_resources(std::string prefix, PageResourceHandler handler) {
  app_->page_resources.emplace_back(std::move(prefix), std::move(handler));
  return *this;
}

}  // namespace fw
