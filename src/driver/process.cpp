/*
 * Starts a child program, gathers what it writes to its two output streams, and waits for it to
 * end. Both public functions forward to one worker, and differ only in whether the child's
 * environment is filtered from this process's `environ` or from a list the caller gives. The
 * worker runs in a fixed order: pipes, argument and environment arrays, spawn, closing the
 * parent's write ends, reading until both pipes end, then reaping the child. The call blocks
 * throughout, with no time limit.
 */
#include "driver/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace vux {

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  // Resets the slot to -1 so that the destructor does not close the same descriptor twice.
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

// Compares whole names, case included: "PATH=/bin" is dropped by "PATH" but not by "PAT". An entry
// without '=' counts as a name in full.
bool dropped(std::string_view entry, const std::vector<std::string>& drop) {
  size_t eq = entry.find('=');
  std::string_view name = entry.substr(0, eq);
  for (const auto& d : drop)
    if (name == d) return true;
  return false;
}

}  // namespace

namespace {

std::optional<ProcessResult> spawn_and_collect(const std::vector<std::string>& argv,
                                               const std::vector<std::string>* base_env,
                                               const std::vector<std::string>& drop_env,
                                               std::string* start_error) {
  if (argv.empty()) return std::nullopt;
  Pipe out, err;
  // O_CLOEXEC keeps the pipe's own descriptors out of the child; the copies that dup2 makes at 1
  // and 2 lack the flag and survive the exec.
  if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0) {
    if (start_error) *start_error = std::strerror(errno);
    return std::nullopt;
  }

  // Both arrays borrow their characters from the caller's strings or `environ`, and end with the
  // null pointer that exec expects.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  if (base_env) {
    for (const auto& e : *base_env)
      if (!dropped(e, drop_env)) env.push_back(const_cast<char*>(e.c_str()));
  } else {
    for (char** e = environ; e && *e; ++e)
      if (!dropped(*e, drop_env)) env.push_back(*e);
  }
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends, or the reads below would never see end of file.
  out.close_end(1);
  err.close_end(1);
  // posix_spawnp returns the error number itself, so the text comes from `rc`, not errno.
  if (rc != 0) {
    if (start_error) *start_error = std::strerror(rc);
    return std::nullopt;
  }

  // Drain both pipes together so a chatty stderr cannot block the child.
  ProcessResult result;
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // poll ignores a negative descriptor, so the finished stream drops out while the other is
        // still read; `Pipe` keeps the real descriptor and closes it.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

std::optional<ProcessResult> run_process(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& drop_env,
                                         std::string* start_error) {
  return spawn_and_collect(argv, nullptr, drop_env, start_error);
}

std::optional<ProcessResult> run_process_with_env(const std::vector<std::string>& argv,
                                                  const std::vector<std::string>& base_env,
                                                  const std::vector<std::string>& drop_env,
                                                  std::string* start_error) {
  return spawn_and_collect(argv, &base_env, drop_env, start_error);
}

}  // namespace vux
