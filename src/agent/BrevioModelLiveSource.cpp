#include "agent/BrevioModelLiveSource.h"

#include "panel/BrevioModel.h"

namespace brevio {

BrevioModelLiveSource::BrevioModelLiveSource(BrevioModel& model) : AgentLiveModel(&model), m_model(model) {}

bool BrevioModelLiveSource::isRecording() const { return m_model.mode() == BrevioModel::Mode::Recording; }
bool BrevioModelLiveSource::isPaused() const { return m_model.isPaused(); }
std::optional<QDateTime> BrevioModelLiveSource::recordingStart() const { return m_model.recordingStart(); }
double BrevioModelLiveSource::elapsed(const QDateTime& at) const { return m_model.elapsed(at); }
QString BrevioModelLiveSource::transcriptVolatile() const { return m_model.transcriptVolatile(); }
std::optional<QString> BrevioModelLiveSource::processingTitle() const { return m_model.processingTitle(); }
bool BrevioModelLiveSource::isGeneratingNote() const { return m_model.isGeneratingNote(); }
int BrevioModelLiveSource::meetingWorkInFlight() const { return m_model.meetingWorkInFlight(); }
bool BrevioModelLiveSource::agentReadingLive() const { return m_model.agentReadingLive(); }
void BrevioModelLiveSource::setAgentReadingLive(bool reading) { m_model.setAgentReadingLive(reading); }
bool BrevioModelLiveSource::agentFollowNudge() const { return m_model.agentFollowNudge(); }
void BrevioModelLiveSource::setAgentFollowNudge(bool shown) { m_model.setAgentFollowNudge(shown); }

}  // namespace brevio
