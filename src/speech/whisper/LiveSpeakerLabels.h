#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUuid>

#include <optional>

namespace brevio {

// The live meeting's short memory of who spoke when: the speaker memory
// stamps spans of the system channel with the voice it heard, and the live
// loop asks which voice covers a transcript segment. Times are seconds on the
// live channel timeline. Every operation holds the lock for its whole run.
class LiveSpeakerLabels {
 public:
  struct Stamp {
    double start = 0;
    double end = 0;
    std::optional<QUuid> id;  // none: the voice was uncertain
    bool operator==(const Stamp&) const = default;
  };

  struct Attribution {
    std::optional<QUuid> id;
    std::optional<QString> name;
    double share = 0;     // the winner's covered time over the duration, at most 1
    double runnerUp = 0;  // the same for the second candidate
    bool operator==(const Attribution&) const = default;
  };

  // Stamps older than this behind the newest are forgotten.
  static constexpr double kKeepSeconds = 120;

  void stamp(const Stamp& stamp);
  std::optional<Attribution> attribution(double start, double end, double duration) const;
  std::optional<QString> name(const QUuid& id) const;
  void replaceNames(const QHash<QUuid, QString>& names);

  QList<Stamp> stamps() const;

 private:
  mutable QMutex m_lock;
  QList<Stamp> m_stamps;
  QHash<QUuid, QString> m_names;
};

}  // namespace brevio
