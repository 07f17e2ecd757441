#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace brevio {

// Reports waiting for the user's consent and the upload, one JSON file each,
// named "<ms since 1970>-<kind>-<8 id chars>.json" so name order is age order.
// A report the server refused once carries "-r.json". At most 20 are kept.
struct PendingReports {
  static constexpr int kLimit = 20;
  QString dir;

  static PendingReports standard();  // "pending-reports" in the data folder
  // Serialises every use of the folder across threads.
  static QMutex& lock();

  // Stores nothing once the user declined crash reports.
  void write(const QString& kind, const QByteArray& data) const;
  QStringList list() const;  // full paths, in name order
  void removeAll() const;
  void requeue(const QString& file) const;
};

}  // namespace brevio
