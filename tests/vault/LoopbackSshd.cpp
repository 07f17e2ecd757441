#include "LoopbackSshd.h"

#include "LoopbackServerProcess.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace brevio::test {
namespace {

const QString kServer = QStringLiteral("/usr/sbin/sshd");
// As root the server needs its privilege separation folder, which the
// system's own service makes at boot.
const QString kPrivilegeSeparationFolder = QStringLiteral("/run/sshd");

bool run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  return process.waitForFinished(60000) && process.exitCode() == 0;
}

QString readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

}  // namespace

LoopbackSshd::LoopbackSshd() : m_folder(makeTempFolder(QStringLiteral("sshd"))) {
  if (!QFile::exists(kServer)) {
    m_problem = kServer + QStringLiteral(" is not installed (openssh-server)");
    return;
  }
  const passwd* account = ::getpwuid(::geteuid());
  m_user = account ? QString::fromLocal8Bit(account->pw_name) : QString();
  const QString shell = account ? QString::fromLocal8Bit(account->pw_shell) : QString();
  m_hasLoginShell = !shell.isEmpty() && !shell.endsWith(QStringLiteral("/nologin")) && !shell.endsWith(QStringLiteral("/false"));
  if (::geteuid() == 0 && !QDir().exists(kPrivilegeSeparationFolder)) QDir().mkpath(kPrivilegeSeparationFolder);
  const QString hostKey = m_folder + QStringLiteral("/host");
  if (!run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", hostKey}) ||
      !run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", clientKey()})) {
    m_problem = QStringLiteral("ssh-keygen made no keys");
    return;
  }
  QFile::copy(clientKey() + QStringLiteral(".pub"), m_folder + QStringLiteral("/authorized_keys"));
  m_port = freeLoopbackPort();
  const QString config = m_folder + QStringLiteral("/sshd_config");
  QFile file(config);
  if (m_port == 0 || !file.open(QIODevice::WriteOnly)) {
    m_problem = QStringLiteral("no loopback port or configuration for sshd");
    return;
  }
  file.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile none\nAuthorizedKeysFile %3\n"
                            "PasswordAuthentication no\nKbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                            "UsePAM no\nStrictModes no\nPermitRootLogin prohibit-password\nLogLevel ERROR\n")
                 .arg(m_port)
                 .arg(hostKey, m_folder + QStringLiteral("/authorized_keys"))
                 .toUtf8());
  file.close();
  m_knownHostsLine = QStringLiteral("[127.0.0.1]:%1 ").arg(m_port) + readFile(hostKey + QStringLiteral(".pub")).section(u' ', 0, 1);
  m_server.setProcessChannelMode(QProcess::MergedChannels);
  m_server.start(kServer, {"-D", "-e", "-f", config});
  if (!m_server.waitForStarted(30000)) {
    m_problem = QStringLiteral("sshd did not start: ") + m_server.errorString();
    return;
  }
  m_problem = waitUntilServing(m_server, m_port, QStringLiteral("sshd"));
}

LoopbackSshd::~LoopbackSshd() { stopServer(m_server); }

QString LoopbackSshd::address() const { return QStringLiteral("ssh://%1@127.0.0.1:%2").arg(m_user).arg(m_port); }

}  // namespace brevio::test
