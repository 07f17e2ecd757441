#include "screen/ScreenContextStore.h"

#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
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

QList<ScreenFrame> readIndex(const QString& dir) {
  QFile index(dir + QStringLiteral("/index.json"));
  if (!index.open(QIODevice::ReadOnly)) return {};
  return decodeScreenFrames(index.readAll()).value_or(QList<ScreenFrame>());
}

bool beginsAnyOf(const QSet<QString>& names, const QString& prefix) {
  return std::any_of(names.begin(), names.end(), [&](const QString& name) { return name.startsWith(prefix); });
}

// The session folders under the root (safe names only), with their entries.
QFileInfoList sessionFolders(const QString& root) {
  QFileInfoList folders;
  const QDir dir(root);
  for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
    if (isSafeSessionId(entry.fileName())) folders.append(entry);
  return folders;
}

void removeEntry(const QFileInfo& entry) {
  if (entry.isDir() && !entry.isSymLink()) QDir(entry.filePath()).removeRecursively();
  else QFile::remove(entry.filePath());
}

}  // namespace

bool isSafeSessionId(const QString& text) {
  static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return safe.match(text).hasMatch();
}

std::optional<int> screenFrameNumber(const QString& id) {
  static const QRegularExpression pattern(QStringLiteral("^f([0-9]{1,9})-[0-9]+$"));
  const QRegularExpressionMatch match = pattern.match(id);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toInt();
}

std::shared_ptr<ScreenContextStore> ScreenContextStore::open(const QString& sessionId,
                                                             const std::optional<QString>& agentSession,
                                                             const QString& root) {
  if (!isSafeSessionId(sessionId)) return nullptr;
  const QString dir = root + u'/' + sessionId;
  std::optional<QString> agent;
  if (agentSession && isSafeSessionId(*agentSession)) agent = agentSession;
  return std::shared_ptr<ScreenContextStore>(new ScreenContextStore(sessionId, dir, agent, readIndex(dir)));
}

ScreenContextStore::ScreenContextStore(QString sessionId, QString dir, std::optional<QString> agentSession,
                                       QList<ScreenFrame> frames)
    : m_sessionId(std::move(sessionId)),
      m_dir(std::move(dir)),
      m_agentSession(std::move(agentSession)),
      m_frames(std::move(frames)) {}

QList<ScreenFrame> ScreenContextStore::frames() const {
  const std::lock_guard lock(m_mutex);
  return m_frames;
}

int ScreenContextStore::highestFrameNumber() const {
  const std::lock_guard lock(m_mutex);
  int highest = 0;
  for (const ScreenFrame& frame : m_frames) highest = std::max(highest, screenFrameNumber(frame.id).value_or(0));
  // Images whose index entry was never written still hold their number.
  for (const QString& name : QDir(m_dir).entryList({QStringLiteral("f*.heic")}, QDir::Files))
    highest = std::max(highest, screenFrameNumber(QFileInfo(name).completeBaseName()).value_or(0));
  return highest;
}

bool ScreenContextStore::writeIndex() const {
  return writeFileAtomically(m_dir + QStringLiteral("/index.json"), encodeScreenFrames(m_frames)).ok;
}

std::optional<QString> ScreenContextStore::append(const ScreenFrame& frame, const QByteArray& image) {
  const std::lock_guard lock(m_mutex);
  if (m_closed) return QStringLiteral("the store was closed");
  // The index names the image; a name with a path in it would write elsewhere.
  if (frame.file.isEmpty() || frame.file.contains(u'/') || frame.file.startsWith(u'.'))
    return QStringLiteral("bad image name");
  if (!makeOwnerOnlyFolder(m_dir)) return QStringLiteral("cannot create the session folder");
  if (m_agentSession && m_frames.isEmpty())
    writeFileAtomically(m_dir + QStringLiteral("/.agent-session"), m_agentSession->toUtf8());
  const WriteOutcome written = writeFileAtomically(m_dir + u'/' + frame.file, image);
  if (!written.ok) return written.error;
  m_frames.append(frame);
  if (!writeIndex()) return QStringLiteral("cannot write the index");
  return std::nullopt;
}

