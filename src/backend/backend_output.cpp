#include "backend/backend_output.hpp"

#include "lib/utf8_text.hpp"
#include "lib/log.hpp"

namespace vardelle {
namespace {

// Reads lines through a fixed buffer. A line ends at a line feed, which is
// removed together with a carriage return right before it.
class LineReader {
 public:
  explicit LineReader(GInputStream* stream) : stream_(stream), buffer_(kReaderBufferSize) {}

  // False at end of stream or on a read error.
  bool next(std::string& line) {
    line.clear();
    for (;;) {
      if (begin_ == end_ && !fill()) {
        if (failed_ || line.empty()) return false;
        return true;  // a last line without a line feed
      }
      const char* start = buffer_.data() + begin_;
      const char* stop = buffer_.data() + end_;
      const char* feed = static_cast<const char*>(memchr(start, '\n', static_cast<std::size_t>(stop - start)));
      if (!feed) {
        line.append(start, stop);
        begin_ = end_;
        continue;
      }
      line.append(start, feed);
      begin_ = static_cast<std::size_t>(feed + 1 - buffer_.data());
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
  }

 private:
  bool fill() {
    GError* error = nullptr;
    const gssize count = g_input_stream_read(stream_, buffer_.data(), buffer_.size(), nullptr, &error);
    if (count < 0) {
      g_error_free(error);
      failed_ = true;
      return false;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(count);
    return count > 0;
  }

  GInputStream* stream_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool failed_ = false;
};

}  // namespace

std::expected<std::string, BackendError> wait_for_backend_url(BackendState& state,
                                                              std::chrono::steady_clock::time_point call_start) {
  BackendLock lock(state);
  if (lock.broken()) return std::unexpected(BackendError::state_unavailable());
  const auto deadline = call_start + kBackendStartLimit;
  for (;;) {
    if (state.base_url) return *state.base_url;
    if (!state.starting) return std::string(kDefaultBackendUrl);
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(BackendError::start_timeout());
    state.url_changed.wait_until(lock.guard(), deadline);
    if (lock.broken()) return std::unexpected(BackendError::state_unavailable());
  }
}

std::expected<void, BackendError> set_backend_url(BackendState& state, std::string url) {
  BackendLock lock(state);
  if (lock.broken()) return std::unexpected(BackendError::state_unavailable());
  state.base_url = std::move(url);
  state.starting = false;
  state.url_changed.notify_all();
  return {};
}

void pump_backend_output(fw::ShellHandle app, std::weak_ptr<BackendState> state, GObjectRef<GInputStream> pipe,
                         std::string stream_name) {
  const std::string prefix = "backend_" + stream_name + " ";
  {
    LineReader reader(pipe.get());
    std::string line;
    while (reader.next(line) && is_valid_utf8(line)) {
      if (line.starts_with(kBackendUrlMarker)) {
        if (auto strong = state.lock()) {
          std::string url(trim_white_space(std::string_view(line).substr(kBackendUrlMarker.size())));
          (void)set_backend_url(*strong, std::move(url));
        }
      }
      write_log(app, prefix + line);
    }
  }
  g_input_stream_close(pipe.get(), nullptr, nullptr);
}

}  // namespace vardelle
