#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace brevio {

struct ProcessRequest {
  QString program;        // an absolute path or a name found on PATH
  QStringList arguments;  // passed as they are: never through a shell
  QString workingDirectory;
  // The child's whole environment; none inherits this process's environment.
  std::optional<QProcessEnvironment> environment;
  QByteArray standardInput;
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  // Runs in the forked child just before its program starts (to confine
  // it): only async-signal-safe calls, nothing that allocates or locks. It
  // may fork and keep the process it was called in (ForkedProcess.h).
  std::function<void()> inChildBeforeStart;
  // Asked about every quarter second while the child runs (run() only): true
  // stops it as the time-out would.
  std::function<bool()> stopWhen;
  // Asked while the child runs and once it ended: true stops it, and the
  // run counts as abandoned, its result not to be used.
  std::function<bool()> abandonWhen;
  // A descriptor that turns readable when abandonWhen may have turned true,
  // so that it is asked at once rather than at the next look.
  int abandonWhenReadable = -1;
  // Where set, the bytes the child wrote so far on both streams, kept up to
  // date while it runs (a child with inChildBeforeStart or abandonWhen).
  std::atomic<qint64>* outputBytes = nullptr;
};

struct ProcessResult {
  bool started = false;
  bool timedOut = false;
  bool abandoned = false;  // by abandonWhen
  bool crashed = false;
  int exitCode = -1;
  QByteArray standardOutput;
  QByteArray standardError;
  QString errorString;  // why it did not start or finish

  bool succeeded() const { return started && !timedOut && !abandoned && !crashed && exitCode == 0; }
};

// Runs external programs with argument lists. run() blocks the calling thread
// (use it on a serial executor, never on the main thread); runAsync() awaits
// without blocking.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual ProcessResult run(const ProcessRequest& request) = 0;
  virtual QCoro::Task<ProcessResult> runAsync(ProcessRequest request) = 0;

  static ProcessRunner& system();
};

class SystemProcessRunner final : public ProcessRunner {
 public:
  ProcessResult run(const ProcessRequest& request) override;
  QCoro::Task<ProcessResult> runAsync(ProcessRequest request) override;
};

// This process's environment without the variables whose names start with
// one of `droppedPrefixes`, with `overrides` set on top.
QProcessEnvironment cleanEnvironment(const QStringList& droppedPrefixes,
                                     const QProcessEnvironment& overrides = {});

}  // namespace brevio
