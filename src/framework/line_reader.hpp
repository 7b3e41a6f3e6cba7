// Reads a child's pipe one line at a time through a fixed buffer. A line ends
// at a line feed, which is removed together with a carriage return right
// before it; at end of stream a last line without a line feed counts too.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "framework/child_process.hpp"

namespace fw {

class LineReader {
 public:
  LineReader(ChildPipe& pipe, std::size_t buffer_size);

  // The next line; false at end of stream or on a read error.
  bool next(std::string& line);

 private:
  bool fill();

  ChildPipe& pipe_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool failed_ = false;
};

}  // namespace fw
