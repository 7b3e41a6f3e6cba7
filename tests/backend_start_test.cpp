/*
 * Runs the backend supervisor end to end against shell scripts. Each test writes a script at the
 * development bundle's server.js path, and the fake node runs it after writing its arguments,
 * working directory, environment and pid into files beside itself. The test then calls
 * ensure_backend, ensure_backend_service, warm_up_backend_after or stop_backend. It checks the
 * returned URL, the BackendState fields read under its lock, those recorded files, and the lines
 * appended to the application log since a LogTail was made. TearDown stops whatever child a test
 * leaves behind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "backend/backend_output.hpp"
#include "backend/backend_service.hpp"
#include "backend/ensure_backend.hpp"
#include "backend_support.hpp"
#include "framework/child_process.hpp"

namespace vardelle {
namespace {

using namespace std::chrono;
using namespace test_support;
using Clock = steady_clock;

// Each test runs stand-in children through a fake `node` named by
// VRD_NODE_PATH, with the development bundle's script path under a temporary
// working directory; the test executable's resource folder stays empty.
class BackendStart : public ::testing::Test {
 protected:
  // The reader-thread failure switch is cleared before stopping, so a test that ends early with
  // the switch on does not hand it to the next test.
  void TearDown() override {
    fail_reader_threads_for_testing(false);
    stop_backend(app_);
  }

  void script(const std::string& body) { write_file(script_, body); }
  // The temporary directory's name serves as a per-test marker in URLs and script output, so log
  // lines written by other tests cannot match these expectations.
  std::string token() const { return dir_.name(); }
  std::string url(const std::string& tail = "") const { return "http://127.0.0.1:8788/" + token() + tail; }
  std::shared_ptr<BackendState> state() const { return app_.state<BackendState>(); }

  // The fake node appends its pid to this file on every launch, so the number of lines is the
  // number of children started.
  std::vector<pid_t> starts() const {
    std::vector<pid_t> pids;
    for (const auto& line : lines_of(read_file(dir_.path() / "starts"))) pids.push_back(std::stoi(line));
    return pids;
  }
  // Each line is split at its first '=', so a value that itself contains '=' stays whole; lines
  // without '=' are dropped.
  std::map<std::string, std::string> child_environment() const {
    std::map<std::string, std::string> values;
    for (const auto& line : lines_of(read_file(dir_.path() / "env"))) {
      if (const auto eq = line.find('='); eq != std::string::npos)
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }
  std::string start_line() const {
    return "backend_start node=" + node_.string() + " server=" + script_.string();
  }
  // True only when a child is recorded and it has an exit code; an idle record counts as not
  // ended.
  bool child_ended() const {
    BackendLock lock(*state());
    return state()->child && state()->child->exit_code_if_ended().has_value();
  }

  // Member order matters. The resource lock is taken first, dir_ exists before cwd_ enters it,
  // node_ and script_ are built from dir_, and app_ is created last after VRD_NODE_PATH is set.
  // Destruction runs in reverse, so app_ goes before the directory is removed.
  ResourceFolder resources_;
  TempDir dir_;
  ScopedCwd cwd_{dir_.path()};
  fs::path node_ = dir_.path() / "node";
  fs::path script_ = dir_.path() / "backend" / "dist" / "server.js";
  ScopedEnv node_path_{"VRD_NODE_PATH", node_.string()};
  fw::ShellHandle app_ = make_backend_handle();
};

TEST_F(BackendStart, StartsTheChildWithItsContractAndServesItsUrl) {
  write_fake_node(node_);
  // The host's PORT and HOST must be replaced in the child's environment, while an unrelated host
  // variable passes through unchanged; the env checks below test both.
  ScopedEnv host_port("PORT", "9999");
  ScopedEnv host_host("HOST", "0.0.0.0");
  ScopedEnv host_only("VRD_TEST_HOST_ONLY", "kept");
  // `timeout` ends with 124 when the input pipe stays open without data.
  script(
      "timeout 1 cat >/dev/null; echo \"stdin=$?\"\n"
      "echo 'VRD_BACKEND_URL=" +
      url() +
      "'\n"
      "exec sleep 30\n");
  LogTail log;
  const auto started = Clock::now();
  const auto answer = ensure_backend(app_);
  ASSERT_TRUE(answer) << display_backend_error(answer.error());
  EXPECT_EQ(*answer, url());
  // The script waits one second on its input before announcing, so the call takes about a second;
  // five seconds leaves room.
  EXPECT_LT(Clock::now() - started, 5s);

  // The args file holds $# and then each argument: two arguments, the warnings flag followed by
  // the script path.
  EXPECT_EQ(read_file(dir_.path() / "args"),
            "2\n--no-warnings=ExperimentalWarning\n" + script_.string() + "\n");
  EXPECT_EQ(read_file(dir_.path() / "cwd"), script_.parent_path().string() + "\n");
  const auto env = child_environment();
  const auto data_dir = *app_.path().app_data_dir();
  EXPECT_EQ(env.at("PORT"), "8788");
  EXPECT_EQ(env.at("HOST"), "127.0.0.1");
  EXPECT_EQ(env.at("VRD_BACKEND_DB"), (data_dir / "backend.sqlite").string());
  EXPECT_EQ(env.at("VRD_PARENT_WATCH"), "1");
  EXPECT_EQ(env.at("VRD_BACKEND_TOKEN"), state()->token);
  // The child receives exactly the 32-character token the record holds.
  EXPECT_EQ(state()->token.size(), 32u);
  EXPECT_EQ(env.at("VRD_TEST_HOST_ONLY"), "kept");
  EXPECT_TRUE(fs::is_directory(data_dir));

  EXPECT_TRUE(log.wait_for("backend_stdout VRD_BACKEND_URL=" + url()));
  const auto messages = log.messages();
  const auto start = std::find(messages.begin(), messages.end(), start_line());
  const auto stdin_line = std::find(messages.begin(), messages.end(), "backend_stdout stdin=124");
  EXPECT_NE(start, messages.end());
  EXPECT_NE(stdin_line, messages.end());
  // Comparing iterators checks order: the start line is logged before the child's first output.
  EXPECT_LT(start, stdin_line);

  {
    BackendLock lock(*state());
    EXPECT_EQ(state()->base_url, url());
    EXPECT_FALSE(state()->starting);
    ASSERT_TRUE(state()->child);
    // The supervisor keeps the child's input pipe open, which is why `timeout` ended with 124
    // instead of `cat` seeing end of input.
    EXPECT_TRUE(state()->child->holds_input());
  }

  // A serving child answers at once: no search, no start, no log line.
  LogTail second_log;
  // With node removed, any attempt to launch again would fail, so a correct answer shows the
  // serving child was reused.
  fs::remove(node_);
  const auto again = ensure_backend(app_);
  EXPECT_EQ(again.value_or("error"), url());
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_FALSE(second_log.contains(start_line()));

  // Stopping kills the child and leaves the record idle.
  const pid_t pid = starts().at(0);
  EXPECT_TRUE(process_alive(pid));
  stop_backend(app_);
  EXPECT_FALSE(process_alive(pid));
  EXPECT_FALSE(state()->child);
  EXPECT_FALSE(state()->base_url);
  EXPECT_FALSE(state()->starting);
}

TEST_F(BackendStart, ReadsAnnouncementsInEveryForm) {
  write_fake_node(node_);
  struct Case {
    const char* name;
    std::string output;  // shell commands; URLs carry the case's tail
    std::string expected_url;
    std::vector<std::string> logged;
  };
  const std::string u = url();
  // The cases cover several rules. The marker must open the line. Unicode white space around the
  // URL is trimmed (the octal escapes print the ideographic and no-break spaces shown in the
  // logged text), while the log keeps the raw line apart from a trailing CR. Standard error is
  // read as well. A final line without a line feed counts at end of stream, and a line longer than
  // a read buffer is logged whole.
  const std::vector<Case> cases = {
      {"CR LF",
       "printf 'VRD_BACKEND_URL=" + u + "/crlf\\r\\n'",
       u + "/crlf",
       {"backend_stdout VRD_BACKEND_URL=" + u + "/crlf"}},
      {"blanks around the URL",
       "printf 'VRD_BACKEND_URL= \\t " + u + "/blank  \\n'",
       u + "/blank",
       {"backend_stdout VRD_BACKEND_URL= \t " + u + "/blank  "}},
      {"wide blanks",
       "printf 'VRD_BACKEND_URL=\\343\\200\\200" + u + "/wide\\302\\240\\n'",
       u + "/wide",
       {"backend_stdout VRD_BACKEND_URL=\u3000" + u + "/wide\u00A0"}},
      {"standard error",
       "printf 'VRD_BACKEND_URL=" + u + "/err\\n' >&2",
       u + "/err",
       {"backend_stderr VRD_BACKEND_URL=" + u + "/err"}},
      {"a blank before the marker announces nothing",
       "printf ' VRD_BACKEND_URL=" + u + "/no\\n'; sleep 0.2; printf 'VRD_BACKEND_URL=" + u + "/yes\\n'",
       u + "/yes",
       {"backend_stdout  VRD_BACKEND_URL=" + u + "/no", "backend_stdout VRD_BACKEND_URL=" + u + "/yes"}},
      {"late announcement",
       "echo 'booting " + u + "/late'; sleep 1; echo 'VRD_BACKEND_URL=" + u + "/late'",
       u + "/late",
       {"backend_stdout booting " + u + "/late", "backend_stdout VRD_BACKEND_URL=" + u + "/late"}},
      {"last line without a line feed at end of stream",
       "printf 'VRD_BACKEND_URL=" + u + "/eof'; exec 1>&-",
       u + "/eof",
       {"backend_stdout VRD_BACKEND_URL=" + u + "/eof"}},
      {"a line longer than the buffer",
       "head -c 20000 /dev/zero | tr '\\0' a; echo; echo 'VRD_BACKEND_URL=" + u + "/long'",
       u + "/long",
       {"backend_stdout " + std::string(20000, 'a'), "backend_stdout VRD_BACKEND_URL=" + u + "/long"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case rewrites the script, and stop_backend below clears the record, so each
    // ensure_backend call launches a fresh child.
    script(c.output + "\nexec sleep 30\n");
    LogTail log;
    const auto answer = ensure_backend(app_);
    ASSERT_TRUE(answer) << display_backend_error(answer.error());
    EXPECT_EQ(*answer, c.expected_url);
    // The failure message is cut to 120 characters because one expected line is 20000 bytes long.
    for (const auto& line : c.logged) EXPECT_TRUE(log.wait_for(line)) << line.substr(0, 120);
    stop_backend(app_);
  }

  // A line that is exactly the marker announces the empty text.
  script("echo VRD_BACKEND_URL=; exec sleep 30\n");
  EXPECT_EQ(ensure_backend(app_).value_or("error"), "");
}

TEST_F(BackendStart, ARelativeNodePathIsTakenFromTheHostsDirectory) {
  write_fake_node(node_);
  script("echo 'VRD_BACKEND_URL=" + url() + "'; exec sleep 30\n");
  // Both spellings resolve against the host's working directory, dir_, where node lives. The start
  // line logs the path exactly as given.
  for (const char* relative : {"node", "./node"}) {
    ScopedEnv node_path("VRD_NODE_PATH", relative);
    LogTail log;
    EXPECT_EQ(ensure_backend(app_).value_or("error"), url()) << relative;
    EXPECT_TRUE(log.contains(std::string("backend_start node=") + relative + " server=" + script_.string()));
    stop_backend(app_);
  }
}

TEST_F(BackendStart, StopsReadingAStreamAtItsFirstInvalidLine) {
  write_fake_node(node_);
  // Once the reader stops, writes to that stream fail, so the standard
  // error lines come first.
  script("printf 'VRD_BACKEND_URL=" + url("/good") +
         "\\n' >&2\n"
         "printf 'still-read-" +
         token() +
         "\\n' >&2\n"
         "sleep 0.3\n"
         "printf 'before-" +
         token() +
         "\\n'\n"
         "printf 'VRD_BACKEND_URL=" +
         url("/bad") +
         "\\377\\n'\n"
         "printf 'after-" +
         token() +
         "\\n'\n"
         "exec sleep 30\n");
  LogTail log;
  // The announcement on standard error is taken, and reading continues there. Standard output
  // stops at the line ending in byte \377 (not valid UTF-8), so neither that URL nor the next line
  // is logged.
  EXPECT_EQ(ensure_backend(app_).value_or("error"), url("/good"));
  EXPECT_TRUE(log.wait_for("backend_stdout before-" + token()));
  EXPECT_TRUE(log.wait_for("backend_stderr still-read-" + token()));
  // Gives an "after-" line time to reach the log if the standard output reader had kept going.
  std::this_thread::sleep_for(200ms);
  for (const auto& line : log.messages()) {
    EXPECT_EQ(line.find("after-" + token()), std::string::npos) << line;
    EXPECT_EQ(line.find(url("/bad")), std::string::npos) << line;
  }
}

TEST_F(BackendStart, NoticesAChildThatEndedAndStartsAgain) {
  write_fake_node(node_);
  // The child announces and then exits with status 3, leaving an ended child in the record.
  script("echo 'VRD_BACKEND_URL=" + url() + "'; exit 3\n");
  LogTail log;
  ASSERT_EQ(ensure_backend(app_).value_or("error"), url());
  ASSERT_TRUE(wait_until([&] { return child_ended(); }));

  script("echo 'VRD_BACKEND_URL=" + url("/second") + "'; exec sleep 30\n");
  EXPECT_EQ(ensure_backend(app_).value_or("error"), url("/second"));
  EXPECT_EQ(starts().size(), 2u);
  const auto messages = log.messages();
  const auto ended = std::find(messages.begin(), messages.end(),
                               "backend_exit_before_ensure status=ExitStatus(ExitStatus(3))");
  ASSERT_NE(ended, messages.end());
  // Exactly one start line follows the exit notice: the next call logs the earlier exit, then
  // starts one replacement.
  EXPECT_EQ(std::count(ended, messages.end(), start_line()), 1);
}

TEST_F(BackendStart, OverlappingWarmUpAndCommandCallsShareOneChild) {
  write_fake_node(node_);
  script("sleep 1; echo 'VRD_BACKEND_URL=" + url() + "'; exec sleep 30\n");
  LogTail log;
  // A zero-delay warm-up and three command calls race while the child takes a second to announce.
  // All of them must share one launch, one URL and one token, and none may log a start failure.
  std::thread warm_up([&] { warm_up_backend_after(app_, 0ms); });
  std::vector<std::expected<BackendServiceInfo, std::string>> replies(3);
  std::vector<std::thread> calls;
  for (auto& reply : replies) calls.emplace_back([&] { reply = ensure_backend_service(app_); });
  warm_up.join();
  for (auto& call : calls) call.join();
  for (const auto& reply : replies) {
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(serialize_backend_service_info(*reply),
              "{\"baseUrl\":\"" + url() + "\",\"token\":\"" + state()->token + "\"}");
  }
  EXPECT_EQ(starts().size(), 1u);
  const auto messages = log.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), start_line()), 1);
  for (const auto& line : messages) EXPECT_FALSE(line.starts_with("backend_start_failed")) << line;
}

TEST_F(BackendStart, TheCommandHandsTheStartToTheBlockingPoolAndReturnsAtOnce) {
  write_fake_node(node_);
  script("sleep 1; echo 'VRD_BACKEND_URL=" + url() + "'; exec sleep 30\n");
  // The promise is held by shared pointer because the callback is copied into the pool and
  // outlives this frame's control.
  auto reply = std::make_shared<std::promise<std::pair<BackendServiceReply, std::thread::id>>>();
  auto answer = reply->get_future();
  const auto called = Clock::now();
  ensure_backend_service(app_, [reply](BackendServiceReply result) {
    reply->set_value({std::move(result), std::this_thread::get_id()});
  });
  // The calling runtime worker is not held while the child starts.
  EXPECT_LT(Clock::now() - called, 500ms);
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  const auto [result, replied_on] = answer.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->base_url, url());
  // The reply arrives on a pool thread, not the caller's.
  EXPECT_NE(replied_on, std::this_thread::get_id());
  // The script sleeps a second before announcing, so the reply cannot come much earlier; 900ms
  // allows for timer slack.
  EXPECT_GE(Clock::now() - called, 900ms);
}

TEST_F(BackendStart, ReportsMissingResourcesAndStartFailures) {
  // VRD_NODE_PATH names nothing: resources missing, for the command and the warm-up alike.
  script("exit 0\n");
  LogTail log;
  EXPECT_EQ(error_text(ensure_backend_service(app_)), "后端服务资源不存在，请重新构建安装包");
  // The warm-up returns nothing and reports the same error as a log line.
  warm_up_backend_after(app_, 0ms);
  EXPECT_TRUE(log.contains("backend_start_failed 后端服务资源不存在，请重新构建安装包"));

  // A node that cannot be executed: the system's error text.
  write_file(node_, "#!/bin/sh\n");
  const auto failed = ensure_backend(app_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(display_backend_error(failed.error()), "后端服务启动失败：Permission denied (os error 13)");
  EXPECT_FALSE(state()->child);
  EXPECT_FALSE(state()->starting);
  // A failed launch leaves the record idle, and the start line is not logged at all.
  EXPECT_FALSE(log.contains(start_line()));
}

TEST_F(BackendStart, AReaderThatCannotStartLeavesTheLockBroken) {
  write_fake_node(node_);
  script("echo 'VRD_BACKEND_URL=" + url() + "'; exec sleep 30\n");
  fail_reader_threads_for_testing(true);
  const auto failed = ensure_backend(app_);
  fail_reader_threads_for_testing(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, BackendErrorKind::StateUnavailable);
  // The child process was spawned before its reader threads failed, so its pid still appears.
  ASSERT_TRUE(wait_until([&] { return starts().size() == 1; }));
  const pid_t pid = starts().at(0);
  {
    // The fields are read through the bare mutex rather than BackendLock.
    std::lock_guard raw(state()->lock);
    EXPECT_TRUE(state()->broken);
    EXPECT_TRUE(state()->child);
    EXPECT_TRUE(state()->starting);
  }
  // From now on nothing looks at the child: no answer, no stop.
  EXPECT_EQ(error_text(ensure_backend_service(app_)), "后端服务状态不可用");
  stop_backend(app_);
  // stop_backend leaves a broken record's child running, so the test ends it itself through the
  // bare mutex.
  EXPECT_TRUE(process_alive(pid));
  std::lock_guard raw(state()->lock);
  state()->child->terminate();
  state()->child->wait();
  EXPECT_FALSE(process_alive(pid));
}

TEST_F(BackendStart, ReleasingTheRecordStopsItsChild) {
  write_fake_node(node_);
  script("exec sleep 30\n");
  auto record = make_backend_state();
  fw::ChildLaunch launch{
      node_, {"--no-warnings=ExperimentalWarning", script_.string()}, script_.parent_path(), {}};
  auto child = fw::ChildProcess::start(launch);
  ASSERT_TRUE(child);
  record->child = std::move(*child);
  ASSERT_TRUE(wait_until([&] { return starts().size() == 1; }));
  const pid_t pid = starts().at(0);
  EXPECT_TRUE(process_alive(pid));
  // Dropping the last reference to the record ends its child without any call to stop_backend.
  record.reset();
  EXPECT_FALSE(process_alive(pid));
}

// A host that ends without its exit events takes the child along: the
// helper (this test in a second process) starts a child and exits at once.
TEST(BackendHostDeath, TheChildEndsWithTheHost) {
  // In the helper process this variable is set. It starts a child and leaves through _Exit, which
  // skips destructors, so neither the record's release nor stop_backend can end the child.
  if (const char* folder = std::getenv("VRD_TEST_DYING_HOST")) {
    ScopedCwd cwd(folder);
    auto app = make_backend_handle();
    const auto answer = ensure_backend(app);
    std::error_code ignored;
    fs::remove_all(std::getenv("HOME"), ignored);  // the temporary home; _Exit skips its cleanup
    std::_Exit(answer ? 0 : 1);
  }
  ResourceFolder resources;
  TempDir dir;
  write_fake_node(dir.path() / "node");
  write_file(dir.path() / "backend" / "dist" / "server.js",
             "echo VRD_BACKEND_URL=http://127.0.0.1:1; exec sleep 30\n");
  // Reruns this same executable, filtered to this one test, with the variable set so it takes the
  // helper branch; its output is discarded.
  const std::string command = "VRD_TEST_DYING_HOST='" + dir.path().string() + "' VRD_NODE_PATH='" +
                              (dir.path() / "node").string() + "' '" +
                              fw::PathResolver::executable_path()->string() +
                              "' --gtest_filter=BackendHostDeath.TheChildEndsWithTheHost >/dev/null 2>&1";
  // A status of 0 means the helper's ensure_backend got an answer before it exited.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto lines = lines_of(read_file(dir.path() / "starts"));
  ASSERT_EQ(lines.size(), 1u);
  const pid_t pid = std::stoi(lines[0]);
  // The pid comes from the helper's starts file; the child must end within three seconds of the
  // host's exit.
  EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }, 3s));
}

// The slow cases: each waits out the 8-second limit once.
TEST_F(BackendStart, WarmUpTimesOutAndALateAnnouncementStillServes) {
  write_fake_node(node_);
  // The script sleeps 9 seconds before announcing, past the 8-second limit, after printing a
  // marked boot line.
  script("echo 'booting-" + token() + "'; sleep 9; echo 'VRD_BACKEND_URL=" + url() + "'; exec sleep 30\n");
  LogTail log;
  const auto started = Clock::now();
  warm_up_backend_after(app_, 0ms);
  const auto waited = Clock::now() - started;
  EXPECT_GE(waited, 8s);
  // The warm-up returns shortly after the limit rather than waiting for the announcement.
  EXPECT_LT(waited, 8900ms);
  EXPECT_TRUE(log.contains("backend_start_failed 后端服务启动超时"));
  EXPECT_TRUE(log.contains("backend_stdout booting-" + token()));
  {
    BackendLock lock(*state());
    EXPECT_TRUE(state()->child);
    // After the timeout the child is kept and the record stays in its starting phase without a
    // URL.
    EXPECT_TRUE(state()->starting);
    EXPECT_FALSE(state()->base_url);
  }
  // The late announcement clears the starting flag on its own, without any further call.
  ASSERT_TRUE(wait_until([&] { return !state()->starting; }, 3s));
  const auto served = Clock::now();
  EXPECT_EQ(ensure_backend(app_).value_or("error"), url());
  EXPECT_LT(Clock::now() - served, 500ms);
  // The answer comes quickly from the same child; no second launch happened.
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(BackendStart, StopWhileACallWaitsAnswersTheDefaultUrlWhenItsWaitRunsOut) {
  write_fake_node(node_);
  script("exec sleep 30\n");
  std::expected<BackendServiceInfo, std::string> reply;
  // The call first waits a second for the lock; that second counts against
  // its 8 seconds.
  std::unique_lock held(state()->lock);
  const auto started = Clock::now();
  std::thread call([&] { reply = ensure_backend_service(app_); });
  std::this_thread::sleep_for(1s);
  held.unlock();
  ASSERT_TRUE(wait_until([&] { return starts().size() == 1; }));
  const pid_t pid = starts().at(0);
  std::this_thread::sleep_for(300ms);
  // Stopping ends the child while the call is still waiting for an announcement that never comes.
  stop_backend(app_);
  EXPECT_FALSE(process_alive(pid));
  call.join();
  const auto waited = Clock::now() - started;
  EXPECT_GE(waited, 7900ms);  // the stop woke nobody
  EXPECT_LT(waited, 8800ms);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(serialize_backend_service_info(*reply),
            R"({"baseUrl":"http://127.0.0.1:8788","token":")" + state()->token + R"("})");
}

}  // namespace
}  // namespace vardelle
