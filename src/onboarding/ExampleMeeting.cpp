#include "onboarding/ExampleMeeting.h"

#include "onboarding/ExampleMeetingData.h"
#include "panel/BrevioModel.h"
#include "panel/LiveNote.h"
#include "platform/core/Clock.h"

#include <QRandomGenerator>

namespace brevio {
namespace {

constexpr double kElapsedAtStart = 1884;  // 31:24
constexpr float kRestingLevel = 0.42f;
constexpr int kMaxQuestionLength = 500;

LiveSpeakerLine lineOf(const ExampleRow& row) {
  LiveSpeakerLine line;
  line.speaker = row.speaker;
  line.text = row.text;
  return line;
}

QList<LiveSpeakerLine> prefixLines() {
  QList<LiveSpeakerLine> lines;
  for (int i = 0; i < kExamplePrefixRows; ++i) lines << lineOf(exampleTranscript()[i]);
  return lines;
}

QString prefixText() {
  QStringList texts;
  for (int i = 0; i < kExamplePrefixRows; ++i) texts << exampleTranscript()[i].text;
  return texts.join(QLatin1Char(' '));
}

void cancel(std::unique_ptr<CancellationSource>& source) {
  if (source) source->cancel();
  source.reset();
}

}  // namespace

void askAboutExampleMeeting(const QString& question, BrevioModel& model) {
  const QString asked = question.trimmed().left(kMaxQuestionLength);
  if (asked.isEmpty()) return;
  int earlier = 0;
  for (const ChatMessage& message : model.chatMessages())
    if (message.role == ChatMessage::Role::User) ++earlier;
  QList<ChatMessage> messages = model.chatMessages();
  ChatMessage user;
  user.text = asked;
  ChatMessage answer;
  answer.role = ChatMessage::Role::Assistant;
  answer.text = earlier >= 20 ? QStringLiteral("That's the example call. Your own meetings have no limit.")
                              : exampleAnswer(asked, earlier);
  messages << user << answer;
  model.setChatMessages(messages);
  model.setChatting(false);
}

ExampleMeeting::ExampleMeeting(BrevioModel& model, bool reduceMotion, QObject* parent)
    : QObject(parent), m_model(model), m_reduceMotion(reduceMotion) {}

ExampleMeeting::~ExampleMeeting() {
  cancel(m_playback);
  cancel(m_level);
  cancel(m_teardown);
}

void ExampleMeeting::prepareModel() {
  const QDateTime now = Clock::shared().now();
  m_model.setMode(BrevioModel::Mode::Recording);
  m_model.setRecordingStart(now.addMSecs(qint64(-kElapsedAtStart * 1000)));
  m_model.setCapturingSystemAudio(true);
  m_model.setSystemAudioResolved(true);
  m_model.setTranscriptionStatus(TranscriptionStatus::Ready);
  m_model.setTranscriptLiveLines({});
  m_model.setTranscriptLiveVolatile({});
  m_model.setTranscriptConfirmed({});
  m_model.setTranscriptVolatile({});
  m_model.setLevel(kRestingLevel);
  m_model.setPaused(false);
  m_model.setPausedTotal(0);
  m_model.setPausedSince(std::nullopt);
  m_model.setLiveNotes({});
  m_model.setChatMessages({});
  m_model.setChatting(false);
  m_model.setRecordingTab(0);
  installActions();
}

void ExampleMeeting::installActions() {
  QPointer<BrevioModel> model(&m_model);
  QPointer<ExampleMeeting> self(this);
  m_model.setOnAddNote([model](QString text) {
    const QString trimmed = text.trimmed();
    if (!model || trimmed.isEmpty()) return;
    LiveNote note;
    note.at = model->elapsed(Clock::shared().now());
    note.text = trimmed;
    QList<LiveNote> notes = model->liveNotes();
    notes << note;
    model->setLiveNotes(notes);
  });
  m_model.setOnChat([model](QString question) {
    if (model) askAboutExampleMeeting(question, *model);
  });
  m_model.setOnTogglePause([self] {
    if (self) self->togglePause();
  });
  // Leaving clears these actions: it runs after the one that asked has returned.
  m_model.setOnToggleRecording([self] {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (!self) return;
          if (self->onLeave) {
            self->onLeave();
          } else {
            self->leave();
          }
        },
        Qt::QueuedConnection);
  });
}

void ExampleMeeting::start() {
  cancel(m_teardown);
  prepareModel();
  m_model.setTranscriptLiveLines(prefixLines());
  m_model.setTranscriptConfirmed(prefixText());
  cancel(m_playback);
  m_paused = false;
  startLevel();
  m_playback = std::make_unique<CancellationSource>();
  play(QPointer<ExampleMeeting>(this), m_playback->token());
}

