// The data folder's lock and the socket through which a later start asks the
// running instance to present its window, on POSIX and the GLib main loop.
#include "framework/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <thread>

namespace fw {
namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr std::string_view kRequest = "present\n";
constexpr std::string_view kAnswer = "presented\n";
// How long a later start keeps trying to reach a holder that may itself be
// starting (between taking the lock and listening), and waits for its answer.
constexpr std::chrono::milliseconds kReachFor{10000};
constexpr std::chrono::milliseconds kRetryEvery{100};

struct Claim {
  int lock_fd = -1;
  int listen_fd = -1;
  guint watch = 0;
  std::filesystem::path socket_path;
  std::function<void()> present;
};

Claim& claim() {
  static Claim* held = new Claim;  // lives as long as the process
  return *held;
}

std::string errno_text(const std::string& what, int error) {
  return what + ": " + std::strerror(error) + " (os error " + std::to_string(error) + ")";
}

// A socket's address and the length to pass with it.
struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

std::optional<SocketAddress> socket_address(const std::filesystem::path& path) {
  SocketAddress at;
  at.address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(at.address.sun_path)) return std::nullopt;
  std::memcpy(at.address.sun_path, text.c_str(), text.size() + 1);
  at.length = sizeof at.address;
  return at;
}

// The name a folder's instance listens on when it cannot make a socket in
// the folder: abstract (no file), and the same for every path to the folder.
std::optional<SocketAddress> abstract_address(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
  const std::string name = "fw-instance-" + std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino);
  SocketAddress at;
  at.address.sun_family = AF_UNIX;
  std::memcpy(at.address.sun_path + 1, name.data(), name.size());  // sun_path[0] stays 0
  at.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return at;
}

int listening_socket(const SocketAddress& at) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at.address), at.length) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

gboolean on_later_start(gint fd, GIOCondition, gpointer) {
  for (;;) {
    const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) break;  // EAGAIN: every waiting start has been answered
    // Whatever the peer sent, a connection is a later start asking.
    if (claim().present) claim().present();
    write_all(peer, kAnswer);
    ::close(peer);
  }
  return G_SOURCE_CONTINUE;
}

// In the folder, else (a read-only folder) under the folder's abstract name.
// Listening fails only in odd places (a file system without sockets and no
// abstract names): the folder is still claimed, and later starts report
// that the holder cannot be reached.
void listen_for_later_starts(const std::filesystem::path& folder) {
  Claim& held = claim();
  int fd = -1;
  if (const auto at = socket_address(folder / kSocketName)) {
    held.socket_path = folder / kSocketName;
    ::unlink(held.socket_path.c_str());  // left by an instance that ended without removing it
    fd = listening_socket(*at);
    if (fd < 0) held.socket_path.clear();
  }
  if (const auto at = abstract_address(folder); fd < 0 && at) fd = listening_socket(*at);
  if (fd < 0) return;
  held.listen_fd = fd;
  held.watch = g_unix_fd_add(fd, G_IO_IN, on_later_start, nullptr);
}

// A connection to the holder, in the folder or under its abstract name.
int connect_to_holder(const std::filesystem::path& folder) {
  for (const auto& at : {socket_address(folder / kSocketName), abstract_address(folder)}) {
    if (!at) continue;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&at->address), at->length) == 0) return fd;
    ::close(fd);
  }
  return -1;
}

// Asks the holder to present its window; true once it says it has.
bool ask_holder(const std::filesystem::path& folder) {
  const auto deadline = std::chrono::steady_clock::now() + kReachFor;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = connect_to_holder(folder);
    if (fd < 0) {
      std::this_thread::sleep_for(kRetryEvery);
      continue;
    }
    write_all(fd, kRequest);
    std::string answer;
    char buffer[64];
    while (answer.size() < kAnswer.size()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd wait{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer == kAnswer;
  }
  return false;
}

// The descriptor the claim locks: the lock file, opened read-only in a
// folder that cannot be written, else (none there) the folder itself; flock
// takes a descriptor of either kind. Every start in the same folder state
// picks the same one.
int open_lock(const std::filesystem::path& folder, std::string& reason) {
  const auto lock_path = folder / kLockName;
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  const int error = errno;
  fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) reason = errno_text("cannot open " + lock_path.string(), error);
  return fd;
}

InstanceClaimResult unclaimed(std::string reason) { return {InstanceClaim::Unclaimed, std::move(reason)}; }

}  // namespace

std::expected<InstanceClaimResult, std::string> claim_data_folder(const std::filesystem::path& folder,
                                                                  std::function<void()> present) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return unclaimed(errno_text("cannot create the data folder " + folder.string(), ec.value()));
  const auto lock_path = folder / kLockName;
  std::string reason;
  const int fd = open_lock(folder, reason);
  if (fd < 0) return unclaimed(std::move(reason));
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) {
    claim().lock_fd = fd;
    claim().present = std::move(present);
    listen_for_later_starts(folder);
    return InstanceClaimResult{InstanceClaim::Claimed, {}};
  }
  const int error = errno;
  ::close(fd);
  if (error != EWOULDBLOCK) return unclaimed(errno_text("cannot lock " + lock_path.string(), error));
  if (ask_holder(folder)) return InstanceClaimResult{InstanceClaim::HandedOver, {}};
  return std::unexpected("another instance runs on the data folder " + folder.string() +
                         " but did not answer");
}

void release_data_folder() {
  Claim& held = claim();
  if (held.watch != 0) g_source_remove(held.watch);
  held.watch = 0;
  if (held.listen_fd >= 0) {
    ::close(held.listen_fd);
    if (!held.socket_path.empty()) ::unlink(held.socket_path.c_str());
  }
  held.listen_fd = -1;
  if (held.lock_fd >= 0) ::close(held.lock_fd);  // closing the last descriptor drops the lock
  held.lock_fd = -1;
}

}  // namespace fw
