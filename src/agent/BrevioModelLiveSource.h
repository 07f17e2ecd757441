#pragma once

#include "agent/AgentLiveModel.h"

namespace brevio {

class BrevioModel;

// The agent bridge's view of the panel model. Created as a child of the
// model, so it goes away with it and the bridge then sees the model gone.
class BrevioModelLiveSource : public AgentLiveModel {
  Q_OBJECT

 public:
  explicit BrevioModelLiveSource(BrevioModel& model);

  bool isRecording() const override;
  bool isPaused() const override;
  std::optional<QDateTime> recordingStart() const override;
  double elapsed(const QDateTime& at) const override;
  QString transcriptVolatile() const override;
  std::optional<QString> processingTitle() const override;
  bool isGeneratingNote() const override;
  int meetingWorkInFlight() const override;
  bool agentReadingLive() const override;
  void setAgentReadingLive(bool reading) override;
  bool agentFollowNudge() const override;
  void setAgentFollowNudge(bool shown) override;

 private:
  BrevioModel& m_model;
};

}  // namespace brevio
