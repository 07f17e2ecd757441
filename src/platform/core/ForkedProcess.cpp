#include "platform/core/ForkedProcess.h"

#include "platform/core/DescriptorRange.h"
#include "platform/core/PipeWrite.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brevio {
namespace {

using namespace std::chrono_literals;

// NUL-terminated strings and the pointer array execve takes, made before the
// fork: the child allocates nothing.
struct CStrings {
  std::vector<std::string> strings;
  std::vector<char*> pointers;
  char** data() {
    pointers.clear();
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers.data();
  }
};

CStrings environmentOf(const ProcessRequest& request) {
  CStrings environment;
  if (request.environment) {
    for (const QString& entry : request.environment->toStringList()) environment.strings.emplace_back(entry.toLocal8Bit().constData());
  } else {
    for (char** entry = environ; *entry; ++entry) environment.strings.emplace_back(*entry);
  }
  return environment;
}

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    read = ends[0];
    write = ends[1];
    return true;
  }
  static void close(int& end) {
    if (end >= 0) ::close(end);
    end = -1;
  }
  ~Pipe() {
    close(read);
    close(write);
  }
};

// Reads what `descriptor` holds now into `into`; false at its end.
bool drain(int descriptor, QByteArray& into) {
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, got);
      continue;
    }
    if (got == 0) return false;
    return errno == EAGAIN || errno == EINTR;
  }
}

class Collector {
 public:
  Collector(int toInput, int fromOutput, int fromError, const QByteArray& standardInput)
      : m_input(toInput), m_output(fromOutput), m_error(fromError), m_standardInput(standardInput) {
    for (const int descriptor : {m_input, m_output, m_error}) {
      if (descriptor >= 0) ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    }
    if (m_standardInput.isEmpty()) Pipe::close(m_input);
  }
  ~Collector() {
    Pipe::close(m_input);
    Pipe::close(m_output);
    Pipe::close(m_error);
  }

  // Moves bytes for up to `wait`, or until one of `alsoWatched` turns
  // readable (-1: none).
  void pump(std::chrono::milliseconds wait, std::initializer_list<int> alsoWatched = {}) {
    pollfd watched[5];
    nfds_t count = 0;
    for (const int descriptor : alsoWatched) {
      if (descriptor >= 0 && count < 2) watched[count++] = {descriptor, POLLIN, 0};
    }
    if (m_input >= 0) watched[count++] = {m_input, POLLOUT, 0};
    if (m_output >= 0) watched[count++] = {m_output, POLLIN, 0};
    if (m_error >= 0) watched[count++] = {m_error, POLLIN, 0};
    if (count == 0) {
      ::poll(nullptr, 0, static_cast<int>(wait.count()));
      return;
    }
    if (::poll(watched, count, static_cast<int>(wait.count())) <= 0) return;
    feed();
    if (m_output >= 0 && !drain(m_output, output)) Pipe::close(m_output);
    if (m_error >= 0 && !drain(m_error, error)) Pipe::close(m_error);
  }

  QByteArray output;
  QByteArray error;

 private:
  void feed() {
    if (m_input < 0) return;
    const ssize_t written = writeWithoutPipeSignal(m_input, m_standardInput.constData() + m_written,
                                                   static_cast<std::size_t>(m_standardInput.size() - m_written));
    if (written > 0) m_written += written;
    if ((written < 0 && errno != EAGAIN && errno != EINTR) || m_written >= m_standardInput.size()) Pipe::close(m_input);
  }

  int m_input;
  int m_output;
  int m_error;
  QByteArray m_standardInput;
  qsizetype m_written = 0;
};

// Why a wait ended.
enum class Wait { ended, expired, stopped, abandoned };

