#include "team/SetAsideCaptures.h"

#include "platform/core/FileSafety.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace brevio {

namespace {

// Item files hold at most one blob's text; anything larger is not ours.
constexpr qint64 kMaxItemBytes = 16 * 1024 * 1024;

QJsonObject encode(const PulledNote& note, const QString& reason) {
  QJsonObject object{{QStringLiteral("noteId"), note.noteId},
                     {QStringLiteral("markdown"), note.markdown},
                     {QStringLiteral("version"), note.version},
                     {QStringLiteral("reason"), reason}};
  if (note.sharedAt) object.insert(QStringLiteral("sharedAt"), note.sharedAt->toString(Qt::ISODateWithMs));
  return object;
}

std::optional<PulledNote> decode(const QJsonObject& object) {
  const QString noteId = object.value(QStringLiteral("noteId")).toString();
  if (noteId.isEmpty()) return std::nullopt;
  PulledNote note{noteId, object.value(QStringLiteral("markdown")).toString(),
                  object.value(QStringLiteral("version")).toString(), std::nullopt};
  const QDateTime sharedAt =
      QDateTime::fromString(object.value(QStringLiteral("sharedAt")).toString(), Qt::ISODateWithMs);
  if (sharedAt.isValid()) note.sharedAt = sharedAt;
  return note;
}

QFileInfoList itemFiles(const QString& folder) {
  return QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed);
}

}  // namespace

QString SetAsideCaptures::fileOf(const QString& noteId) const {
  // The id comes from the phone: hashed, it is always a short, safe name.
  const QByteArray hash = QCryptographicHash::hash(noteId.toUtf8(), QCryptographicHash::Sha256).toHex();
  return m_folder + QLatin1Char('/') + QString::fromLatin1(hash.left(32)) + QStringLiteral(".json");
}

bool SetAsideCaptures::keep(const PulledNote& note, const QString& reason) {
  const QString file = fileOf(note.noteId);
  if (!QFile::exists(file) && count() >= kMaxItems) return false;
  if (!makeOwnerOnlyFolder(m_folder)) return false;
  return writeFileAtomically(file, QJsonDocument(encode(note, reason)).toJson(QJsonDocument::Compact)).ok;
}

void SetAsideCaptures::forget(const QString& noteId) { QFile::remove(fileOf(noteId)); }

QList<PulledNote> SetAsideCaptures::items() const {
  QList<PulledNote> notes;
  for (const QFileInfo& info : itemFiles(m_folder)) {
    if (info.size() > kMaxItemBytes) continue;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) continue;
    const auto note = decode(QJsonDocument::fromJson(file.readAll()).object());
    if (note && fileOf(note->noteId) == info.filePath()) notes.append(*note);
  }
  return notes;
}

int SetAsideCaptures::count() const { return int(itemFiles(m_folder).size()); }

}  // namespace brevio
