#pragma once

#include "dictation/pill/PillScope.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// A diagnostic record of the pill's voice scope, one CSV row per drawn frame
// (time, step, pose, what the scope drew, the voice and the tracker's
// playhead), written to the dictation debug folder as
// "scope-trace-<first row's UTC time>.csv". Kept only while the user default
// "ScopeTrace" is on; writing is best effort and never reports a failure.
class ScopeTraceLog {
 public:
  static constexpr int kMostRows = 36000;
  static bool wanted();

  void record(const QDateTime& at, const QString& pose, const PillScopeFrame& frame, double dt,
              const ScopeVoice& voice, const ScopeVoiceTracker& tracker);
  // Writes the file with every row so far (the same file each time).
  void flush() const;

  QString fileName() const;
  const QStringList& rows() const { return m_rows; }

 private:
  QStringList m_rows;
  std::optional<QDateTime> m_start;
  QString m_lastPose;
};

}  // namespace brevio
