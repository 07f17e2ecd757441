#pragma once

#include <QString>

#include <optional>

namespace brevio {

// The current local time as "yyyy-MM-dd-HHmmss".
QString debugLogStamp();

// A diagnostic CSV of one live speaker memory: one row per admitted speech
// window, in Brevio/speaker-memory-debug of the data folder. It holds times,
// decisions and distances only, never audio. Nothing reads it back, and no
// failure to write it is reported.
class SpeakerMemoryDebugLog {
 public:
  static constexpr const char* kHeader = "seg_start,seg_end,ring_from,ring_to,real_share,verdict,distance,cluster,number,label";

  // None when the speaker memory is off.
  static std::optional<SpeakerMemoryDebugLog> open(const QString& stamp);
  static QString folder();

  void append(const QString& row) const;
  QString path() const { return m_path; }

 private:
  explicit SpeakerMemoryDebugLog(QString path) : m_path(std::move(path)) {}
  QString m_path;
};

}  // namespace brevio
