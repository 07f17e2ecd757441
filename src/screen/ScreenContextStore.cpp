#include "screen/ScreenContextStore.h"

#include "platform/core/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace brevio {

namespace {

std::optional<QString> readTrimmedMarker(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(file.readAll());
  if (decoder.hasError()) return std::nullopt;
  return text.trimmed();
}

}  // namespace

bool isSafeSessionId(const QString& text) {
  static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return safe.match(text).hasMatch();
}

QString ScreenContextStore::rootFolder() { return appDataFolder() + QStringLiteral("/screens"); }

std::optional<QString> ScreenContextStore::liveSessionId(const QString& root) {
  const auto marker = readTrimmedMarker(root + QStringLiteral("/.live"));
  if (!marker || !isSafeSessionId(*marker)) return std::nullopt;
  return marker;
}

std::optional<QString> ScreenContextStore::sessionId(const QString& agentSession, const QString& root,
                                                     bool* listingFailed) {
  if (listingFailed) *listingFailed = false;
  if (!isSafeSessionId(agentSession)) return std::nullopt;
  const QDir folder(root);
  if (!folder.exists()) {
    if (listingFailed) *listingFailed = true;
    return std::nullopt;
  }
  const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& entry : entries) {
    if (!isSafeSessionId(entry)) continue;
    const auto marker = readTrimmedMarker(root + u'/' + entry + QStringLiteral("/.agent-session"));
    if (marker && *marker == agentSession) return entry;
  }
  return std::nullopt;
}

std::optional<qint64> ScreenContextStore::expiryMarker(const QString& sessionFolder) {
  const auto marker = readTrimmedMarker(sessionFolder + QStringLiteral("/expired"));
  if (!marker || marker->isEmpty()) return std::nullopt;
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  if (!integer.match(*marker).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 days = marker->toLongLong(&ok);
  if (!ok) return std::nullopt;
  return days;
}

ScreenFolderReadLock::ScreenFolderReadLock(const QString& root) {
  const QByteArray path = QFile::encodeName(root + QStringLiteral("/.lock"));
  m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m_fd < 0) return;
  int result;
  do {
    result = ::flock(m_fd, LOCK_SH);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

ScreenFolderReadLock::~ScreenFolderReadLock() {
  if (m_fd < 0) return;
  ::flock(m_fd, LOCK_UN);
  ::close(m_fd);
}

}  // namespace brevio
