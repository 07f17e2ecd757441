#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace brevio {

// What the downloads of the Whisper models are doing, for the views that
// show each model's progress: a model being fetched, the fetch's last
// failure, or nothing. Lives on the main thread; the fetches report from
// any thread.
class WhisperModelFetches : public QObject {
  Q_OBJECT

 public:
  struct Status {
    enum class Kind { idle, downloading, failed };
    Kind kind = Kind::idle;
    double fraction = 0;  // while downloading, 0 to 1
    QString message;      // for failed: the fetch's own sentence
    // While downloading: nothing came from the hub for a while (it does not
    // answer, or stopped sending); the download still waits for it.
    bool hubSilent = false;

    static Status idle() { return {}; }
    static Status downloading(double fraction) { return {Kind::downloading, fraction, {}}; }
    static Status silent(double fraction) { return {Kind::downloading, fraction, {}, true}; }
    static Status failed(const QString& message) { return {Kind::failed, 0, message}; }
  };
  using Kind = Status::Kind;

  static WhisperModelFetches& shared();

  Status status(const QString& variant) const { return m_statuses.value(variant); }
  // Records what the variant's fetch is doing; from any thread. Progress
  // is passed on once per whole percent.
  void report(const QString& variant, const Status& status);

 Q_SIGNALS:
  void changed(const QString& variant);

 private:
  void apply(const QString& variant, const Status& status);

  QHash<QString, Status> m_statuses;
};

}  // namespace brevio
