// The command thread on its own: the order calls run in, bodies gathered
// from parts, and stopping at exit.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/command_queue.hpp"

namespace {

using namespace std::chrono_literals;

std::vector<unsigned char> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// What the command thread did, in order, as "<name> <args as JSON>" (or
// "<name> bytes <bytes>"), and the replies the queue itself sent.
class Journal {
 public:
  // The lock is released before notifying, so a woken waiter can take it at once.
  void note(std::string entry) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(std::move(entry));
    }
    changed_.notify_all();
  }
  // Waits until there are `count` entries (at most 5 s) and answers them all.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. On timeout the entries so far are returned,
    // so a missing run shows up as a failed comparison instead of a hang.
    changed_.wait_for(lock, 5s, [&] { return entries_.size() >= count; });
    return entries_;
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

fw::CommandQueue::Runner recording(Journal& journal) {
  // The runner notes each call before resolving it with "null", so the journal shows the order
  // calls actually ran in.
  return [&journal](fw::CommandCall& call) {
    if (call.is_bytes()) {
      journal.note(call.name() + " bytes " + std::string(call.bytes().begin(), call.bytes().end()));
    } else {
      journal.note(call.name() + " " + call.args()->dump());
    }
    call.resolve("null");
  };
}

// Success replies are ignored. Error replies sent by the queue itself are noted in replies, which
// is kept by reference and so must outlive the call.
fw::QueuedCall queued(const std::string& name, const std::string& body, Journal& replies,
                      bool bytes = false) {
  fw::QueuedCall call;
  call.name = name;
  call.bytes = bytes;
  call.body = bytes_of(body);
  call.reply = {[](std::string) {},
                [&replies, name](std::string message) { replies.note(name + " err " + message); }};
  return call;
}

// reserve hands out sequence numbers 0, 1, 2 in arrival order. The calls run in that order
// whatever order fill comes in. For example, in "reversed" calls 2 and 1 wait until 0 is filled.
// Filling a number with nothing skips it without blocking the later ones.
TEST(CommandQueue, RunsCallsInArrivalOrderWhateverOrderTheirBodiesComeIn) {
  struct Fill {
    std::uint64_t seq;
    bool dropped;
  };
  struct Case {
    const char* name;
    std::size_t requests;
    std::vector<Fill> fills;  // in the order the bodies finish
    std::vector<std::string> runs;
  };
  const std::vector<Case> cases = {
      {"in order", 3, {{0, false}, {1, false}, {2, false}}, {"c0 {\"n\":0}", "c1 {\"n\":1}", "c2 {\"n\":2}"}},
      {"reversed", 3, {{2, false}, {1, false}, {0, false}}, {"c0 {\"n\":0}", "c1 {\"n\":1}", "c2 {\"n\":2}"}},
      {"the first one last",
       3,
       {{1, false}, {2, false}, {0, false}},
       {"c0 {\"n\":0}", "c1 {\"n\":1}", "c2 {\"n\":2}"}},
      {"a dropped request is skipped",
       3,
       {{2, false}, {1, true}, {0, false}},
       {"c0 {\"n\":0}", "c2 {\"n\":2}"}},
      {"a dropped first request lets the rest run",
       3,
       {{2, false}, {0, true}, {1, false}},
       {"c1 {\"n\":1}", "c2 {\"n\":2}"}},
  };
  for (const auto& c : cases) {
    Journal journal, replies;
    {
      fw::CommandQueue queue({}, recording(journal));
      for (std::size_t i = 0; i < c.requests; ++i) EXPECT_EQ(queue.reserve(), i) << c.name;
      for (const auto& fill : c.fills) {
        const std::string n = std::to_string(fill.seq);
        if (fill.dropped) {
          queue.fill(fill.seq, std::nullopt);
        } else {
          queue.fill(fill.seq, queued("c" + n, "{\"n\":" + n + "}", replies));
        }
      }
      // The test waits only for the expected number of runs. The queue is then destroyed and its
      // thread joined, so any extra run would already be in the journal when it is checked.
      journal.wait_for(c.runs.size());
    }  // joins the command thread: nothing more can run
    EXPECT_EQ(journal.entries(), c.runs) << c.name;
    // The queue sends no error reply for a dropped slot.
    EXPECT_EQ(replies.entries(), std::vector<std::string>{}) << c.name;
  }
}

