/*
 * Starts a child with fork and exec, collects its output and errors through two pipes, and turns
 * its wait status into a ProcessResult. The parent reads both pipes until they close and only then
 * waits for the child.
 */
#include "support_files/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

std::string BuiltProgram(const std::string& name) {
  return std::string(NETATTACH_BINARY_DIR) + "/" + name;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& env) {
  std::vector<std::string> environment = env;
  bool hasPath = false;
  // rfind with position 0 matches only at the start, so "MYPATH=x" does not count as PATH.
  for (const std::string& entry : environment) hasPath |= entry.rfind("PATH=", 0) == 0;
  if (!hasPath) environment.push_back("PATH=/usr/local/bin:/usr/bin:/bin");

  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    // _exit leaves without running the exit handlers and stream flushes copied from the test
    // process. 126 means the folder could not be entered, 127 that the program could not be
    // started.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args, envp;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent must give up its write ends, or read would never report the end of the pipes.
  close(out[1]);
  close(err[1]);

  ProcessResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  int open = 2;
  while (open > 0) {
    // Waits on both pipes together: reading one to its end first could block forever while the
    // child is stuck on the other, full one.
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the closed pipe is no longer watched.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}
