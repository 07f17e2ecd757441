#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace brevio {

// This computer's memory of its team-sharing choices, kept whole in
// "share-decisions.json" of the team slot: which vault notes it shares, which
// it stopped sharing, and which version of each teammate's note the user has
// opened.
struct TeamShareDecisions {
  struct Shared {
    QString noteId;
    QString digest;
    QDateTime publishedAt;
    bool operator==(const Shared&) const = default;
  };

  QDateTime since;
  QSet<QString> privateNotes;
  QMap<QString, Shared> shared;  // by the note file's absolute path
  QMap<QString, QString> seen;   // team note id -> the version last opened

  static TeamShareDecisions fresh(const QDateTime& now);

  // Compact JSON, dates as seconds since 2001-01-01T00:00:00Z. Every key is
  // required when reading; unknown keys are ignored.
  QByteArray toJson() const;
  static std::optional<TeamShareDecisions> fromJson(const QByteArray& json);

  // The record in `path`; none when the file is absent or undecodable.
  static std::optional<TeamShareDecisions> read(const QString& path);
  // Writes the whole record atomically; false (with the reason) on failure.
  bool write(const QString& path, QString* error = nullptr) const;

  bool operator==(const TeamShareDecisions&) const = default;
};

}  // namespace brevio
