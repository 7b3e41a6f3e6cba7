// A child process with three pipes. The host keeps the input pipe open (it
// never writes to it) while it holds the child; the output and error pipes are
// taken out, each by one reader. The child gets the parent-death signal
// SIGKILL, so it never outlives the host, even when the host ends without its
// exit events.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace fw {

struct ChildLaunch {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path working_directory;
  std::vector<std::pair<std::string, std::string>> environment;  // set over the host's own
};

// Why a child could not be started: the system's error number when there is
// one, else the platform's own message.
struct ChildStartError {
  int os_code = 0;
  std::string message;
};

// The read end of one of a child's output pipes. close() closes it; dropping
// it only lets go of it (the pipe stays open while its ChildProcess lives).
class ChildPipe {
 public:
  ChildPipe();
  ~ChildPipe();
  ChildPipe(ChildPipe&&) noexcept;
  ChildPipe& operator=(ChildPipe&&) noexcept;

  explicit operator bool() const { return static_cast<bool>(stream_); }
  // Blocks for the next bytes: their count, 0 at end of stream, nothing on a
  // read error.
  std::optional<std::size_t> read(std::span<char> into);
  void close();

  struct Stream;  // the platform's stream

 private:
  friend class ChildProcess;
  explicit ChildPipe(std::unique_ptr<Stream> stream);
  std::unique_ptr<Stream> stream_;
};

class ChildProcess {
 public:
  // Starts the child. The fork happens on one long-lived thread, because the
  // parent-death signal fires when the thread that forked ends, not the process.
  static std::expected<std::unique_ptr<ChildProcess>, ChildStartError> start(const ChildLaunch& launch);

  // Closes the input pipe and the output pipes not taken out, and drops the
  // process handle; the child itself is left running.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit code when the child has ended, nothing while it runs. A child
  // ended by a signal counts as 128 + the signal's number.
  std::optional<unsigned> exit_code_if_ended() const;
  void terminate();  // SIGKILL; failures are ignored
  void close_input();
  void wait();  // without a time limit
  ChildPipe take_output() { return std::move(output_); }
  ChildPipe take_error() { return std::move(error_); }
  bool holds_input() const;

  struct Process;  // the platform's process handle and input pipe

 private:
  explicit ChildProcess(std::unique_ptr<Process> process);
  std::unique_ptr<Process> process_;
  ChildPipe output_;
  ChildPipe error_;
};

}  // namespace fw
