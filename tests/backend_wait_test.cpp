/*
 * Checks how a caller waits for the backend's announced URL, measured against a start limit from a
 * given start time. It also checks that set_backend_url wakes every waiter, and that a BackendLock
 * unwound by an exception marks the shared state broken. Each test builds a BackendState directly
 * or fetches one from a test handle, and no backend child is started. After the state breaks,
 * ensure, wait and set all answer StateUnavailable and stop does nothing. Timing is bounded with
 * steady_clock readings taken around each call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "backend/backend_output.hpp"
#include "backend/backend_service.hpp"
#include "backend/ensure_backend.hpp"
#include "backend_support.hpp"

namespace vardelle {
namespace {

using namespace std::chrono;
using namespace test_support;
using Clock = steady_clock;

// Rows follow the order in the test name: an announced URL answers first, even 20 s past the
// limit. Next, a state that is not starting answers the default URL. Only then is elapsed time
// checked, so 8 s and 60 s already passed both time out. The 200 ms bound shows that no row
// sleeps.
TEST(WaitForBackendUrl, ChecksUrlThenStartingThenTime) {
  struct Case {
    const char* name;
    std::optional<std::string> url;
    bool starting;
    milliseconds already_passed;
    std::optional<std::string> expected;  // nothing: StartTimeout
  };
  const std::vector<Case> cases = {
      {"announced URL wins even past the limit", "http://127.0.0.1:9000", true, 20s, "http://127.0.0.1:9000"},
      {"no start under way answers the default", std::nullopt, false, 20s, "http://127.0.0.1:8788"},
      {"an empty announcement is an answer", "", false, 0s, ""},
      {"eight seconds passed times out at once", std::nullopt, true, 8s, std::nullopt},
      {"well past the limit times out at once", std::nullopt, true, 60s, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh state per row, so one row's URL or starting flag cannot leak into the next.
    BackendState state;
    state.base_url = c.url;
    state.starting = c.starting;
    const auto before = Clock::now();
    // The start time is moved into the past by already_passed rather than waiting for real time to
    // pass.
    const auto result = wait_for_backend_url(state, before - c.already_passed);
    EXPECT_LT(Clock::now() - before, 200ms) << c.name;
    if (c.expected) {
      ASSERT_TRUE(result) << c.name;
      EXPECT_EQ(*result, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().kind, BackendErrorKind::StartTimeout) << c.name;
    }
  }
}

// The start lies 7.5 s in the past, which leaves only the remainder of the limit. The call must
// wait at least 450 ms but stay under 1500 ms, so it neither restarts the full limit nor returns
// at once.
TEST(WaitForBackendUrl, WaitsOnlyForWhatIsLeftOfTheLimit) {
  BackendState state;
  state.starting = true;
  const auto before = Clock::now();
  const auto result = wait_for_backend_url(state, before - 7500ms);
  const auto waited = Clock::now() - before;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, BackendErrorKind::StartTimeout);
  EXPECT_GE(waited, 450ms);
  EXPECT_LT(waited, 1500ms);
}

// Three threads wait from the same start, and a single announcement 100 ms later must release all
// of them with the same URL and clear starting.
TEST(WaitForBackendUrl, AnnouncementWakesEveryWaiter) {
  BackendState state;
  state.starting = true;
  const auto start = Clock::now();
  // Sized before the threads start, so each thread's reference to its own element stays valid
  // while they run.
  std::vector<std::expected<std::string, BackendError>> results(3);
  std::vector<std::thread> waiters;
  for (auto& result : results) waiters.emplace_back([&] { result = wait_for_backend_url(state, start); });
  // The pause gives the waiters time to block before the announcement arrives.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(set_backend_url(state, "http://127.0.0.1:1/first"));
  for (auto& waiter : waiters) waiter.join();
  EXPECT_LT(Clock::now() - start, 2s);
  for (const auto& result : results) EXPECT_EQ(result.value_or("error"), "http://127.0.0.1:1/first");
  EXPECT_FALSE(state.starting);
  // A later announcement replaces the URL.
  ASSERT_TRUE(set_backend_url(state, "http://127.0.0.1:1/second"));
  EXPECT_EQ(state.base_url, "http://127.0.0.1:1/second");
}

// A lock dropped normally leaves the state whole, but a lock unwound by an exception sets broken
// for good. After that, every backend call refuses, and none of them touches base_url or starting.
TEST(BackendLock, AFailureWhileHeldBreaksItForGood) {
  auto app = make_backend_handle();
  auto state = app.state<BackendState>();
  ASSERT_TRUE(state);
  {
    BackendLock lock(*state);
    EXPECT_FALSE(lock.broken());
  }
  EXPECT_FALSE(state->broken);
  try {
    BackendLock lock(*state);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(state->broken);
  // Fields are set after breaking so the final checks can show that set_backend_url and
  // stop_backend changed nothing.
  state->base_url = "http://kept";
  state->starting = true;

  const auto unavailable = [](const auto& result) {
    return !result && result.error().kind == BackendErrorKind::StateUnavailable;
  };
  EXPECT_TRUE(unavailable(ensure_backend(app)));
  EXPECT_TRUE(unavailable(wait_for_backend_url(*state, Clock::now())));
  EXPECT_TRUE(unavailable(set_backend_url(*state, "http://dropped")));
  // ensure_backend_service reports the broken state as this fixed display text.
  EXPECT_EQ(error_text(ensure_backend_service(app)), "后端服务状态不可用");
  stop_backend(app);  // does nothing
  EXPECT_EQ(state->base_url, "http://kept");
  EXPECT_TRUE(state->starting);
  EXPECT_TRUE(state->broken);
}

// stop_backend is called twice on an idle record, then on a handle with no BackendState
// registered; neither must throw or change a field.
TEST(StopBackend, IdleRecordAndMissingStateAreHarmless) {
  auto app = make_backend_handle();
  stop_backend(app);
  stop_backend(app);
  auto state = app.state<BackendState>();
  EXPECT_FALSE(state->child);
  EXPECT_FALSE(state->base_url);
  EXPECT_FALSE(state->starting);

  // A handle with no registered state: nothing to stop, nothing to ensure.
  auto bare = fw::testing::make_handle();
  stop_backend(bare);
  EXPECT_EQ(error_text(ensure_backend_service(bare)), "后端服务状态不可用");
}

}  // namespace
}  // namespace vardelle
