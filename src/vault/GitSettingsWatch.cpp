#include "vault/GitSettingsWatch.h"

#include "vault/VaultGitShared.h"
#include "platform/core/RootedFolder.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace brevio {
namespace {

constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                   IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// Files the judgement found absent, as git would read them: each borrows
// another repository's objects, refs or settings.
constexpr const char* kBorrowing[] = {"commondir", "gitdir", "objects/info/alternates", "objects/info/http-alternates"};
// Folders the judgement found empty or absent: remotes of the older form,
// and the repositories of submodules.
constexpr const char* kMustStayEmpty[] = {"remotes", "branches", "modules"};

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

// Through the room like the files: anything but a missing or empty folder
// (a link, a file, a place that cannot be looked at) counts as holding something.
bool holdsEntries(const RootedFolder& vault, const QString& relative) {
  const EntryKind kind = vault.entry(relative).kind;
  if (kind == EntryKind::missing) return false;
  if (kind != EntryKind::folder) return true;
  const std::optional<QList<RootedEntry>> entries = vault.list(relative);
  return !entries || !entries->isEmpty();
}

// Whether what git would read differs from what the judgement read.
bool differsFromJudgement(const RootedFolder& vault, const JudgedSettings& judged) {
  if (bytesAt(vault, QStringLiteral(".git/config")) != judged.config ||
      bytesAt(vault, QStringLiteral(".git/config.worktree")) != judged.worktreeConfig ||
      bytesAt(vault, QStringLiteral(".git/info/attributes")) != judged.attributes) {
    return true;
  }
  const QString gitDir = vault.root() + QStringLiteral("/.git/");
  for (const char* borrowing : kBorrowing) {
    if (existsAt(gitDir + QLatin1String(borrowing))) return true;
  }
  return std::any_of(std::begin(kMustStayEmpty), std::end(kMustStayEmpty),
                     [&](const char* folder) { return holdsEntries(vault, QStringLiteral(".git/") + QLatin1String(folder)); });
}

}  // namespace

bool GitSettingsWatch::Watched::counts(const char* name) const {
  if (names.empty()) return true;
  return std::any_of(names.begin(), names.end(), [name](const char* counted) { return std::strcmp(name, counted) == 0; });
}

bool GitSettingsWatch::watch(const QString& folder, std::vector<const char*> names, bool required) {
  const int watched = ::inotify_add_watch(m_descriptor, QFile::encodeName(folder).constData(), kChanges);
  if (watched < 0) return !required && errno == ENOENT;
  m_watched.push_back({watched, std::move(names)});
  return true;
}

GitSettingsWatch::GitSettingsWatch(const QString& vault, const JudgedSettings& judged) {
  const QString root = QDir::cleanPath(vault);
  const QString gitDir = root + QStringLiteral("/.git");
  m_descriptor = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // A folder that is not there is watched for in its parent: its making
  // counts there.
  const bool watching =
      m_descriptor >= 0 && watch(root, {".git"}, true) &&
      watch(gitDir, {"config", "config.worktree", "commondir", "gitdir", "info", "remotes", "branches", "modules"}, true) &&
      watch(gitDir + QStringLiteral("/info"), {"attributes"}, false) &&
      watch(gitDir + QStringLiteral("/objects"), {"info"}, false) &&
      watch(gitDir + QStringLiteral("/objects/info"), {"alternates", "http-alternates"}, false) &&
      watch(gitDir + QStringLiteral("/remotes"), {}, false) && watch(gitDir + QStringLiteral("/branches"), {}, false) &&
      watch(gitDir + QStringLiteral("/modules"), {}, false);
  if (!watching) {
    m_refusal = QStringLiteral("git was not started: the notes folder's git settings cannot be watched while git runs (") +
                QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(")");
    return;
  }
  if (differsFromJudgement(RootedFolder(root), judged)) {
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
      if (event->mask & IN_Q_OVERFLOW) m_changed = true;
      for (const Watched& watched : m_watched) {
        if (event->wd != watched.descriptor) continue;
        // A folder git reads from moved or went; the vault's own folder
        // (the first watch) counts only for the names in it.
        const bool itself = event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED);
        if ((itself && &watched != &m_watched.front()) || (event->len > 0 && watched.counts(event->name)))
          m_changed = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return m_changed;
}

}  // namespace brevio
