#include "support/OrdinaryUser.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevio::test {

namespace {

constexpr uid_t kNobody = 65534;

// Gives the folders it made back to their owner's reach, so the parent
// can remove them whatever modes the child left.
void openUp(const QString& folder) {
  ::chmod(QFile::encodeName(folder).constData(), 0700);
  for (const QString& name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks))
    openUp(folder + u'/' + name);
}

}  // namespace

std::optional<QByteArray> asOrdinaryUser(const std::function<QByteArray(const QString& folder)>& work) {
  QByteArray made = QByteArrayLiteral("/tmp/brevio-ordinary-XXXXXX");
  if (!::mkdtemp(made.data())) return std::nullopt;
  const bool root = ::geteuid() == 0;
  const uid_t user = root ? kNobody : ::geteuid();
  const gid_t group = root ? gid_t(kNobody) : ::getegid();
  if (::chmod(made.constData(), 0755) != 0 || ::chown(made.constData(), user, group) != 0) return std::nullopt;
  const QString folder = QFile::decodeName(made);

  int pipe[2];
  if (::pipe(pipe) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe[0]);
    ::close(pipe[1]);
    QDir(folder).removeRecursively();
    return std::nullopt;
  }
  if (child == 0) {
    ::close(pipe[0]);
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)) ::_exit(2);
    const QByteArray answer = work(folder);
    for (qsizetype written = 0; written < answer.size();) {
      const ssize_t count = ::write(pipe[1], answer.constData() + written, size_t(answer.size() - written));
      if (count <= 0) ::_exit(3);
      written += count;
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  QByteArray answer;
  char buffer[4096];
  for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    answer.append(buffer, count);
  }
  ::close(pipe[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  openUp(folder);
  QDir(folder).removeRecursively();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

}  // namespace brevio::test