TEST(CommandQueue, GathersABodySentInParts) {
  struct Part {
    std::string id;
    std::size_t index, count;
    std::string body;
    std::string name = "put";
    bool bytes = false;
    bool kept = true;  // what keep_part answers
  };
  struct Take {
    std::string id;
    std::size_t index, count;
    std::optional<std::vector<std::string>> head;  // nothing: the call cannot complete
    std::string name = "put";
    bool bytes = false;
  };
  struct Case {
    const char* name;
    std::vector<Part> parts;
    std::vector<std::string> dropped;  // ids whose reading failed
    std::vector<Take> takes;
  };
  // keep_part refuses a part whose index was already kept, or whose name, count or kind (bytes or
  // text) differs from the earlier parts; the whole call is then dropped. The last part given to
  // take_parts must match the same way. drop_parts forgets an id, and a completed call leaves
  // nothing behind. At most eight unfinished ids are held; the ninth, p8, pushes out the oldest,
  // p0.
  const std::vector<Case> cases = {
      {"in order", {{"a", 0, 3, "A"}, {"a", 1, 3, "B"}}, {}, {{"a", 2, 3, {{"A", "B"}}}}},
      {"out of order", {{"a", 1, 3, "B"}, {"a", 0, 3, "A"}}, {}, {{"a", 2, 3, {{"A", "B"}}}}},
      {"an empty part", {{"a", 0, 2, ""}}, {}, {{"a", 1, 2, {{""}}}}},
      {"a part missing", {{"a", 0, 3, "A"}}, {}, {{"a", 2, 3, std::nullopt}}},
      {"no earlier part at all", {}, {}, {{"a", 1, 2, std::nullopt}}},
      {"a part twice drops the call",
       {{"a", 0, 2, "A"}, {"a", 0, 2, "A", "put", false, false}},
       {},
       {{"a", 1, 2, std::nullopt}}},
      {"a part of another command",
       {{"a", 0, 3, "A"}, {"a", 1, 3, "B", "get", false, false}},
       {},
       {{"a", 2, 3, std::nullopt}}},
      {"another count",
       {{"a", 0, 3, "A"}, {"a", 1, 2, "B", "put", false, false}},
       {},
       {{"a", 2, 3, std::nullopt}}},
      {"bytes then text", {{"a", 0, 2, "A", "put", true}}, {}, {{"a", 1, 2, std::nullopt}}},
      {"the last part of another command", {{"a", 0, 2, "A"}}, {}, {{"a", 1, 2, std::nullopt, "get"}}},
      {"the last part with another count", {{"a", 0, 2, "A"}}, {}, {{"a", 2, 3, std::nullopt}}},
      {"a part whose reading failed",
       {{"a", 0, 3, "A"}, {"a", 1, 3, "B"}},
       {"a"},
       {{"a", 2, 3, std::nullopt}}},
      {"two calls interleaved",
       {{"a", 0, 2, "A0"}, {"b", 1, 3, "B1"}, {"b", 0, 3, "B0"}},
       {},
       {{"b", 2, 3, {{"B0", "B1"}}}, {"a", 1, 2, {{"A0"}}}}},
      {"a finished call leaves nothing behind",
       {{"a", 0, 2, "A"}},
       {},
       {{"a", 1, 2, {{"A"}}}, {"a", 1, 2, std::nullopt}}},
      {"beyond eight unfinished calls the oldest goes",
       {{"p0", 0, 2, "0"},
        {"p1", 0, 2, "1"},
        {"p2", 0, 2, "2"},
        {"p3", 0, 2, "3"},
        {"p4", 0, 2, "4"},
        {"p5", 0, 2, "5"},
        {"p6", 0, 2, "6"},
        {"p7", 0, 2, "7"},
        {"p8", 0, 2, "8"}},
       {},
       {{"p0", 1, 2, std::nullopt}, {"p1", 1, 2, {{"1"}}}, {"p8", 1, 2, {{"8"}}}}},
  };
  for (const auto& c : cases) {
    Journal journal;
    fw::CommandQueue queue({}, recording(journal));
    for (const auto& part : c.parts) {
      EXPECT_EQ(
          queue.keep_part({part.id, part.index, part.count}, part.name, part.bytes, bytes_of(part.body)),
          part.kept)
          << c.name << ": part " << part.id << " " << part.index;
    }
    for (const auto& id : c.dropped) queue.drop_parts(id);
    for (const auto& take : c.takes) {
      // take_parts gives the earlier parts in index order, without the last part itself, or
      // nothing when the call cannot complete.
      const auto head = queue.take_parts({take.id, take.index, take.count}, take.name, take.bytes);
      std::optional<std::vector<std::string>> texts;
      if (head) {
        texts.emplace();
        for (const auto& part : *head) texts->emplace_back(part.begin(), part.end());
      }
      EXPECT_EQ(texts, take.head) << c.name << ": last part of " << take.id;
    }
  }
}