// Collects until `ended` holds, `until` passes or the request asks to stop
// or abandon the run; `watched` turning readable is looked at at once.
Wait waitUntil(const std::function<bool()>& ended, Collector& collector, const QDeadlineTimer& until,
               const ProcessRequest* request = nullptr, int watched = -1) {
  for (;;) {
    if (ended()) return Wait::ended;
    if (request && request->abandonWhen && request->abandonWhen()) return Wait::abandoned;
    if (request && request->stopWhen && request->stopWhen()) return Wait::stopped;
    if (until.hasExpired()) return Wait::expired;
    collector.pump(std::min<std::chrono::milliseconds>(50ms, std::chrono::milliseconds(until.remainingTime())),
                   {watched, request && request->abandonWhen ? request->abandonWhenReadable : -1});
    if (request && request->outputBytes) *request->outputBytes = collector.output.size() + collector.error.size();
  }
}

Wait waitFor(pid_t child, int& status, Collector& collector, const QDeadlineTimer& until,
             const ProcessRequest* request = nullptr) {
  return waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, collector, until, request);
}

// Waits 2 s for `child` to end, then kills it.
void reapWithinGrace(pid_t child, int& status, Collector& collector) {
  if (waitFor(child, status, collector, QDeadlineTimer(2s)) == Wait::ended) return;
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
}

// What the child said of its start so far.
enum class Start { unknown, started, failed };

// Read from the startup pipe, which closes on exec and carries the errno of
// a start that failed.
Start startOf(int startup, int& failure) {
  ssize_t got;
  do got = ::read(startup, &failure, sizeof failure);
  while (got < 0 && errno == EINTR);
  if (got == sizeof failure) return Start::failed;
  if (got < 0 && errno == EAGAIN) return Start::unknown;
  return Start::started;
}

// The program, its arguments, environment and folder as execve and chdir
// take them, made before the fork: the child allocates nothing. Not copied,
// as argv and envp point into it.
struct ExecImage {
  ExecImage(const ProcessRequest& request, const QString& program)
      : path(QFile::encodeName(program).constData()),
        environment(environmentOf(request)),
        folder(QFile::encodeName(request.workingDirectory).constData()),
        openLimit(openDescriptorLimit()) {
    arguments.strings.emplace_back(QFile::encodeName(request.program).constData());
    for (const QString& argument : request.arguments) arguments.strings.emplace_back(argument.toLocal8Bit().constData());
    argv = arguments.data();
    envp = environment.data();
  }
  ExecImage(const ExecImage&) = delete;
  ExecImage& operator=(const ExecImage&) = delete;

  std::string path;
  CStrings arguments;
  CStrings environment;
  std::string folder;
  char** argv = nullptr;
  char** envp = nullptr;
  int openLimit;
};

// In the child: says through the startup pipe why the start failed (errno),
// and ends.
[[noreturn]] void failStart(int startup) {
  const int failure = errno;
  [[maybe_unused]] const auto written = ::write(startup, &failure, sizeof failure);
  ::_exit(127);
}

// In the child: takes the pipes' ends as its standard three and becomes the
// program, or says why it could not through `startup`.
[[noreturn]] void execInChild(const ExecImage& image, const ProcessRequest& request, int input, int output, int error,
                              int startup) {
  // As an exec'd program expects them, whatever this process holds.
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(error, 2) < 0) ::_exit(127);
  // The program gets only its standard three, whatever this process had
  // open without close-on-exec. Marked rather than closed, as the child
  // still needs some until then (the startup pipe, a Landlock ruleset).
  closeOnExecFrom(3, image.openLimit);
  if (!image.folder.empty() && ::chdir(image.folder.c_str()) != 0) failStart(startup);
  if (request.inChildBeforeStart) request.inChildBeforeStart();
  ::execve(image.path.c_str(), image.argv, image.envp);
  failStart(startup);
}

// How the wait for the child's start ended.
struct StartWait {
  Start start = Start::unknown;
  Wait waited = Wait::ended;
  bool reaped = false;
  int failure = 0;
};

