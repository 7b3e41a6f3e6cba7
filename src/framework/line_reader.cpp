/*
 * Splits a child process's pipe output into lines through a fixed buffer, which fill() refills
 * only after every byte in it has been consumed.
 */
#include "framework/line_reader.hpp"

#include <cstring>

namespace fw {

LineReader::LineReader(ChildPipe& pipe, std::size_t buffer_size) : pipe_(pipe), buffer_(buffer_size) {}

bool LineReader::next(std::string& line) {
  line.clear();
  for (;;) {
    if (begin_ == end_ && !fill()) {
      // A read failure drops any partial line; a clean end returns false only when no partial line
      // is pending.
      if (failed_ || line.empty()) return false;
      return true;  // a last line without a line feed
    }
    const char* start = buffer_.data() + begin_;
    const char* stop = buffer_.data() + end_;
    const char* feed =
        static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(stop - start)));
    if (!feed) {
      line.append(start, stop);
      begin_ = end_;
      continue;
    }
    line.append(start, feed);
    begin_ = static_cast<std::size_t>(feed + 1 - buffer_.data());
    // CRLF endings lose their CR, so "ok\r\n" yields "ok".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
}

bool LineReader::fill() {
  const auto count = pipe_.read(buffer_);
  if (!count) {
    failed_ = true;
    return false;
  }
  begin_ = 0;
  end_ = *count;
  // A zero count is the end of output: next then returns any pending line without marking a
  // failure.
  return *count > 0;
}

}  // namespace fw
