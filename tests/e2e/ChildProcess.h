#pragma once

#include <QByteArray>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

namespace brevio::e2e {

// One program the sealed world runs: started from an argument list, its output
// written to a log file, and stopped (TERM, then KILL) when this object ends.
// The kernel kills it too if the test process dies first (a crash, a CTest
// timeout), so no service outlives its test.
class ChildProcess {
 public:
  struct Options {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
    QString workingDirectory;
    QString logFile;        // standard output and error go here
    // Standard output and error are a terminal (raw mode) instead of a plain
    // file: programs that log to the console only when it is a terminal do.
    // The log file and `output()` still get everything.
    bool terminal = false;
    bool keepStdin = false;  // standard input stays a pipe the test can write
  };

  explicit ChildProcess(Options options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool start(int timeoutMs = 10000);
  // TERM, `graceMs` to end, then KILL. Safe to call again.
  void stop(int graceMs = 5000);

  bool running() const;
  qint64 pid() const;
  int exitCode() const;
  QProcess::ExitStatus exitStatus() const;
  // Waits (running the event loop) until the program ends.
  bool waitForExit(int timeoutMs);

  // Everything the program has written so far (the log file's content).
  QByteArray output() const;
  QString logFile() const { return m_options.logFile; }
  QProcess& process() { return m_process; }

 private:
  void readTerminal();

  Options m_options;
  QProcess m_process;
  int m_terminalMain = -1;
  int m_terminalSide = -1;
  std::thread m_reader;
  std::atomic<bool> m_stopReading{false};
  mutable QMutex m_mutex;
  QByteArray m_terminalText;
};

}  // namespace brevio::e2e
