#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <vector>

namespace brevio {

// The persistent retry queue of notes saved without their summary. It holds
// no timer and retries nothing: a driver reads the entries, waits for the
// earliest one and reports back through `remove` or `recordFailure`.
class PendingSummaries {
 public:
  struct Entry {
    QUrl note;
    int64_t attempts = 0;
    QDateTime nextAt;

    bool operator==(const Entry&) const = default;
  };

  // Seconds until the first try of a newly queued note.
  static constexpr int64_t kFirstTryDelay = 900;
  // After this many failed retries the note leaves the queue.
  static constexpr int64_t kMaxAttempts = 4;

  // The shared default file, `Brevio/pending-summaries.json`.
  PendingSummaries();
  explicit PendingSummaries(QString file);

  const QString& file() const { return m_file; }

  // Queues the note (again) at the end, due `kFirstTryDelay` after now.
  // False when the file could not be saved.
  bool add(const QUrl& note, const QDateTime& now) const;
  void remove(const QUrl& note) const;
  // Counts a failed try and pushes the next one out. False when the note
  // is not queued, has now failed too often (and left the queue), or the
  // file could not be saved.
  bool recordFailure(const QUrl& note, const QDateTime& now) const;

  // The queue as stored; a missing or damaged file reads as empty.
  std::vector<Entry> entries() const;
  // The delay before the next try after `attempts` failed retries (1...4).
  static int64_t retryDelay(int64_t attempts);

  static QByteArray encode(const std::vector<Entry>& entries);
  // False when the bytes are not an array of valid entries.
  static bool decode(const QByteArray& json, std::vector<Entry>* entries);

 private:
  bool save(const std::vector<Entry>& entries) const;

  QString m_file;
};

}  // namespace brevio
