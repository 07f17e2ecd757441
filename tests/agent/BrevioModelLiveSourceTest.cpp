// The bridge's view of the application's panel model.

#include "agent/BrevioModelLiveSource.h"
#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

TEST(BrevioModelLiveSource, ReadsAndWritesThePanelModelAndGoesWithIt) {
  ScopedVirtualClock clock;
  auto* model = new BrevioModel;
  QPointer<AgentLiveModel> source = new BrevioModelLiveSource(*model);
  model->setMode(BrevioModel::Mode::Recording);
  model->setRecordingStart(clock->now());
  model->setTranscriptVolatile(QStringLiteral("so"));
  model->setProcessingTitle(QStringLiteral("Review"));
  clock->advance(12s);
  EXPECT_TRUE(source->isRecording());
  EXPECT_EQ(source->recordingStart(), model->recordingStart());
  EXPECT_EQ(source->elapsed(clock->now()), model->elapsed(clock->now()));
  EXPECT_EQ(source->transcriptVolatile(), QStringLiteral("so"));
  EXPECT_EQ(source->processingTitle(), QStringLiteral("Review"));
  source->setAgentReadingLive(true);
  source->setAgentFollowNudge(true);
  EXPECT_TRUE(model->agentReadingLive());
  EXPECT_TRUE(model->agentFollowNudge());
  delete model;
  EXPECT_TRUE(source.isNull());
}

}  // namespace
}  // namespace brevio