// Waits until the child has started, failed to start or ended, under the
// request's own deadline and with the output drained meanwhile.
StartWait awaitStart(pid_t child, int startup, int& status, Collector& collector, const QDeadlineTimer& deadline,
                     const ProcessRequest& request) {
  // The startup pipe closes on exec: whatever holds it until then (a child
  // that stays behind) has closed it too. Waited on only while the child
  // lives: one that kept it open by mistake, or a process it left holding
  // it, must not stop this run, nor a program that fills its pipes.
  ::fcntl(startup, F_SETFL, ::fcntl(startup, F_GETFL) | O_NONBLOCK);
  StartWait wait;
  wait.waited = waitUntil(
      [&] {
        if ((wait.start = startOf(startup, wait.failure)) != Start::unknown) return true;
        wait.reaped = ::waitpid(child, &status, WNOHANG) == child;
        return wait.reaped;
      },
      collector, deadline, &request, startup);
  // Ended without a word of failure: it ran.
  if (wait.reaped && (wait.start = startOf(startup, wait.failure)) == Start::unknown) wait.start = Start::started;
  return wait;
}

// Fills how the run ended from the child's wait status.
void describeEnd(ProcessResult& result, int status) {
  result.crashed = !result.timedOut && !result.abandoned && WIFSIGNALED(status);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (result.abandoned) result.errorString = QStringLiteral("abandoned");
  else if (result.timedOut) result.errorString = QStringLiteral("timed out");
  else if (result.crashed) result.errorString = QStringLiteral("crashed with signal %1").arg(WTERMSIG(status));
}

// Follows a forked child from its start to its end: what it wrote, how it
// ended, and an end forced when the deadline passes or the request says so.
void superviseChild(pid_t child, int startup, Collector& collector, const ProcessRequest& request,
                    ProcessResult& result) {
  const QDeadlineTimer deadline(request.timeout);
  int status = 0;
  const StartWait started = awaitStart(child, startup, status, collector, deadline, request);
  if (started.start == Start::failed) {
    // It exits right after saying so.
    if (!started.reaped) reapWithinGrace(child, status, collector);
    result.errorString = QString::fromLocal8Bit(std::strerror(started.failure));
    return;
  }
  result.started = started.start == Start::started;
  Wait waited = started.waited;
  if (waited == Wait::ended && !started.reaped) waited = waitFor(child, status, collector, deadline, &request);
  if (waited != Wait::ended) {
    ::kill(child, SIGTERM);
    reapWithinGrace(child, status, collector);
    result.timedOut = waited != Wait::abandoned;
  }
  result.abandoned = waited == Wait::abandoned || (request.abandonWhen && request.abandonWhen());
  collector.pump(0ms);
  result.standardOutput = collector.output;
  result.standardError = collector.error;
  describeEnd(result, status);
}

}  // namespace

ProcessResult runForked(const ProcessRequest& request) {
  ProcessResult result;
  const QString program = request.program.contains(u'/') ? request.program : QStandardPaths::findExecutable(request.program);
  if (program.isEmpty()) {
    result.errorString = QStringLiteral("%1 was not found").arg(request.program);
    return result;
  }
  const ExecImage image(request, program);
  Pipe input, output, error, startup;
  if (!input.open() || !output.open() || !error.open() || !startup.open()) {
    result.errorString = QString::fromLocal8Bit(std::strerror(errno));
    return result;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    result.errorString = QString::fromLocal8Bit(std::strerror(errno));
    return result;
  }
  if (child == 0) execInChild(image, request, input.read, output.write, error.write, startup.write);
  Pipe::close(input.read);
  Pipe::close(output.write);
  Pipe::close(error.write);
  Pipe::close(startup.write);
  Collector collector(std::exchange(input.write, -1), std::exchange(output.read, -1), std::exchange(error.read, -1),
                      request.standardInput);
  superviseChild(child, startup.read, collector, request, result);
  return result;
}

}  // namespace brevio
