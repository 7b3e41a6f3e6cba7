/*
 * Gathers split request bodies and runs calls in arrival order on one jthread. The UI side
 * reserves a sequence number, keeps the earlier parts with keep_part, takes them back with
 * take_parts when the last part comes, then fills the slot. The command thread runs slot next_run_
 * only once it is filled, so a later slot waits for an earlier one. An empty fill advances the
 * order without running anything.
 */
#include "framework/command_queue.hpp"

#include <charconv>
#include <string_view>

#include "framework/bridge_json.hpp"

namespace fw {

// For example, "abc 1 3" gives id "abc", index 1 and count 3. A leading space (empty id), an id
// over 64 bytes, trailing text or a minus sign all fail, since from_chars must consume every
// digit.
std::optional<PartOf> read_part_header(const char* value) {
  if (!value) return std::nullopt;
  const std::string_view text(value);
  const auto first = text.find(' ');
  const auto second = first == std::string_view::npos ? first : text.find(' ', first + 1);
  if (second == std::string_view::npos || first == 0 || first > 64) return std::nullopt;
  PartOf part{std::string(text.substr(0, first))};
  const auto number = [](std::string_view digits, std::size_t& out) {
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
  };
  if (!number(text.substr(first + 1, second - first - 1), part.index) ||
      !number(text.substr(second + 1), part.count)) {
    return std::nullopt;
  }
  if (part.count < 2 || part.count > 65536 || part.index >= part.count) return std::nullopt;
  return part;
}

CommandQueue::CommandQueue(ShellHandle handle, Runner run)
    : handle_(std::move(handle)),
      run_(std::move(run)),
      thread_([this](std::stop_token stop) { loop(stop); }) {}

CommandQueue::~CommandQueue() { stop(); }  // the thread is joined as it goes

bool CommandQueue::keep_part(const PartOf& part, const std::string& name, bool bytes,
                             std::vector<unsigned char> body) {
  auto it = pending_.find(part.id);
  if (it == pending_.end()) {
    // At the limit, the entry with the smallest started number, the one begun first, is evicted to
    // make room.
    if (pending_.size() >= max_pending_calls) {
      auto oldest = pending_.begin();
      for (auto i = pending_.begin(); i != pending_.end(); ++i) {
        if (i->second.started < oldest->second.started) oldest = i;
      }
      pending_.erase(oldest);
    }
    PendingCall call{name, bytes, part.count, next_pending_++, {}};
    call.parts.resize(part.count);
    it = pending_.emplace(part.id, std::move(call)).first;
  }
  PendingCall& call = it->second;
  // A part that disagrees with its call's name, kind or count, or repeats an index already kept,
  // drops the whole call.
  if (call.name != name || call.bytes != bytes || call.count != part.count || call.parts[part.index]) {
    pending_.erase(it);
    return false;
  }
  call.parts[part.index] = std::move(body);
  return true;
}

std::optional<std::vector<std::vector<unsigned char>>> CommandQueue::take_parts(const PartOf& part,
                                                                                const std::string& name,
                                                                                bool bytes) {
  // extract removes the call whatever the outcome, so a failed take leaves nothing pending under
  // that id.
  auto node = pending_.extract(part.id);
  if (node.empty()) return std::nullopt;
  PendingCall& call = node.mapped();
  if (call.name != name || call.bytes != bytes || call.count != part.count) return std::nullopt;
  std::vector<std::vector<unsigned char>> head;
  head.reserve(call.count - 1);
  for (std::size_t i = 0; i + 1 < call.count; ++i) {
    if (!call.parts[i]) return std::nullopt;
    head.push_back(std::move(*call.parts[i]));
  }
  // The last part arrives as the request's own body, so a kept last slot means an inconsistent
  // call.
  if (call.parts[call.count - 1]) return std::nullopt;
  return head;
}

void CommandQueue::fill(std::uint64_t seq, std::optional<QueuedCall> call) {
  {
    std::lock_guard lock(mutex_);
    ready_.emplace(seq, std::move(call));
  }
  // The notify comes after the lock is released, so the woken thread does not block on the mutex
  // at once.
  wake_.notify_one();
}

void CommandQueue::stop() {
  // Under the lock, so that the command thread sees it before it takes the next call.
  std::lock_guard lock(mutex_);
  thread_.request_stop();
}

bool CommandQueue::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return !running_; });
}

void CommandQueue::loop(std::stop_token stop) {
  for (;;) {
    std::optional<QueuedCall> item;
    {
      std::unique_lock lock(mutex_);
      // The wait returns false on a stop request. The check after it also ends the loop when the
      // stop came together with a ready entry.
      if (!wake_.wait(lock, stop, [this] { return ready_.contains(next_run_); }) || stop.stop_requested())
        return;
      item = std::move(ready_.extract(next_run_++).mapped());
      running_ = true;
    }
    // A dropped slot (nothing) only advances next_run_.
    if (item) run(std::move(*item));
    {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
    idle_.notify_all();
  }
}

// Joins head then body into one buffer. Each part is released once copied, so at most one copy of
// the data is held at a time.
void CommandQueue::run(QueuedCall item) {
  if (!item.head.empty()) {
    std::size_t size = item.body.size();
    for (const auto& part : item.head) size += part.size();
    std::vector<unsigned char> whole;
    whole.reserve(size);
    for (auto& part : item.head) {
      whole.insert(whole.end(), part.begin(), part.end());
      std::vector<unsigned char>().swap(part);
    }
    whole.insert(whole.end(), item.body.begin(), item.body.end());
    item.body = std::move(whole);
    item.head.clear();
  }
  if (item.bytes) {
    CommandCall call(std::move(item.name), std::move(item.body), handle_, std::move(item.reply));
    run_(call);
    return;
  }
  // An empty body reads as an empty argument object.
  nlohmann::json args = nlohmann::json::object();
  if (!item.body.empty()) {
    auto parsed = parse_bridge_json(
        std::string_view(reinterpret_cast<const char*>(item.body.data()), item.body.size()));
    if (!parsed) {
      // The reply is rejected directly: no CommandCall exists yet, so no destructor would answer
      // it.
      item.reply.err("invalid args for command `" + item.name +
                     "`: the arguments are not JSON: " + parsed.error());
      return;
    }
    args = std::move(*parsed);
    std::vector<unsigned char>().swap(item.body);  // the text is no longer needed
  }
  CommandCall call(std::move(item.name), std::move(args), handle_, std::move(item.reply));
  run_(call);
}

}  // namespace fw
