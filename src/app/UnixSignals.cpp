#include "app/UnixSignals.h"

#include "app/QuitCause.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace brevio {
namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int signal, siginfo_t* info, void*) {
  SignalRecord record{};
  record.signal = signal;
  // Only a user's kill (or sigqueue) names its sender; the kernel's own do not.
  if (info && (info->si_code == SI_USER || info->si_code == SI_QUEUE)) {
    record.pid = info->si_pid;
    record.uid = info->si_uid;
  }
  writeSignalRecord(g_signalPipe[1], record);
}

}  // namespace

// Only async-signal-safe work here: one record into the pipe. The write may
// set errno under the code the signal interrupted, so it is put back.
void writeSignalRecord(int fd, const SignalRecord& record) {
  const int savedErrno = errno;
  [[maybe_unused]] const ssize_t written = ::write(fd, &record, sizeof record);
  errno = savedErrno;
}

std::optional<SignalRecord> readSignalRecord(int fd) {
  SignalRecord record{};
  if (::read(fd, &record, sizeof record) != ssize_t(sizeof record)) return std::nullopt;
  return record;
}

void quitOnTerminationSignals() {
  if (g_signalPipe[0] != -1) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    const std::optional<SignalRecord> record = readSignalRecord(g_signalPipe[0]);
    const QuitCause::SignalSender sender{record ? record->signal : 0, record ? record->pid : 0,
                                         record ? record->uid : 0};
    QuitCause::record(QuitCause::signalText(sender, QuitCause::commandLineOf(sender.pid)));
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_sigaction = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace brevio
