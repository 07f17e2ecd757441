#include "vault/GitSettingsWatch.h"

#include "platform/core/RootedFolder.h"

#include <QDir>
#include <QFile>

#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace brevio {
namespace {

constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                   IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

bool isSettingsName(const char* name) {
  return std::strcmp(name, "config") == 0 || std::strcmp(name, "config.worktree") == 0;
}

// .git itself replaced, in the vault's folder.
constexpr std::uint32_t kReplaced = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE;

// Larger than any settings file git is given to run on.
constexpr qint64 kMostSettingsBytes = 1 << 20;

// Through the notes folder's room: never through a link, never from a FIFO
// (which would hold the caller), within a bound. A file that cannot be read
// reads as empty, which differs from what was judged unless that was empty too.
std::optional<QByteArray> bytesAt(const RootedFolder& vault, const QString& relative) {
  RootedRead read = vault.read(relative, kMostSettingsBytes);
  if (read.missing) return std::nullopt;
  return read.bytes.value_or(QByteArray());
}

}  // namespace

GitSettingsWatch::GitSettingsWatch(const QString& vault, const JudgedSettings& judged) {
  const QString root = QDir::cleanPath(vault);
  const QString gitDir = root + QStringLiteral("/.git");
  m_descriptor = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  const auto watch = [this](const QString& folder) {
    return m_descriptor < 0 ? -1 : ::inotify_add_watch(m_descriptor, QFile::encodeName(folder).constData(), kChanges);
  };
  m_gitDirWatch = watch(gitDir);
  m_rootWatch = watch(root);
  if (m_gitDirWatch < 0 || m_rootWatch < 0) {
    m_refusal = QStringLiteral("git was not started: the notes folder's git settings cannot be watched while git runs (") +
                QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(")");
    return;
  }
  const RootedFolder room(root);
  if (bytesAt(room, QStringLiteral(".git/config")) != judged.config ||
      bytesAt(room, QStringLiteral(".git/config.worktree")) != judged.worktreeConfig) {
    m_refusal = changedSentence();
    m_differed = true;
  }
}

QString GitSettingsWatch::changedSentence() {
  return QStringLiteral(
      "git was not started: the notes folder's git settings changed after Tavlin checked them; Tavlin runs no more "
      "git there until it checks them again at the next commit");
}

GitSettingsWatch::~GitSettingsWatch() {
  if (m_descriptor >= 0) ::close(m_descriptor);
}

bool GitSettingsWatch::changed() {
  if (m_changed || m_descriptor < 0) return m_changed;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(m_descriptor, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      const bool named = event->len > 0;
      if (event->wd == m_gitDirWatch) {
        if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) || (named && isSettingsName(event->name)))
          m_changed = true;
      } else if (event->wd == m_rootWatch) {
        if (named && std::strcmp(event->name, ".git") == 0 && (event->mask & kReplaced)) m_changed = true;
      }
      if (event->mask & IN_Q_OVERFLOW) m_changed = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return m_changed;
}

}  // namespace brevio