void ExampleMeeting::restorePrefix() {
  m_model.setTranscriptLiveLines(prefixLines());
  m_model.setTranscriptConfirmed(prefixText());
  m_model.setTranscriptLiveVolatile({});
  m_model.setTranscriptVolatile({});
}

QCoro::Task<void> ExampleMeeting::play(QPointer<ExampleMeeting> self, CancellationToken token) {
  Clock& clock = Clock::shared();
  int row = kExamplePrefixRows;
  const int lastRow = int(exampleTranscript().size()) - 1;
  while (!token.isCancelled() && self) {
    while (self && self->m_paused) {
      co_await clock.sleep(Milliseconds(150), token);
      if (token.isCancelled() || !self) co_return;
    }
    const LiveSpeakerLine line = lineOf(exampleTranscript()[row]);
    BrevioModel& model = self->m_model;
    model.setTranscriptLiveVolatile({line});
    model.setTranscriptVolatile(line.text);
    co_await clock.sleep(Milliseconds(700), token);
    if (token.isCancelled() || !self) co_return;
    BrevioModel& confirmed = self->m_model;
    confirmed.setTranscriptLiveLines(confirmed.transcriptLiveLines() + QList<LiveSpeakerLine>{line});
    confirmed.setTranscriptLiveVolatile({});
    const QString before = confirmed.transcriptConfirmed();
    confirmed.setTranscriptConfirmed(before.isEmpty() ? line.text : before + QLatin1Char(' ') + line.text);
    confirmed.setTranscriptVolatile({});
    co_await clock.sleep(Milliseconds(800), token);
    if (token.isCancelled() || !self) co_return;
    if (row == lastRow) {
      co_await clock.sleep(Milliseconds(900), token);
      if (token.isCancelled() || !self) co_return;
      self->restorePrefix();
      row = kExamplePrefixRows;
    } else {
      ++row;
    }
  }
}

void ExampleMeeting::startLevel() {
  cancel(m_level);
  if (m_reduceMotion) {
    m_model.setLevel(kRestingLevel);
    return;
  }
  m_level = std::make_unique<CancellationSource>();
  moveLevel(QPointer<ExampleMeeting>(this), m_level->token());
}

QCoro::Task<void> ExampleMeeting::moveLevel(QPointer<ExampleMeeting> self, CancellationToken token) {
  while (!token.isCancelled() && self) {
    BrevioModel& model = self->m_model;
    if (model.isPaused()) {
      model.setLevel(0);
    } else if (!model.transcriptLiveVolatile().isEmpty()) {
      model.setLevel(float(0.2 + 0.6 * QRandomGenerator::global()->generateDouble()));
    } else {
      model.setLevel(0.05f);
    }
    co_await Clock::shared().sleep(Milliseconds(50), token);
  }
}

void ExampleMeeting::togglePause() {
  if (m_model.mode() != BrevioModel::Mode::Recording) return;
  const bool paused = !m_model.isPaused();
  m_model.setPaused(paused);
  m_paused = paused;
  const QDateTime now = Clock::shared().now();
  if (paused) {
    m_model.setLevel(0);
    m_model.setPausedSince(now);
    return;
  }
  const std::optional<QDateTime> since = m_model.pausedSince();
  if (!since) return;
  m_model.setPausedTotal(m_model.pausedTotal() + double(since->msecsTo(now)) / 1000.0);
  m_model.setPausedSince(std::nullopt);
  m_model.setLevel(kRestingLevel);
}

void ExampleMeeting::leave() {
  cancel(m_playback);
  cancel(m_level);
  m_paused = false;
  m_model.setOnAddNote(nullptr);
  m_model.setOnChat(nullptr);
  m_model.setOnTogglePause(nullptr);
  m_model.setOnToggleRecording(nullptr);
  cancel(m_teardown);
  m_teardown = std::make_unique<CancellationSource>();
  tearDown(QPointer<ExampleMeeting>(this), m_teardown->token());
}

QCoro::Task<void> ExampleMeeting::tearDown(QPointer<ExampleMeeting> self, CancellationToken token) {
  co_await Clock::shared().sleep(Milliseconds(800), token);
  if (token.isCancelled() || !self) co_return;
  BrevioModel& model = self->m_model;
  if (model.mode() == BrevioModel::Mode::Recording) model.setMode(BrevioModel::Mode::Idle);
  model.setPaused(false);
  model.setPausedSince(std::nullopt);
}

void ExampleMeeting::stop() {
  cancel(m_playback);
  cancel(m_level);
  if (m_model.mode() == BrevioModel::Mode::Recording) m_model.setMode(BrevioModel::Mode::Idle);
}

}  // namespace brevio
