// Stand-ins for the platform pieces that only a WebView2 platform folder
// would give (it cannot be built here): the command table links against
// them, and no test of this program calls them. A child cannot start, the
// loopback GET fails, no picture is scaled, and runtime tasks run on threads of their own.
#include <thread>

#include "framework/child_process.hpp"
#include "framework/image_scale.hpp"
#include "framework/loopback_http.hpp"
#include "framework/runtime.hpp"

namespace fw {

struct ChildPipe::Stream {};
struct ChildProcess::Process {};

ChildPipe::ChildPipe() = default;
ChildPipe::~ChildPipe() = default;
ChildPipe::ChildPipe(ChildPipe&&) noexcept = default;
ChildPipe& ChildPipe::operator=(ChildPipe&&) noexcept = default;
std::optional<std::size_t> ChildPipe::read(std::span<char>) { return std::nullopt; }
void ChildPipe::close() { stream_.reset(); }

std::expected<std::unique_ptr<ChildProcess>, ChildStartError> ChildProcess::start(const ChildLaunch&) {
  return std::unexpected(ChildStartError{0, "no child processes in the Windows test program"});
}
ChildProcess::~ChildProcess() = default;
std::optional<unsigned> ChildProcess::exit_code_if_ended() const { return 0u; }
void ChildProcess::terminate() {}
void ChildProcess::close_input() {}
void ChildProcess::wait() {}
bool ChildProcess::holds_input() const { return false; }

std::expected<HttpReply, std::string> loopback_get(std::uint16_t, std::string_view, std::size_t,
                                                   std::chrono::seconds, const std::vector<HttpHeader>&) {
  return std::unexpected(std::string("no loopback HTTP in the Windows test program"));
}

std::expected<ScaledImage, ScaleError> scale_image_file(const std::string&, int, int) {
  return std::unexpected(
      ScaleError{ScaleError::Kind::Unreadable, "no image library in the Windows test program"});
}

namespace runtime {
void spawn(std::function<void()> task) { std::thread(std::move(task)).detach(); }
void spawn_blocking(std::function<void()> job) { std::thread(std::move(job)).detach(); }
}  // namespace runtime

}  // namespace fw
