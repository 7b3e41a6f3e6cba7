// The child-process unit on its own: lines read through buffers of every
// size, exit codes, and the errors of a child that cannot start.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "backend_support.hpp"
#include "framework/child_process.hpp"
#include "framework/line_reader.hpp"

namespace {

using vardelle::test_support::TempDir;

// Runs the script through /bin/sh -c with "/" as the working directory.
fw::ChildLaunch shell(const std::string& script) { return {"/bin/sh", {"-c", script}, "/", {}}; }

std::vector<std::string> lines_through(const std::string& script, std::size_t buffer_size) {
  auto child = fw::ChildProcess::start(shell(script));
  // A child that cannot start gives one marker line, so the comparison fails visibly instead of
  // passing with no lines.
  if (!child) return {"(not started)"};
  fw::ChildPipe pipe = (*child)->take_output();
  fw::LineReader reader(pipe, buffer_size);
  std::vector<std::string> lines;
  // Reading stops at the end of the output; the wait only comes after it.
  for (std::string line; reader.next(line);) lines.push_back(line);
  (*child)->wait();
  return lines;
}

TEST(ChildLines, SplitAtLineFeedsWhateverTheBufferSize) {
  struct Case {
    const char* name;
    const char* output;  // printf format
    std::vector<std::string> lines;
  };
  // The outputs are printf formats, so "\\n" in the literal reaches printf as \n. Only a CR
  // directly before the LF is dropped. A lone CR, even at the end of the output, stays in the
  // line, and blank lines are kept.
  const std::vector<Case> cases = {
      {"nothing", "", {}},
      {"one line", "one\\n", {"one"}},
      {"CR LF, and blank lines kept", "a\\r\\nbb\\n\\r\\n\\nc\\n", {"a", "bb", "", "", "c"}},
      {"a carriage return inside a line stays", "x\\ry\\r\\r\\n", {"x\ry\r"}},
      {"a last line without a line feed", "first\\nlast", {"first", "last"}},
      {"a last carriage return without a line feed stays", "end\\r", {"end\r"}},
  };
  // Buffers of 1 to 5 bytes split CR LF pairs and lines across reads; 8192 usually reads each
  // output at once.
  for (const std::size_t buffer : {1u, 2u, 3u, 5u, 8192u}) {
    for (const auto& c : cases) {
      EXPECT_EQ(lines_through(std::string("printf '") + c.output + "'", buffer), c.lines)
          << c.name << ", buffer of " << buffer;
    }
  }
}

TEST(ChildProcess, ReportsExitCodesAndKeepsTheInputOpenUntilClosed) {
  struct Case {
    const char* name;
    const char* script;
    bool terminate;
    unsigned code;
    bool drop_pipes = false;  // taken out and dropped unread at once
  };
  const std::vector<Case> cases = {
      {"exit code", "exit 3", false, 3},
      {"success", "true", false, 0},
      {"killed by itself", "kill -TERM $$", false, 128 + 15},
      {"terminated by the host", "exec sleep 30", true, 128 + 9},
      // `cat` ends only when the host closes the input pipe.
      {"the input pipe closed", "cat; exit 4", false, 4},
      // A dropped pipe stays open while the child is held: writing to it is
      // no broken pipe (SIGPIPE would end the child with 141).
      {"output pipes dropped unread", "cat; echo out; echo err >&2; exit 5", false, 5, true},
  };
  for (const auto& c : cases) {
    auto child = fw::ChildProcess::start(shell(c.script));
    ASSERT_TRUE(child) << c.name;
    EXPECT_TRUE((*child)->holds_input()) << c.name;
    if (c.drop_pipes) {
      (void)(*child)->take_output();
      (void)(*child)->take_error();
    }
    if (c.terminate) {
      // Before terminate the sleeping child is still running, so it has no exit code yet.
      EXPECT_EQ((*child)->exit_code_if_ended(), std::nullopt) << c.name;
      (*child)->terminate();
    }
    (*child)->close_input();
    EXPECT_FALSE((*child)->holds_input()) << c.name;
    (*child)->wait();
    EXPECT_EQ((*child)->exit_code_if_ended(), c.code) << c.name;
  }
}

TEST(ChildProcess, AChildThatCannotStartGivesTheSystemsErrorNumber) {
  TempDir dir;
  vardelle::test_support::write_file(dir.path() / "not-executable", "#!/bin/sh\n");
  struct Case {
    const char* name;
    fw::ChildLaunch launch;
    int os_code;
  };
  // The start error keeps the system's error number: ENOENT for a missing program or working
  // directory, and EACCES for the script file that is not executable.
  const std::vector<Case> cases = {
      {"no such program", {dir.path() / "missing", {}, "/", {}}, ENOENT},
      {"not executable", {dir.path() / "not-executable", {}, "/", {}}, EACCES},
      {"no such working directory", {"/bin/sh", {"-c", "true"}, dir.path() / "missing", {}}, ENOENT},
  };
  for (const auto& c : cases) {
    auto child = fw::ChildProcess::start(c.launch);
    ASSERT_FALSE(child) << c.name;
    EXPECT_EQ(child.error().os_code, c.os_code) << c.name << ": " << child.error().message;
  }
}

}  // namespace
