#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>

namespace brevio {

// The record of what was exchanged with the paired phone: notes, the
// phone's captures and deletions, and the time of the last exchange. Only
// its shape is fixed here, so that whatever keeps such a ledger keeps this
// record. Members are written in declaration order, an absent optional
// member is left out, and dates are seconds since 2001 as in the slot's
// other files.
struct PhoneSyncLedger {
  struct Note {
    QString fileName;
    QString version;
    bool operator==(const Note&) const = default;
  };
  struct Capture {
    QString captureId;
    std::optional<QDateTime> sentAt;
    std::optional<QDateTime> deliveredAt;
    bool operator==(const Capture&) const = default;
  };
  struct Delete {
    QString version;
    QDateTime requestedAt;
    bool queued = false;
    bool operator==(const Delete&) const = default;
  };

  QMap<QString, Note> notes;
  QMap<QString, Capture> captures;
  std::optional<QDateTime> lastSyncAt;
  std::optional<QMap<QString, Delete>> deletes;
  std::optional<bool> macCanDelete;
  std::optional<qint64> replicaSchema;

  bool operator==(const PhoneSyncLedger&) const = default;

  QByteArray toJson() const;
  // None when a required member is missing or of the wrong kind; members it
  // does not know are ignored.
  static std::optional<PhoneSyncLedger> fromJson(const QByteArray& json);
};

}  // namespace brevio
