#include "platform/core/ProcessRunner.h"


#include "platform/core/ForkedProcess.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <qcoro/qcoroprocess.h>

namespace brevio {
namespace {

void prepare(QProcess& process, const ProcessRequest& request) {
  process.setProgram(request.program);
  process.setArguments(request.arguments);
  if (!request.workingDirectory.isEmpty()) process.setWorkingDirectory(request.workingDirectory);
  if (request.environment) process.setProcessEnvironment(*request.environment);
  if (request.inChildBeforeStart) process.setChildProcessModifier(request.inChildBeforeStart);
}

ProcessResult collect(QProcess& process, bool started, bool finished) {
  ProcessResult result;
  result.started = started;
  if (!started) {
    result.errorString = process.errorString();
    return result;
  }
  if (!finished) {
    result.timedOut = true;
    process.kill();
    process.waitForFinished(2000);
  }
  result.crashed = !result.timedOut && process.exitStatus() == QProcess::CrashExit;
  result.exitCode = process.exitCode();
  result.standardOutput = process.readAllStandardOutput();
  result.standardError = process.readAllStandardError();
  if (result.timedOut) result.errorString = QStringLiteral("timed out");
  else if (result.crashed) result.errorString = process.errorString();
  return result;
}

int timeoutMs(const ProcessRequest& request) {
  return static_cast<int>(std::min<qint64>(request.timeout.count(), std::numeric_limits<int>::max()));
}

bool waitUntilFinished(QProcess& process, const ProcessRequest& request) {
  if (!request.stopWhen) return process.waitForFinished(timeoutMs(request));
  QDeadlineTimer deadline(request.timeout);
  constexpr int kAskEveryMs = 250;
  while (true) {
    const int step = static_cast<int>(std::min<qint64>(kAskEveryMs, std::max<qint64>(deadline.remainingTime(), 0)));
    if (process.waitForFinished(step) || process.state() == QProcess::NotRunning) return true;
    if (deadline.hasExpired() || request.stopWhen()) return false;
  }
}

}  // namespace

ProcessRunner& ProcessRunner::system() {
  static SystemProcessRunner runner;
  return runner;
}

ProcessResult SystemProcessRunner::run(const ProcessRequest& request) {
  if (request.inChildBeforeStart || request.abandonWhen) return runForked(request);
  QProcess process;
  prepare(process, request);
  process.start();
  const bool started = process.waitForStarted(10000);
  if (started) {
    if (!request.standardInput.isEmpty()) process.write(request.standardInput);
    process.closeWriteChannel();
  }
  const bool finished = started && waitUntilFinished(process, request);
  return collect(process, started, finished);
}

QCoro::Task<ProcessResult> SystemProcessRunner::runAsync(ProcessRequest request) {
  QProcess process;
  prepare(process, request);
  auto coProcess = qCoro(process);
  const bool started = co_await coProcess.start();
  if (started) {
    if (!request.standardInput.isEmpty()) process.write(request.standardInput);
    process.closeWriteChannel();
  }
  const bool finished = started && co_await coProcess.waitForFinished(request.timeout);
  co_return collect(process, started, finished);
}

QProcessEnvironment cleanEnvironment(const QStringList& droppedPrefixes, const QProcessEnvironment& overrides) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const QString& name : environment.keys()) {
    for (const QString& prefix : droppedPrefixes) {
      if (name.startsWith(prefix)) {
        environment.remove(name);
        break;
      }
    }
  }
  for (const QString& name : overrides.keys()) environment.insert(name, overrides.value(name));
  return environment;
}

}  // namespace brevio
