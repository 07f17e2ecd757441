#include "app/FatalSignalHandler.h"

#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevio {
namespace {

constexpr std::array kFatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// A stack overflow leaves no stack to run the handler on: it runs on this one
// (installed for the thread that installs the handler, the main thread).
constexpr size_t kAlternateStackSize = 256 * 1024;
alignas(16) char g_alternateStack[kAlternateStackSize];

int g_fd = -1;
char g_partialPath[4096];
char g_finalPath[4096];
char g_header[512];
size_t g_headerLength = 0;

void writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written <= 0) return;
    data += written;
    length -= size_t(written);
  }
}

// Writes a decimal number into out (room for 12 characters); returns its length.
size_t formatNumber(int value, char* out) {
  char digits[12];
  size_t count = 0;
  const bool negative = value < 0;
  unsigned magnitude = negative ? 0U - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[count++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  size_t length = 0;
  if (negative) out[length++] = '-';
  while (count > 0) out[length++] = digits[--count];
  return length;
}

// The thread writing the log; others that fault meanwhile wait for it to end
// the process, since their default action would cut its log short.
std::atomic<pid_t> g_writer{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

constexpr int kWriterGraceSeconds = 10;

[[noreturn]] void dieOf(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  // The handler blocks its own signal; unblocked, the raised one takes its
  // default action here and now.
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  ::_exit(128 + signal);
}

void writeLog(int signal) {
  // The header goes out in one write, so a log cut short still opens with it.
  char line[sizeof(g_header) + 32];
  size_t length = g_headerLength;
  std::memcpy(line, g_header, length);
  static constexpr char kSignalField[] = ",\"signal\":";
  std::memcpy(line + length, kSignalField, sizeof(kSignalField) - 1);
  length += sizeof(kSignalField) - 1;
  length += formatNumber(signal, line + length);
  line[length++] = '}';
  line[length++] = '\n';
  writeAll(g_fd, line, length);
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, count, g_fd);
  ::fsync(g_fd);
  ::close(g_fd);
  g_fd = -1;
  ::rename(g_partialPath, g_finalPath);
}

void onFatalSignal(int signal) {
  const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
  pid_t writer = 0;
  if (g_writer.compare_exchange_strong(writer, self)) {
    if (g_fd >= 0) writeLog(signal);
    dieOf(signal);
  }
  // The writer itself faulting again leaves its partial log, which the next
  // launch keeps; any other thread waits for the writer to end the process.
  if (writer != self) {
    for (int waited = 0; waited < kWriterGraceSeconds; ++waited) ::sleep(1);
  }
  dieOf(signal);
}

// "Tavlin-<launch ms>-<pid>.ips.partial": the pid, or 0 when the name has none.
qint64 pidOfPartialFile(const QString& name) {
  const QString stem = name.left(name.size() - qsizetype(std::strlen(".ips.partial")));
  bool ok = false;
  const qint64 pid = stem.section(QLatin1Char('-'), -1).toLongLong(&ok);
  return ok && pid > 0 ? pid : 0;
}

bool isRunning(qint64 pid) { return ::kill(pid_t(pid), 0) == 0 || errno == EPERM; }

void installAlternateStack() {
  stack_t stack {};
  stack.ss_sp = g_alternateStack;
  stack.ss_size = sizeof(g_alternateStack);
  stack.ss_flags = 0;
  ::sigaltstack(&stack, nullptr);
}

bool copyPath(char (&target)[4096], const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  if (bytes.size() >= qsizetype(sizeof(target))) return false;
  std::memcpy(target, bytes.constData(), size_t(bytes.size()) + 1);
  return true;
}

}  // namespace

void installFatalSignalHandler(const QString& folder) {
  if (g_fd >= 0 || !makeOwnerOnlyFolder(folder)) return;
  // A partial file left empty by a run that could not write (SIGKILL) is
  // noise; one that holds a log was cut short by a second fault and is kept as
  // a crash log; one of a copy still running is that copy's prepared log.
  for (const QString& stale : QDir(folder).entryList({QStringLiteral("*.ips.partial")}, QDir::Files)) {
    const qint64 pid = pidOfPartialFile(stale);
    if (pid != 0 && pid != qint64(::getpid()) && isRunning(pid)) continue;
    const QString path = folder + QLatin1Char('/') + stale;
    if (QFileInfo(path).size() > 0 && QFile::rename(path, path.chopped(qsizetype(std::strlen(".partial"))))) continue;
    QFile::remove(path);
  }

  const QString stem = folder + QStringLiteral("/Tavlin-%1-%2")
                                    .arg(QDateTime::currentMSecsSinceEpoch())
                                    .arg(qint64(::getpid()));
  if (!copyPath(g_partialPath, stem + QStringLiteral(".ips.partial")) ||
      !copyPath(g_finalPath, stem + QStringLiteral(".ips")))
    return;
  const QByteArray header = QStringLiteral("{\"bundleID\":\"%1\",\"app_version\":\"%2\",\"pid\":%3")
                                .arg(QString::fromLatin1(kBundleIdentifier), appVersion())
                                .arg(qint64(::getpid()))
                                .toUtf8();
  if (header.size() >= qsizetype(sizeof(g_header))) return;
  std::memcpy(g_header, header.constData(), size_t(header.size()));
  g_headerLength = size_t(header.size());

  g_fd = ::open(g_partialPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (g_fd < 0) return;
  void* warmUp[1];
  ::backtrace(warmUp, 1);  // loads the unwinder now, not inside the handler

  installAlternateStack();
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

void uninstallFatalSignalHandler() {
  if (g_fd < 0) return;
  for (int signal : kFatalSignals) ::signal(signal, SIG_DFL);
  ::close(g_fd);
  g_fd = -1;
  ::unlink(g_partialPath);
}

}  // namespace brevio