TEST(CommandQueue, HandsTheRunnerTheWholeBody) {
  struct Case {
    const char* name;
    std::vector<std::string> head;
    std::string body;
    bool bytes;
    std::string seen;  // by the runner, or the queue's own reply
  };
  const std::vector<Case> cases = {
      {"no body", {}, "", false, "c {}"},
      {"one body", {}, R"({"a":[1,2]})", false, R"(c {"a":[1,2]})"},
      {"a JSON value that is not an object", {}, "[1]", false, "c [1]"},
      {"parts joined in order", {R"({"text":"ab)", "cd"}, R"(ef"})", false, R"(c {"text":"abcdef"})"},
      {"a part boundary inside an escape", {R"(["\u00)", "e9"}, R"("])", false, "c [\"\u00e9\"]"},
      {"bytes", {}, "\x01raw", true, "c bytes \x01raw"},
      {"bytes in parts", {"ab", "", "c"}, "d", true, "c bytes abcd"},
      {"not JSON",
       {"{\"a\":"},
       "",
       false,
       "c err invalid args for command `c`: the arguments are not JSON: "},
  };
  for (const auto& c : cases) {
    Journal journal;
    fw::CommandQueue queue({}, recording(journal));
    auto call = queued("c", c.body, journal, c.bytes);
    for (const auto& part : c.head) call.head.push_back(bytes_of(part));
    queue.fill(queue.reserve(), std::move(call));
    const auto seen = journal.wait_for(1);
    ASSERT_EQ(seen.size(), 1u) << c.name;
    // Only the prefix is checked, because the parser's own message follows the queue's words in
    // the error case.
    EXPECT_TRUE(seen[0].starts_with(c.seen)) << c.name << ": " << seen[0];
    if (!c.seen.starts_with("c err")) EXPECT_EQ(seen[0], c.seen) << c.name;
  }
}

TEST(CommandQueue, StoppingLetsTheCommandUnderWayFinishAndStartsNoOther) {
  Journal journal, replies;
  std::mutex mutex;
  std::condition_variable released_changed;
  bool released = false;
  auto queue = std::make_unique<fw::CommandQueue>(fw::ShellHandle(), [&](fw::CommandCall& call) {
    journal.note(call.name() + " started");
    if (call.name() == "long") {
      std::unique_lock lock(mutex);
      released_changed.wait(lock, [&] { return released; });
    }
    journal.note(call.name() + " done");
    call.resolve("null");
  });
  // The first call blocks in the runner until released, so the second is still waiting when stop
  // is called.
  queue->fill(queue->reserve(), queued("long", "", replies));
  queue->fill(queue->reserve(), queued("queued before the stop", "", replies));
  ASSERT_EQ(journal.wait_for(1), std::vector<std::string>{"long started"});

  // After stop, neither the waiting call nor one filled later starts, and neither gets an error
  // reply.
  queue->stop();
  queue->fill(queue->reserve(), queued("queued after the stop", "", replies));
  // A zero timeout reports not idle while the blocked command is still running.
  EXPECT_FALSE(queue->wait_idle(0ms));  // still under way
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  released_changed.notify_all();
  EXPECT_TRUE(queue->wait_idle(5s));
  queue.reset();  // joins the command thread
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"long started", "long done"}));
  EXPECT_EQ(replies.entries(), std::vector<std::string>{});
}

TEST(PartHeader, ReadsIdIndexAndCount) {
  struct Case {
    const char* header;
    std::optional<std::tuple<std::string, std::size_t, std::size_t>> part;
  };
  const std::string id64(64, 'i');
  // The header is "id index count" with single spaces and plain decimal digits only. The index
  // must be below the count, and the count between 2 and 65536. No leading, doubled or trailing
  // space, and no sign, is accepted.
  const std::vector<Case> cases = {
      {"abc 0 2", {{"abc", 0, 2}}},
      {"abc 1 2", {{"abc", 1, 2}}},
      {"x 65535 65536", {{"x", 65535, 65536}}},
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"abc 2 2", std::nullopt},
      {"abc 0 1", std::nullopt},
      {"abc 0 65537", std::nullopt},
      {" 0 2", std::nullopt},
      {"abc 0", std::nullopt},
      {"abc  0 2", std::nullopt},
      {"abc 0 2 ", std::nullopt},
      {"abc x 2", std::nullopt},
      {"abc -1 2", std::nullopt},
      {"abc +1 2", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto part = fw::read_part_header(c.header);
    std::optional<std::tuple<std::string, std::size_t, std::size_t>> got;
    if (part) got.emplace(part->id, part->index, part->count);
    EXPECT_EQ(got, c.part) << (c.header ? c.header : "(no header)");
  }
  // An id of 64 characters is accepted and one of 65 is refused.
  EXPECT_TRUE(fw::read_part_header((id64 + " 0 2").c_str()));
  EXPECT_FALSE(fw::read_part_header((id64 + "i 0 2").c_str()));
}

}  // namespace
