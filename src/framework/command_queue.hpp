// The one command thread: bridge calls run there one at a time, in the order
// their requests arrived, whatever order their bodies finish reading in. A
// body sent in parts is gathered here until its last part comes. At exit the
// queue stops: the command under way finishes, no further one starts.
//
// The request side (reserve, the parts, fill) is the UI thread's; fill may
// come from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "framework/command_call.hpp"
#include "framework/shell_handle.hpp"

namespace fw {

// One request that reached the command queue, its body read.
struct QueuedCall {
  std::string name;
  bool bytes = false;
  std::vector<std::vector<unsigned char>> head;  // the earlier parts of a body sent in parts
  std::vector<unsigned char> body;
  CommandCall::Reply reply;
};

// One part of a body sent in parts, as its header names it.
struct PartOf {
  std::string id;
  std::size_t index = 0;
  std::size_t count = 0;
};

// The header "<call id> <index> <count>" (an id of 1 to 64 bytes, 2 to 65536
// parts); nothing when it is malformed.
std::optional<PartOf> read_part_header(const char* value);

class CommandQueue {
 public:
  // Runs one call on the command thread (the plugin commands or the handler).
  using Runner = std::function<void(CommandCall& call)>;

  // Oldest calls beyond this many, whose last part has not come (the page went
  // away mid-call), are dropped.
  static constexpr std::size_t max_pending_calls = 8;

  CommandQueue(ShellHandle handle, Runner run);
  // Stops and waits for the command under way.
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // The arrival number of a new request.
  std::uint64_t reserve() { return next_reserved_++; }

  // Keeps an earlier part of a call; false when it does not fit the call's
  // other parts (the call is then dropped).
  bool keep_part(const PartOf& part, const std::string& name, bool bytes, std::vector<unsigned char> body);

  // The earlier parts of a call whose last part has come, in order; nothing
  // when one is missing or does not fit.
  std::optional<std::vector<std::vector<unsigned char>>> take_parts(const PartOf& part,
                                                                    const std::string& name, bool bytes);

  // A part failed to arrive whole; the call cannot complete.
  void drop_parts(const std::string& id) { pending_.erase(id); }

  // The request with this number is ready, or dropped (nothing).
  void fill(std::uint64_t seq, std::optional<QueuedCall> call);

  // Runs no further command once this returns.
  void stop();
  // Waits, at most the limit, for the command under way; false when it still runs.
  bool wait_idle(std::chrono::milliseconds limit);
  // At exit: stop, then let the command under way finish (a write is never
  // cut short by the end of the process).
  void close(std::chrono::milliseconds limit) {
    stop();
    (void)wait_idle(limit);
  }

 private:
  // The parts of one call received so far.
  struct PendingCall {
    std::string name;
    bool bytes = false;
    std::size_t count = 0;
    std::uint64_t started = 0;
    std::vector<std::optional<std::vector<unsigned char>>> parts;
  };

  void loop(std::stop_token stop);
  void run(QueuedCall item);

  ShellHandle handle_;
  Runner run_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable_any idle_;
  bool running_ = false;
  std::map<std::uint64_t, std::optional<QueuedCall>> ready_;
  std::uint64_t next_reserved_ = 0;             // request side only
  std::map<std::string, PendingCall> pending_;  // request side only
  std::uint64_t next_pending_ = 0;              // request side only
  std::uint64_t next_run_ = 0;                  // command thread only
  std::jthread thread_;                         // last: it goes first, while the rest still stands
};

}  // namespace fw
