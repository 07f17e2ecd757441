#pragma once

#include "audio/TrackSource.h"
#include "platform/core/SerialExecutor.h"
#include "platform/core/SharedTask.h"
#include "platform/speech/Recognizer.h"
#include "platform/speech/SpeakerDiarizer.h"
#include "speech/speakers/ChannelFirstAttribution.h"
#include "speech/speakers/MicOnlyAttribution.h"
#include "ui/AttributedLine.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// The transcript turned into speaker turns, and how many remote voices it holds.
struct SpeakerAttribution {
  QList<AttributedLine> lines;
  int remoteSpeakers = 0;
};

// How many remote speakers the lines list: every speaker but "You"; an
// unknown "Speaker ?" counts only when no named one is listed.
int remoteSpeakersListed(const QList<AttributedLine>& lines);

// Who spoke which words of a finished recording. The microphone is "You"; the
// system track is diarized into "Speaker 1", "Speaker 2" …; without usable
// system audio the whole mix is diarized instead. Lives on the main thread,
// where its calls interleave only at their awaits; the diarization itself
// runs on a worker of its own. The diarizer is loaded on first use and kept.
class DiarizationEngine : public QObject {
  Q_OBJECT

 public:
  using AttributedWord = brevio::AttributedWord;
  using EngineFactory = std::function<QCoro::Task<std::shared_ptr<SpeakerDiarizer>>(SpeakerEngineConfig)>;

  explicit DiarizationEngine(QObject* parent = nullptr);
  // Tests build the engine through their own factory.
  explicit DiarizationEngine(EngineFactory factory, QObject* parent = nullptr);
  ~DiarizationEngine() override;

  // Brevio/speaker in the data folder, where the speaker models are kept.
  static QString speakerCacheFolder();
  static SpeakerEngineConfig engineConfig();
  // Builds our own diarizer.
  static QCoro::Task<std::shared_ptr<SpeakerDiarizer>> makeLocalDiarizer(SpeakerEngineConfig config);

  // The loaded diarizer; concurrent callers share one load. A failed build is
  // retried once, then once more after the speaker cache is cleared.
  QCoro::Task<std::shared_ptr<SpeakerDiarizer>> loadModel();

  // Throws the load's or the diarization's error. `attributeTracks` reads a
  // long recording window by window where it lies; `attribute` takes it whole.
  QCoro::Task<SpeakerAttribution> attributeTracks(QVector<TranscriptionResult> results, TrackHandle mix,
                                                  TrackHandle mic, std::optional<TrackHandle> system, bool imported);
  QCoro::Task<SpeakerAttribution> attribute(QVector<TranscriptionResult> results, QVector<float> mix,
                                            QVector<float> mic, std::optional<QVector<float>> system, bool imported);
  // The whole mix diarized. With a system track that carried speech, every
  // segment louder on the microphone than on the system audio is "You".
  QCoro::Task<SpeakerAttribution> attributeMicOnly(QVector<TranscriptionResult> results, QVector<float> mix,
                                                   QVector<float> mic, std::shared_ptr<SpeakerDiarizer> engine,
                                                   bool imported,
                                                   std::optional<QVector<float>> system = std::nullopt);

  bool isLoaded() const { return m_speaker != nullptr; }
  bool isLoading() const { return m_loadTask.isValid(); }
  void setLanguageRecognizer(LanguageRecognizer recognizer) { m_recognizeLanguage = std::move(recognizer); }

 private:
  static QCoro::Task<std::shared_ptr<SpeakerDiarizer>> fetchSpeakerEngine(EngineFactory factory);
  QCoro::Task<DiarizationOutcome> diarize(std::shared_ptr<SpeakerDiarizer> engine, QVector<float> samples);

  std::shared_ptr<SpeakerDiarizer> m_speaker;
  SharedTask<std::shared_ptr<SpeakerDiarizer>> m_loadTask;
  EngineFactory m_factory;
  LanguageRecognizer m_recognizeLanguage;
  std::unique_ptr<SerialExecutor> m_worker;
};

}  // namespace brevio
