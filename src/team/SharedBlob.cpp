#include "team/SharedBlob.h"

#include "platform/core/JsonMembers.h"
#include "team/TeamBase64.h"
#include "team/TeamCryptoError.h"
#include "team/TeamKeys.h"
#include "team/TeamSyncError.h"
#include "platform/core/RunAside.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>

namespace brevio {

namespace ShareEnvelope {

QString encode(const QString& markdown, const QDateTime& sharedAt) {
  // QJsonObject keeps its keys sorted, so the text reads brevioShare,
  // markdown, sharedAt.
  const QJsonObject body{{QStringLiteral("brevioShare"), 1},
                         {QStringLiteral("markdown"), markdown},
                         {QStringLiteral("sharedAt"), sharedAt.toUTC().toString(Qt::ISODate)}};
  return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

Decoded decode(const QString& plaintext) {
  const Decoded whole{plaintext, std::nullopt};
  if (!plaintext.startsWith(QLatin1Char('{'))) return whole;
  const QJsonDocument document = QJsonDocument::fromJson(plaintext.toUtf8());
  if (!document.isObject()) return whole;
  const QJsonObject object = document.object();
  const bool snakeCase = !object.contains(QStringLiteral("brevioShare"));
  JsonMembers reader(object);
  const qint64 format = reader.integer(snakeCase ? "brevio_share" : "brevioShare");
  const QString markdown = reader.text("markdown");
  const QString sharedAt = reader.text(snakeCase ? "shared_at" : "sharedAt");
  if (!reader.ok() || format != 1) return whole;
  QDateTime date = QDateTime::fromString(sharedAt, Qt::ISODate);
  if (!date.isValid()) date = QDateTime::fromString(sharedAt, Qt::ISODateWithMs);
  Decoded decoded{markdown, std::nullopt};
  if (date.isValid()) decoded.sharedAt = date.toUTC();
  return decoded;
}

}  // namespace ShareEnvelope

QByteArray noteAssociatedData(const QString& teamId, const QString& noteId, const QString& version, bool tombstone) {
  return teamAssociatedData({QString::fromLatin1(TeamLabels::kNoteAssociatedData), teamId, noteId, version,
                             tombstone ? QStringLiteral("tombstone") : QStringLiteral("note")});
}

QString openSharedBlob(const QString& ciphertext, const QByteArray& dataKey, const QByteArray& associatedData) {
  const auto box = fromBase64Text(ciphertext);
  if (!box) throw TeamSyncError::malformedResponse(QStringLiteral("ciphertext is not base64"));
  const QByteArray plaintext = openData(*box, dataKey, associatedData);
  QStringDecoder decoder(QStringDecoder::Utf8);
  return decoder.decode(plaintext);
}

OpenedNoteBlob openNoteBlob(const QString& ciphertext, const WrappedDataKey& entry, const QByteArray& teamKey,
                            const QByteArray& associatedData) {
  const QByteArray current = unwrapDataKey(entry.ciphertext, teamKey);
  try {
    return {openSharedBlob(ciphertext, current, associatedData), false};
  } catch (const TeamCryptoError&) {
    if (!entry.previous) throw TeamCryptoError(TeamCryptoError::Kind::DecryptionFailed);
  } catch (const TeamSyncError&) {
    if (!entry.previous) throw TeamCryptoError(TeamCryptoError::Kind::DecryptionFailed);
  }
  const QByteArray previous = unwrapDataKey(*entry.previous, teamKey);
  return {openSharedBlob(ciphertext, previous, associatedData), true};
}

namespace {

constexpr qsizetype kOpenElsewhereBytes = 64 * 1024;

struct OpeningOutcome {
  OpenedNoteBlob opened;
  std::exception_ptr failure;
};

}  // namespace

QCoro::Task<OpenedNoteBlob> openNoteBlobElsewhere(QString ciphertext, WrappedDataKey entry, QByteArray teamKey,
                                                  QByteArray associatedData) {
  if (ciphertext.size() <= kOpenElsewhereBytes) co_return openNoteBlob(ciphertext, entry, teamKey, associatedData);
  // The failure travels back as it is: the caller tells a key that does not
  // open it from a body that is not base64.
  QCoro::Task<OpeningOutcome> opening = runAside([ciphertext, entry, teamKey, associatedData] {
    OpeningOutcome outcome;
    try {
      outcome.opened = openNoteBlob(ciphertext, entry, teamKey, associatedData);
    } catch (...) {
      outcome.failure = std::current_exception();
    }
    return outcome;
  });
  const OpeningOutcome outcome = co_await opening;
  if (outcome.failure) std::rethrow_exception(outcome.failure);
  co_return outcome.opened;
}

}  // namespace brevio
