// The file layer on POSIX systems (Linux here).
#include "framework/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace fw {
namespace {

// Handles are kept as intptr_t. Here they hold a file descriptor, with -1 meaning none.
int to_fd(std::intptr_t handle) { return static_cast<int>(handle); }

std::int64_t modified_ns(const struct stat& info) {
  // Seconds and nanoseconds are combined: 2 s and 5 ns give 2000000005.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

FileInfo info_of(const struct stat& info) {
  const FileKind kind = S_ISREG(info.st_mode)   ? FileKind::Regular
                        : S_ISDIR(info.st_mode) ? FileKind::Folder
                                                : FileKind::Other;
  return FileInfo{kind, info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0, modified_ns(info)};
}

std::expected<int, int> open_for_writing(const std::filesystem::path& path, int flags) {
  // O_CLOEXEC keeps the descriptor from any child started later; the 0666 mode is narrowed by the
  // process umask.
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
  // POSIX paths are plain bytes, so the text passes through unconverted.
  return std::filesystem::path(std::string(text));
}

// The native bytes are returned as they are, even when they are not valid UTF-8.
std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

std::string system_error_text(int code) {
  char buffer[256];
  // The returned pointer may point into buffer, so it is copied into the string before buffer goes
  // out of scope.
  return ::strerror_r(code, buffer, sizeof buffer);  // GNU: returns the text
}

bool is_name_taken_error(int code) { return code == EEXIST; }

unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

// --- WriteFile -------------------------------------------------------------------

std::expected<WriteFile, int> WriteFile::create_new(const std::filesystem::path& path) {
  // O_EXCL makes the open fail with EEXIST when the name exists, which is_name_taken_error
  // recognises.
  auto fd = open_for_writing(path, O_CREAT | O_EXCL);
  if (!fd) return std::unexpected(fd.error());
  return WriteFile(*fd);
}

std::expected<WriteFile, int> WriteFile::open_append(const std::filesystem::path& path) {
  auto fd = open_for_writing(path, O_CREAT | O_APPEND);
  if (!fd) return std::unexpected(fd.error());
  return WriteFile(*fd);
}

// The source is left with -1 so its destructor closes nothing.
WriteFile::WriteFile(WriteFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

WriteFile::~WriteFile() {
  // Close errors are lost here; call close() to see them.
  if (handle_ >= 0) ::close(to_fd(handle_));
}

FileResult WriteFile::write_all(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than asked. The loop resumes after them, and retries when a
    // signal interrupts the call.
    const ssize_t n = ::write(to_fd(handle_), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

// Starts writeback of the whole file (offset 0, length 0) without waiting; sync() later waits for
// the data.
void WriteFile::start_writeback() { ::sync_file_range(to_fd(handle_), 0, 0, SYNC_FILE_RANGE_WRITE); }

FileResult WriteFile::sync() {
  if (::fdatasync(to_fd(handle_)) != 0) return std::unexpected(errno);
  return {};
}

FileResult WriteFile::close() {
  // The member is cleared before closing, so the destructor never closes the descriptor again,
  // even when close fails.
  const int closed = ::close(to_fd(std::exchange(handle_, -1)));
  if (closed != 0) return std::unexpected(errno);
  return {};
}

// --- ReadFile --------------------------------------------------------------------

std::expected<ReadFile, int> ReadFile::open_regular(const std::filesystem::path& path) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A file that is not regular, such as a folder or FIFO, fails with EISDIR.
    const int error = S_ISREG(info.st_mode) ? errno : EISDIR;
    ::close(fd);
    return std::unexpected(error);
  }
  return ReadFile(fd, info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0);
}

ReadFile::ReadFile(ReadFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

ReadFile::~ReadFile() {
  if (handle_ >= 0) ::close(to_fd(handle_));
}

std::expected<std::size_t, int> ReadFile::read(std::span<std::uint8_t> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    // The loop stops early only at end of file (read returns 0), so a short count means the file
    // ended.
    const ssize_t n = ::read(to_fd(handle_), into.data() + got, into.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// --- names -----------------------------------------------------------------------

FileResult replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename replaces an existing target in one step.
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
  // fsync on the folder makes a rename or creation within it durable. Failures to open or sync the
  // folder are ignored.
  if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

std::optional<FileInfo> file_info(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows symbolic links, so the kind and size are the target's.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info_of(info);
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // The device and inode pair identifies one file however it is named.
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  const int dir_fd = ::dirfd(dir);
  std::vector<FolderEntry> entries;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW makes links come out as Other. An entry removed between readdir and
    // fstatat is skipped.
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back(FolderEntry{std::filesystem::path(entry->d_name), info_of(info)});
  }
  ::closedir(dir);
  return entries;
}

}  // namespace fw
