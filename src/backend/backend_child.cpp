/*
 * Starts the backend as a child process through GLib's subprocess launcher, with its standard
 * input, output and error piped to the host. Every spawn goes through one long-lived launcher
 * thread, and the child is set to receive SIGKILL when its parent goes away. Spawn failures become
 * a BackendError carrying an errno value where the GLib code maps to one, else GLib's message. A
 * BackendChild owns the process and its streams; callers poll for an exit code, force an end,
 * close input and wait.
 */
#include "backend/backend_child.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vardelle {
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
    // Jobs from concurrent callers run one at a time in arrival order; started_ is checked under
    // the mutex so only one loop thread is ever created.
    std::unique_lock guard(mutex_);
    if (!started_) {
      std::thread([this] { loop(); }).detach();
      started_ = true;
    }
    bool done = false;
    // The job captures job and done by reference, which holds because this call does not return
    // until done is set.
    jobs_.push_back([&] {
      job();
      std::lock_guard finished(mutex_);
      done = true;
      done_.notify_all();
    });
    queued_.notify_one();
    // wait releases the mutex while blocked, letting the loop thread take the job and later retake
    // the mutex to set done.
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
      // Runs outside the lock so other callers can queue meanwhile.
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
      case G_SPAWN_ERROR_FORK: return EAGAIN;
      case G_SPAWN_ERROR_READ: return EIO;
      case G_SPAWN_ERROR_CHDIR: return ENOENT;
      case G_SPAWN_ERROR_ACCES: return EACCES;
      case G_SPAWN_ERROR_PERM: return EPERM;
      case G_SPAWN_ERROR_TOO_BIG: return E2BIG;
      case G_SPAWN_ERROR_NOEXEC: return ENOEXEC;
      case G_SPAWN_ERROR_NAMETOOLONG: return ENAMETOOLONG;
      case G_SPAWN_ERROR_NOENT: return ENOENT;
      case G_SPAWN_ERROR_NOMEM: return ENOMEM;
      case G_SPAWN_ERROR_NOTDIR: return ENOTDIR;
      case G_SPAWN_ERROR_LOOP: return ELOOP;
      case G_SPAWN_ERROR_TXTBUSY: return ETXTBSY;
      case G_SPAWN_ERROR_IO: return EIO;
      case G_SPAWN_ERROR_NFILE: return ENFILE;
      case G_SPAWN_ERROR_MFILE: return EMFILE;
      case G_SPAWN_ERROR_INVAL: return EINVAL;
      case G_SPAWN_ERROR_ISDIR: return EISDIR;
      case G_SPAWN_ERROR_LIBBAD: return ELIBBAD;
      // Unmapped codes and other error domains give 0, which spawn_error treats as having no
      // errno.
      default: return 0;
    }
  }
  return 0;
}

BackendError spawn_error(const GError* error) {
  // For example G_SPAWN_ERROR_NOENT becomes ENOENT; an unmapped error keeps only GLib's message.
  if (const int code = errno_of_spawn_error(error)) return BackendError::start_failed(code);
  return BackendError::start_failed(std::string(error->message));
}

}  // namespace

std::expected<std::unique_ptr<BackendChild>, BackendError> BackendChild::start(const ChildSpec& spec) {
  std::vector<std::string> argv_texts;
  argv_texts.push_back(spec.program.string());
  argv_texts.insert(argv_texts.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<const gchar*> argv;
  // argv points into argv_texts, so those strings must stay alive until the spawn has run; the
  // array ends with the null GLib expects.
  for (const auto& text : argv_texts) argv.push_back(text.c_str());
  argv.push_back(nullptr);

  GObjectRef<GSubprocess> process;
  GError* error = nullptr;
  const auto launch = [&] {
    // The launcher copies the host's environment when it is created.
    GObjectRef<GSubprocessLauncher> launcher(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
    for (const auto& [name, value] : spec.environment) {
      // TRUE replaces any value copied from the host's environment for the same name.
      g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
    }
    g_subprocess_launcher_set_cwd(launcher.get(), spec.working_directory.c_str());
    g_subprocess_launcher_set_child_setup(launcher.get(), child_setup,
                                          reinterpret_cast<gpointer>(static_cast<intptr_t>(::getpid())), nullptr);
    process = GObjectRef<GSubprocess>(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &error));
  };
  try {
    // Blocks until launch has run on the launcher thread, so its by-reference captures of locals
    // stay valid.
    LauncherThread::instance().run(launch);
  } catch (const std::system_error& failure) {
    return std::unexpected(BackendError::start_failed(failure.code().value()));
  }
  if (!process) {
    BackendError result = spawn_error(error);
    // GLib sets error when spawning fails; it is freed only after its code and message are copied
    // into the result.
    g_error_free(error);
    return std::unexpected(std::move(result));
  }
  return std::make_unique<BackendChild>(std::move(process));
}

BackendChild::BackendChild(GObjectRef<GSubprocess> process)
    : process_(std::move(process)),
      input_(GObjectRef<GOutputStream>::borrow(g_subprocess_get_stdin_pipe(process_.get()))),
      output_(GObjectRef<GInputStream>::borrow(g_subprocess_get_stdout_pipe(process_.get()))),
      error_(GObjectRef<GInputStream>::borrow(g_subprocess_get_stderr_pipe(process_.get()))) {}

BackendChild::~BackendChild() {
  // Closes the streams but neither ends nor waits for the child.
  close_input();
  if (output_) g_input_stream_close(output_.get(), nullptr, nullptr);
  if (error_) g_input_stream_close(error_.get(), nullptr, nullptr);
}

std::optional<unsigned> BackendChild::exit_code_if_ended() const {
  // The identifier goes once GLib's child watch has collected the child.
  if (g_subprocess_get_identifier(process_.get()) != nullptr) return std::nullopt;
  if (g_subprocess_get_if_exited(process_.get())) {
    return static_cast<unsigned>(g_subprocess_get_exit_status(process_.get()));
  }
  if (g_subprocess_get_if_signaled(process_.get())) {
    // A child killed by signal 9 reports 137, following the shell convention of 128 plus the
    // signal number.
    return 128u + static_cast<unsigned>(g_subprocess_get_term_sig(process_.get()));
  }
  return static_cast<unsigned>(g_subprocess_get_status(process_.get()));
}

void BackendChild::terminate() { g_subprocess_force_exit(process_.get()); }

void BackendChild::close_input() {
  if (!input_) return;
  g_output_stream_close(input_.get(), nullptr, nullptr);
  // Dropping the stream makes a second call, such as the destructor's, return early.
  input_.reset();
}

void BackendChild::wait() { g_subprocess_wait(process_.get(), nullptr, nullptr); }

}  // namespace vardelle
