/*
 * Tests the logging layer. format_log_time turns seconds plus nanoseconds into RFC 3339 UTC text,
 * and append_log_line adds one bracketed line to a file. write_log and write_log_at try a primary
 * file before the application-data fallback. Each test works in its own temporary folder or with a
 * unique token.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "backend_support.hpp"
#include "lib/log.hpp"

namespace vardelle {
namespace {

using namespace std::chrono;
using namespace test_support;

TEST(LogTime, FormatsRfc3339WithoutTrailingZeros) {
  struct Case {
    const char* name;
    sys_seconds seconds;
    std::uint32_t nanoseconds;
    const char* expected;
  };
  const sys_days day = 2026y / March / 1;
  // The fraction keeps only significant digits: 120'000'000 ns prints as .12 and 100 ns as a
  // seventh digit. -1 s plus 500'000'000 ns is half a second before the epoch, and year 10000 and
  // year -1 print as unknown-time.
  const std::vector<Case> cases = {
      {"zero fraction has no dot", day + 8h + 5min + 9s, 0, "2026-03-01T08:05:09Z"},
      {"trailing zeros removed", day + 8h + 5min + 9s, 120'000'000, "2026-03-01T08:05:09.12Z"},
      {"100 ns step", day, 100, "2026-03-01T00:00:00.0000001Z"},
      {"single nanosecond", day, 1, "2026-03-01T00:00:00.000000001Z"},
      {"all nine digits", day, 999'999'999, "2026-03-01T00:00:00.999999999Z"},
      {"epoch", sys_seconds{}, 0, "1970-01-01T00:00:00Z"},
      {"before 1970", sys_seconds{-1s}, 500'000'000, "1969-12-31T23:59:59.5Z"},
      {"year 1", sys_days{0001y / January / 1}, 0, "0001-01-01T00:00:00Z"},
      {"last second of 9999", sys_days{9999y / December / 31} + 23h + 59min + 59s, 0, "9999-12-31T23:59:59Z"},
      {"year 10000", sys_days{10000y / January / 1}, 0, "unknown-time"},
      {"negative year", sys_days{year{-1} / January / 1}, 0, "unknown-time"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_log_time(c.seconds, c.nanoseconds), c.expected) << c.name;
}

TEST(LogTime, NowHasTheLineForm) {
  // The fraction is optional, at most nine digits, with a nonzero last digit, which matches the
  // trailing-zero rule; twenty calls sample different nanosecond values.
  const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z)");
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(std::regex_match(format_log_time(system_clock::now()), form));
}

TEST(AppendLogLine, CreatesFoldersAndAppendsWholeLines) {
  TempDir dir;
  // Two missing folders above the file show that append_log_line creates them.
  const auto path = dir.path() / "a" / "b" / "vardelle.log";
  ASSERT_TRUE(append_log_line(path, "first"));
  ASSERT_TRUE(append_log_line(path, ""));
  // The line feed inside the message is written unchanged, so this one call yields two physical
  // lines.
  ASSERT_TRUE(append_log_line(path, "二行\nsecond part"));
  const std::string text = read_file(path);
  // "[" time "] " message LF, no CR, no byte-order mark; an empty message
  // leaves "] " before the line feed.
  const std::regex whole(R"(\[[^\]]+\] first\n\[[^\]]+\] \n\[[^\]]+\] 二行\nsecond part\n)");
  EXPECT_TRUE(std::regex_match(text, whole)) << text;
}

TEST(AppendLogLine, ReportsTheSystemError) {
  TempDir dir;
  write_file(dir.path() / "plain-file", "x");
  // Errors carry the system errno: a plain file used as a folder gives ENOTDIR, and a folder as
  // the target gives EISDIR.
  const auto under_file = append_log_line(dir.path() / "plain-file" / "vardelle.log", "lost");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().value(), ENOTDIR);
  const auto is_folder = append_log_line(dir.path(), "lost");
  ASSERT_FALSE(is_folder);
  EXPECT_EQ(is_folder.error().value(), EISDIR);
}

TEST(AppendLogLine, RecreatesADeletedFile) {
  TempDir dir;
  const auto path = dir.path() / "vardelle.log";
  ASSERT_TRUE(append_log_line(path, "one"));
  // Each append opens the path afresh, so after the removal only the second line exists.
  fs::remove(path);
  ASSERT_TRUE(append_log_line(path, "two"));
  const auto lines = lines_of(read_file(path));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("] two"));
}

TEST(WriteLog, PrimaryFirstThenFallback) {
  auto app = make_backend_handle();
  const auto fallback = fallback_log_path(app);
  ASSERT_TRUE(fallback);
  // The fallback is vardelle.log directly in the application-data folder.
  EXPECT_EQ(*fallback, *app.path().app_data_dir() / "vardelle.log");

  TempDir dir;
  const auto primary = dir.path() / "vardelle.log";
  LogTail fallback_tail(*fallback);
  LogTail primary_tail(primary);
  const std::string token = "primary-" + dir.name();
  write_log_at(primary, app, token);
  EXPECT_EQ(primary_tail.messages(), std::vector<std::string>{token});
  EXPECT_FALSE(fallback_tail.contains(token));

  // A primary location that cannot be written sends the line to the
  // application-data folder, which the first line creates.
  std::error_code ignored;
  // Removing the fallback folder first shows that the next write creates it; the error code
  // absorbs a folder that is already absent.
  fs::remove_all(fallback->parent_path(), ignored);
  write_file(dir.path() / "not-a-folder", "x");
  const std::string redirected = "fallback-" + dir.name();
  write_log_at(dir.path() / "not-a-folder" / "vardelle.log", app, redirected);
  // With no primary path, the line goes straight to the fallback.
  write_log_at(std::nullopt, app, redirected + "-no-primary");
  const auto lines = lines_of(read_file(*fallback));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("] " + redirected));
  EXPECT_TRUE(lines[1].ends_with("] " + redirected + "-no-primary"));
}

TEST(WriteLog, NeitherLocationWritableLosesTheLineQuietly) {
  TempDir dir;
  write_file(dir.path() / "file", "x");
  // A default ShellHandle has no fallback path, so both writes must return quietly and the plain
  // file keeps its content.
  write_log_at(dir.path() / "file" / "vardelle.log", fw::ShellHandle(), "lost");
  write_log(fw::ShellHandle(), "beside the executable");
  EXPECT_EQ(fallback_log_path(fw::ShellHandle()), std::nullopt);
  EXPECT_EQ(read_file(dir.path() / "file"), "x");
}

TEST(WriteLog, WritesBesideTheExecutable) {
  auto app = make_backend_handle();
  LogTail tail;
  // The process id keeps the token apart from lines of earlier runs in the shared log beside the
  // executable.
  const std::string token = "beside-executable-" + std::to_string(::getpid());
  write_log(app, token);
  EXPECT_TRUE(tail.contains(token));
}

}  // namespace
}  // namespace vardelle
