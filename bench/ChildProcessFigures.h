#pragma once

// Memory benchmarks measure each case in a process of its own, so no case
// inherits the heap, the mapped files or the primitives of one before it.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace brevio::bench {

// The figures `work` returns in a forked child, or nothing where the child
// failed (its error goes to stderr). `Figures` crosses the pipe as bytes.
template <typename Figures>
std::optional<Figures> figuresFromChild(const std::function<Figures()>& work) {
  static_assert(std::is_trivially_copyable_v<Figures>, "the figures cross a pipe as bytes");
  std::array<int, 2> pipe{};
  if (::pipe(pipe.data()) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) {
    ::close(pipe[0]);
    ::close(pipe[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(pipe[0]);
    Figures figures{};
    try {
      figures = work();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      _exit(1);
    }
    const ssize_t written = ::write(pipe[1], &figures, sizeof figures);
    _exit(written == static_cast<ssize_t>(sizeof figures) ? 0 : 1);
  }
  ::close(pipe[1]);
  Figures figures{};
  const ssize_t read = ::read(pipe[0], &figures, sizeof figures);
  ::close(pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (read != static_cast<ssize_t>(sizeof figures) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  return figures;
}

}  // namespace brevio::bench
