#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace brevio {

// The meeting state the agent bridge reads, and the two panel flags it sets.
// The application implements it over its panel model (main thread only); the
// bridge holds it weakly and treats a destroyed model as "gone".
class AgentLiveModel : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // A paused recording still records.
  virtual bool isRecording() const = 0;
  virtual bool isPaused() const = 0;
  // Start of the current recording; kept after a stop, so it then names the
  // start of the last one.
  virtual std::optional<QDateTime> recordingStart() const = 0;
  // Seconds recorded by `at`, pauses excluded; never below 0.
  virtual double elapsed(const QDateTime& at) const = 0;
  // The not yet confirmed tail of the live transcript.
  virtual QString transcriptVolatile() const = 0;
  virtual std::optional<QString> processingTitle() const = 0;
  virtual bool isGeneratingNote() const = 0;
  virtual int meetingWorkInFlight() const = 0;

  // An agent read live meeting data recently (the panel shows it).
  virtual bool agentReadingLive() const = 0;
  virtual void setAgentReadingLive(bool reading) = 0;
  // The panel's one-time hint to let the agent follow the meeting.
  virtual bool agentFollowNudge() const = 0;
  virtual void setAgentFollowNudge(bool shown) = 0;
};

}  // namespace brevio
