#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// One note the personal publisher sent (or left out as too large), as the
// publish index remembers it.
struct PublishEntry {
  QString syncId;
  QString path;    // relative to the vault, e.g. meetings/2025/03/a.md
  QString digest;  // lower-case hex SHA-256 of the text at the last sweep; empty after a refused phone delete
  std::optional<QString> publishedVersion;
  std::optional<QString> publishedDigest;
  QStringList sharedWith;  // sorted audience
  bool oversize = false;

  QJsonValue toJson() const;
  static std::optional<PublishEntry> fromJson(const QJsonValue& value);
  bool operator==(const PublishEntry&) const = default;
};

// The personal-publish index, "personal-publish-index.json" of the slot.
struct PublishIndex {
  QMap<QString, PublishEntry> entries;  // by syncId
  QStringList materializedCaptures;     // phone items already handled; only grows
  std::optional<QDateTime> lastSweepAt;
  std::optional<QStringList> capabilitiesAudience;

  // Pretty printed, sorted keys, dates as seconds since 2001-01-01; absent
  // values are left out, never written as null.
  QByteArray toJson() const;
  // None when the bytes are no JSON object or a required key is missing or
  // of another type.
  static std::optional<PublishIndex> fromJson(const QByteArray& json);
  bool operator==(const PublishIndex&) const = default;
};

}  // namespace brevio
