#include "e2e/ChildProcess.h"

#include "e2e/Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace brevio::e2e {

ChildProcess::ChildProcess(Options options) : m_options(std::move(options)) {}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::start(int timeoutMs) {
  if (!m_options.logFile.isEmpty()) QDir().mkpath(QFileInfo(m_options.logFile).absolutePath());
  m_process.setProgram(m_options.program);
  m_process.setArguments(m_options.arguments);
  m_process.setProcessEnvironment(m_options.environment);
  if (!m_options.workingDirectory.isEmpty()) m_process.setWorkingDirectory(m_options.workingDirectory);
  if (!m_options.keepStdin) m_process.setStandardInputFile(QProcess::nullDevice());

  int side = -1;
  if (m_options.terminal) {
    if (::openpty(&m_terminalMain, &m_terminalSide, nullptr, nullptr, nullptr) != 0) return false;
    termios mode{};
    ::tcgetattr(m_terminalSide, &mode);
    ::cfmakeraw(&mode);  // no "\r\n" translation, no echo
    ::tcsetattr(m_terminalSide, TCSANOW, &mode);
    ::fcntl(m_terminalMain, F_SETFD, FD_CLOEXEC);
    side = m_terminalSide;
  } else if (!m_options.logFile.isEmpty()) {
    m_process.setStandardOutputFile(m_options.logFile);
    m_process.setStandardErrorFile(m_options.logFile, QIODevice::Append);
  }

  // Runs in the child between fork and exec: only async-signal-safe calls.
  m_process.setChildProcessModifier([side] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (side >= 0) {
      ::dup2(side, STDOUT_FILENO);
      ::dup2(side, STDERR_FILENO);
    }
  });
  m_process.start();
  const bool started = m_process.waitForStarted(timeoutMs);
  if (m_options.terminal) {
    // Only the child keeps the terminal's other end, so reading ends when it exits.
    ::close(m_terminalSide);
    m_terminalSide = -1;
    if (started) {
      m_reader = std::thread([this] { readTerminal(); });
    } else {
      ::close(m_terminalMain);
      m_terminalMain = -1;
    }
  }
  return started;
}

void ChildProcess::readTerminal() {
  QFile log(m_options.logFile);
  const bool logging = !m_options.logFile.isEmpty() && log.open(QIODevice::WriteOnly | QIODevice::Truncate);
  char buffer[4096];
  while (true) {
    pollfd entry{m_terminalMain, POLLIN, 0};
    const int ready = ::poll(&entry, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      if (m_stopReading.load()) break;
      continue;
    }
    const ssize_t count = ::read(m_terminalMain, buffer, sizeof buffer);
    if (count <= 0) {
      if (count < 0 && errno == EINTR) continue;
      break;  // EIO: every writer has gone
    }
    {
      QMutexLocker lock(&m_mutex);
      m_terminalText.append(buffer, count);
    }
    if (logging) {
      log.write(buffer, count);
      log.flush();
    }
  }
}

void ChildProcess::stop(int graceMs) {
  if (m_process.state() != QProcess::NotRunning) {
    m_process.terminate();
    if (!m_process.waitForFinished(graceMs)) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
  if (m_reader.joinable()) {
    m_stopReading.store(true);
    m_reader.join();
  }
  if (m_terminalMain >= 0) {
    ::close(m_terminalMain);
    m_terminalMain = -1;
  }
}

bool ChildProcess::running() const { return m_process.state() != QProcess::NotRunning; }

qint64 ChildProcess::pid() const { return m_process.processId(); }

int ChildProcess::exitCode() const { return m_process.exitCode(); }

QProcess::ExitStatus ChildProcess::exitStatus() const { return m_process.exitStatus(); }

bool ChildProcess::waitForExit(int timeoutMs) {
  return waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
}

QByteArray ChildProcess::output() const {
  if (m_options.terminal) {
    QMutexLocker lock(&m_mutex);
    return m_terminalText;
  }
  QFile log(m_options.logFile);
  if (!log.open(QIODevice::ReadOnly)) return {};
  return log.readAll();
}

}  // namespace brevio::e2e
