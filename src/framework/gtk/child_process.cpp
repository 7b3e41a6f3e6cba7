// The child process on GLib: a GSubprocess, whose launcher closes the
// descriptors the host holds and whose child-setup hook sets the parent-death
// signal.
#include "framework/child_process.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "framework/gtk/gobject_ref.hpp"

namespace fw {

struct ChildPipe::Stream {
  GObjectRef<GInputStream> stream;
};

struct ChildProcess::Process {
  GObjectRef<GSubprocess> process;
  GObjectRef<GOutputStream> input;
};

namespace {

// Runs jobs on one detached thread that lives as long as the process. The
// kernel sends the parent-death signal when the thread that forked ends, so
// forking on a short-lived worker would kill the child with it.
class LauncherThread {
 public:
  static LauncherThread& instance() {
    static LauncherThread* launcher = new LauncherThread();  // never destroyed: the thread outlives main
    return *launcher;
  }

  // Runs the job there and waits for it. Throws std::system_error when the
  // thread cannot be created.
  void run(const std::function<void()>& job) {
    std::unique_lock guard(mutex_);
    if (!started_) {
      std::thread([this] { loop(); }).detach();
      started_ = true;
    }
    bool done = false;
    jobs_.push_back([&] {
      job();
      std::lock_guard finished(mutex_);
      done = true;
      done_.notify_all();
    });
    queued_.notify_one();
    done_.wait(guard, [&] { return done; });
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock guard(mutex_);
        queued_.wait(guard, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_, done_;
  std::deque<std::function<void()>> jobs_;
  bool started_ = false;
};

void child_setup(gpointer data) {
  // In the child between fork and exec: only async-signal-safe calls.
  const auto parent = static_cast<pid_t>(reinterpret_cast<intptr_t>(data));
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);  // the host already ended
}

int errno_of_spawn_error(const GError* error) {
  if (error->domain == G_SPAWN_ERROR) {
    switch (error->code) {
      case G_SPAWN_ERROR_FORK:
        return EAGAIN;
      case G_SPAWN_ERROR_READ:
        return EIO;
      case G_SPAWN_ERROR_CHDIR:
        return ENOENT;
      case G_SPAWN_ERROR_ACCES:
        return EACCES;
      case G_SPAWN_ERROR_PERM:
        return EPERM;
      case G_SPAWN_ERROR_TOO_BIG:
        return E2BIG;
      case G_SPAWN_ERROR_NOEXEC:
        return ENOEXEC;
      case G_SPAWN_ERROR_NAMETOOLONG:
        return ENAMETOOLONG;
      case G_SPAWN_ERROR_NOENT:
        return ENOENT;
      case G_SPAWN_ERROR_NOMEM:
        return ENOMEM;
      case G_SPAWN_ERROR_NOTDIR:
        return ENOTDIR;
      case G_SPAWN_ERROR_LOOP:
        return ELOOP;
      case G_SPAWN_ERROR_TXTBUSY:
        return ETXTBSY;
      case G_SPAWN_ERROR_IO:
        return EIO;
      case G_SPAWN_ERROR_NFILE:
        return ENFILE;
      case G_SPAWN_ERROR_MFILE:
        return EMFILE;
      case G_SPAWN_ERROR_INVAL:
        return EINVAL;
      case G_SPAWN_ERROR_ISDIR:
        return EISDIR;
      case G_SPAWN_ERROR_LIBBAD:
        return ELIBBAD;
      default:
        return 0;
    }
  }
  return 0;
}

ChildStartError start_error(const GError* error) {
  if (const int code = errno_of_spawn_error(error)) return {code, {}};
  return {0, std::string(error->message)};
}

}  // namespace

// --- pipes --------------------------------------------------------------------

ChildPipe::ChildPipe() = default;
ChildPipe::ChildPipe(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
ChildPipe::ChildPipe(ChildPipe&&) noexcept = default;
ChildPipe& ChildPipe::operator=(ChildPipe&&) noexcept = default;
ChildPipe::~ChildPipe() = default;

std::optional<std::size_t> ChildPipe::read(std::span<char> into) {
  if (!stream_) return std::nullopt;
  GError* error = nullptr;
  const gssize count = g_input_stream_read(stream_->stream.get(), into.data(), into.size(), nullptr, &error);
  const GErrorOwned failure(error);
  if (count < 0) return std::nullopt;
  return static_cast<std::size_t>(count);
}

void ChildPipe::close() {
  if (!stream_) return;
  g_input_stream_close(stream_->stream.get(), nullptr, nullptr);
  stream_.reset();
}

// --- the child ------------------------------------------------------------------

std::expected<std::unique_ptr<ChildProcess>, ChildStartError> ChildProcess::start(const ChildLaunch& launch) {
  std::vector<std::string> argv_texts;
  argv_texts.push_back(launch.program.string());
  argv_texts.insert(argv_texts.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<const gchar*> argv;
  for (const auto& text : argv_texts) argv.push_back(text.c_str());
  argv.push_back(nullptr);

  GObjectRef<GSubprocess> process;
  GErrorOwned error;
  const auto spawn = [&] {
    // The launcher copies the host's environment when it is created.
    GObjectRef<GSubprocessLauncher> launcher(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
    for (const auto& [name, value] : launch.environment) {
      g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
    }
    g_subprocess_launcher_set_cwd(launcher.get(), launch.working_directory.c_str());
    g_subprocess_launcher_set_child_setup(
        launcher.get(), child_setup, reinterpret_cast<gpointer>(static_cast<intptr_t>(::getpid())), nullptr);
    GError* failure = nullptr;
    process = GObjectRef<GSubprocess>(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &failure));
    error.reset(failure);
  };
  try {
    LauncherThread::instance().run(spawn);
  } catch (const std::system_error& failure) {
    return std::unexpected(ChildStartError{failure.code().value(), {}});
  }
  if (!process) return std::unexpected(start_error(error.get()));
  auto handles = std::make_unique<Process>();
  handles->input = GObjectRef<GOutputStream>::borrow(g_subprocess_get_stdin_pipe(process.get()));
  handles->process = std::move(process);
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(handles)));
}

ChildProcess::ChildProcess(std::unique_ptr<Process> process)
    : process_(std::move(process)),
      output_(std::make_unique<ChildPipe::Stream>(
          GObjectRef<GInputStream>::borrow(g_subprocess_get_stdout_pipe(process_->process.get())))),
      error_(std::make_unique<ChildPipe::Stream>(
          GObjectRef<GInputStream>::borrow(g_subprocess_get_stderr_pipe(process_->process.get())))) {}

ChildProcess::~ChildProcess() {
  close_input();
  output_.close();
  error_.close();
}

std::optional<unsigned> ChildProcess::exit_code_if_ended() const {
  GSubprocess* process = process_->process.get();
  // The identifier goes once GLib's child watch has collected the child. Until
  // then a child that has already ended is asked about without collecting it,
  // so a caller right after its death does not take it for running.
  if (const char* identifier = g_subprocess_get_identifier(process)) {
    siginfo_t info{};
    const auto pid = static_cast<id_t>(std::strtol(identifier, nullptr, 10));
    if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      if (info.si_pid == 0) return std::nullopt;
      if (info.si_code == CLD_EXITED) return static_cast<unsigned>(info.si_status);
      return 128u + static_cast<unsigned>(info.si_status);
    }
    // Collected already, its status not yet handed over: that is a moment away.
    if (errno != ECHILD) return std::nullopt;
    g_subprocess_wait(process, nullptr, nullptr);
  }
  if (g_subprocess_get_if_exited(process))
    return static_cast<unsigned>(g_subprocess_get_exit_status(process));
  if (g_subprocess_get_if_signaled(process))
    return 128u + static_cast<unsigned>(g_subprocess_get_term_sig(process));
  return static_cast<unsigned>(g_subprocess_get_status(process));
}

void ChildProcess::terminate() { g_subprocess_force_exit(process_->process.get()); }

void ChildProcess::close_input() {
  if (!process_->input) return;
  g_output_stream_close(process_->input.get(), nullptr, nullptr);
  process_->input.reset();
}

bool ChildProcess::holds_input() const { return static_cast<bool>(process_->input); }

void ChildProcess::wait() { g_subprocess_wait(process_->process.get(), nullptr, nullptr); }

}  // namespace fw