void ScreenContextStore::update(const ScreenFrame& frame) {
  const std::lock_guard lock(m_mutex);
  if (m_closed) return;
  const auto found =
      std::find_if(m_frames.begin(), m_frames.end(), [&](const ScreenFrame& kept) { return kept.id == frame.id; });
  if (found == m_frames.end()) return;
  *found = frame;
  writeIndex();
}

void ScreenContextStore::setAgentSession(const std::optional<QString>& agentSession) {
  const std::lock_guard lock(m_mutex);
  m_agentSession.reset();
  if (agentSession && isSafeSessionId(*agentSession)) m_agentSession = agentSession;
  if (m_closed || m_frames.isEmpty()) return;
  const QString marker = m_dir + QStringLiteral("/.agent-session");
  if (m_agentSession) writeFileAtomically(marker, m_agentSession->toUtf8());
  else QFile::remove(marker);
}

void ScreenContextStore::discard() {
  const std::lock_guard lock(m_mutex);
  m_closed = true;
  m_frames.clear();
  QDir(m_dir).removeRecursively();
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

void setLiveScreenSession(const std::optional<QString>& sessionId, const QString& root) {
  const QString marker = root + QStringLiteral("/.live");
  if (sessionId && isSafeSessionId(*sessionId)) {
    makeOwnerOnlyFolder(root);
    writeFileAtomically(marker, sessionId->toUtf8());
  } else {
    QFile::remove(marker);
  }
}

void removeScreens(const QString& recordingFile, const QString& root) {
  const QString session = QFileInfo(recordingFile).completeBaseName();
  if (!isSafeSessionId(session) || !QFileInfo::exists(root + u'/' + session)) return;
  const ScreenFolderLock lock(root, ScreenFolderLock::Kind::exclusive);
  removeEntry(QFileInfo(root + u'/' + session));
}

void sweepScreenFolders(const QStringList& noteTexts, const QSet<QString>& recoveryImages, const QString& root,
                        const QDateTime& now) {
  if (!QFileInfo::exists(root)) return;
  const ScreenFolderLock lock(root, ScreenFolderLock::Kind::exclusive);
  const std::optional<QString> live = ScreenContextStore::liveSessionId(root);
  for (const QFileInfo& entry : sessionFolders(root)) {
    const QString name = entry.fileName();
    if (live && name == *live) continue;
    const QDateTime modified = entry.lastModified();
    if (!modified.isValid() || modified.secsTo(now) <= 86'400) continue;
    if (std::any_of(noteTexts.begin(), noteTexts.end(), [&](const QString& text) { return text.contains(name); }))
      continue;
    if (beginsAnyOf(recoveryImages, name)) continue;
    removeEntry(entry);
  }
}

int expireScreenFolders(int keepDays, const QSet<QString>& recoveryImages, const QString& root, const QDateTime& now) {
  if (keepDays <= 0) return 0;
  int expired = 0;
  for (const QFileInfo& entry : sessionFolders(root)) {
    const QString name = entry.fileName();
    if (beginsAnyOf(recoveryImages, name)) continue;
    const std::optional<QDateTime> latest = latestObservation(readIndex(entry.filePath()));
    if (!latest || latest->msecsTo(now) <= qint64(keepDays) * 86'400'000) continue;
    removeEntry(entry);
    if (QFileInfo::exists(entry.filePath())) continue;
    makeOwnerOnlyFolder(entry.filePath());
    writeFileAtomically(entry.filePath() + QStringLiteral("/expired"), QByteArray::number(keepDays));
    ++expired;
  }
  return expired;
}

ScreenFolderLock::ScreenFolderLock(const QString& root, Kind kind) {
  const QByteArray path = QFile::encodeName(root + QStringLiteral("/.lock"));
  m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m_fd < 0) return;
  int result;
  do {
    result = ::flock(m_fd, kind == Kind::exclusive ? LOCK_EX : LOCK_SH);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

ScreenFolderLock::~ScreenFolderLock() {
  if (m_fd < 0) return;
  ::flock(m_fd, LOCK_UN);
  ::close(m_fd);
}

}  // namespace brevio
