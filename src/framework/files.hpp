// The file calls of the portable code, behind one small interface that each
// system implements in a folder of its own: posix/files.cpp (Linux) and
// win32/files.cpp (Windows: CreateFileW, FlushFileBuffers, MoveFileExW,
// GetFileInformationByHandle). Files are always opened in binary mode, paths
// are std::filesystem::path all the way (bytes on Linux, UTF-16 on Windows)
// and never pass through a narrow text, and a failure is the system's own
// error number (errno, or the Win32 error code), whose text is
// system_error_text().
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The path that UTF-8 text names, and a path as UTF-8 text. On Linux both
// copy the bytes (a name there may hold any bytes: the caller cleans the
// text where it must be valid); on Windows they convert to and from UTF-16.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// The system's text for one of its error numbers, without the number.
std::string system_error_text(int code);

// Whether an error number says that a name is taken (a new file's).
bool is_name_taken_error(int code);

// The running process's id.
unsigned long current_process_id();

using FileResult = std::expected<void, int>;

// A file open for writing; closed (quietly) when it goes out of scope.
class WriteFile {
 public:
  // A new file; fails when the name is taken.
  static std::expected<WriteFile, int> create_new(const std::filesystem::path& path);
  // The file for appending (every write goes to its end), created when
  // missing. Others may read, write, rename or delete it meanwhile.
  static std::expected<WriteFile, int> open_append(const std::filesystem::path& path);

  WriteFile(WriteFile&& other) noexcept;
  WriteFile& operator=(WriteFile&&) = delete;
  WriteFile(const WriteFile&) = delete;
  ~WriteFile();

  // All the bytes, in as many calls as the system needs.
  FileResult write_all(std::span<const std::uint8_t> bytes);
  // Starts the bytes' writeback to the disk without waiting, where the
  // system can (only a hint: sync() waits in any case).
  void start_writeback();
  // Waits until the file's bytes are on the disk.
  FileResult sync();
  FileResult close();

 private:
  explicit WriteFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// A regular file open for reading, with the size it reported when it opened.
class ReadFile {
 public:
  // Fails for a missing or unreadable file and for anything that is not a
  // regular file (a folder, a device or a pipe could block or never end).
  static std::expected<ReadFile, int> open_regular(const std::filesystem::path& path);

  ReadFile(ReadFile&& other) noexcept;
  ReadFile& operator=(ReadFile&&) = delete;
  ReadFile(const ReadFile&) = delete;
  ~ReadFile();

  std::uint64_t reported_size() const { return size_; }
  // Fills the buffer, short only at the end of the file; 0 at its end.
  std::expected<std::size_t, int> read(std::span<std::uint8_t> into);

 private:
  ReadFile(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
  std::intptr_t handle_;
  std::uint64_t size_;
};

// Gives the file `from` the name `to` in one step, replacing a file of that
// name: a reader sees the old file or the new one, never neither. On Windows
// the move is written through to the disk before it returns.
FileResult replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the names in a folder durable after replace_file (a folder fsync on
// Linux; nothing on Windows, where the move wrote through). Failures ignored.
void sync_folder(const std::filesystem::path& folder);

// Removes a file (not a folder); false when it could not.
bool remove_file(const std::filesystem::path& path);

enum class FileKind { Regular, Folder, Other };

struct FileInfo {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  // Last written, in nanoseconds since 1970 (negative before).
  std::int64_t modified_ns = 0;
};

// What the path names, following links; nothing when it names nothing.
std::optional<FileInfo> file_info(const std::filesystem::path& path);

// What lets two paths be told to name the same file or folder: the volume
// and the file's number on it.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file or folder a path names (links followed); nothing
// when it cannot be told.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

struct FolderEntry {
  std::filesystem::path name;  // the entry's name only
  FileInfo info;               // of the entry itself: a link is Other, never followed
};

// The folder's entries, without "." and ".."; nothing when it cannot be read.
std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

}  // namespace fw
