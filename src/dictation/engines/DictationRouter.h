#pragma once

#include "dictation/engines/BaseLanguageReader.h"
#include "dictation/engines/DictationRecognizer.h"
#include "dictation/engines/ParkedTake.h"
#include "dictation/engines/RoutePolicy.h"
#include "dictation/engines/WhisperTake.h"
#include "platform/core/Clock.h"
#include "platform/core/SharedTask.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

class WhisperDictationEngine;

// The recognizer of routed dictation: reads each take's language with the
// base language reader, picks Parakeet or Whisper by the route policy, and
// parks the takes Whisper cannot decode at once. On a system where Parakeet
// has no runtime, what the policy gives Parakeet goes to Whisper. Main thread.
class DictationRouter final : public DictationRecognizer, public std::enable_shared_from_this<DictationRouter> {
 public:
  struct Options {
    std::shared_ptr<DictationRecognizer> parakeet;
    LanguageReading* reader = nullptr;  // empty: the shared base language reader
    HomeEngineStore store;
    bool norwegianUser = false;
    std::function<Milliseconds(double held)> parkedDeadline = defaultParkedDeadline;
    // Whether Parakeet can decode here at all.
    bool parakeetRuns = true;
    // Whether the large Whisper model's files are complete; empty: look on disk.
    std::function<bool()> whisperComplete;
  };

  static constexpr qsizetype kWindowSamples = 240'000;  // 15 s
  static constexpr qsizetype kWindowStride = 120'000;
  static constexpr double kLongHoldSeconds = 30.0;
  static constexpr double kLongestInlineWhisperSeconds = 90.0;
  // A quiet this long parts what was said before it from what follows, as
  // Parakeet's own windows are cut: the words before it, decoded at its
  // pause, are not decoded again.
  static constexpr qsizetype kSettlingQuiet = 16'000;  // 1 s

  explicit DictationRouter(Options options);
  static QString name();

  // The engine whose Whisper decodes routed takes; held weakly.
  void attach(WhisperDictationEngine* engine) { m_whisper = engine; }
  WhisperDictationEngine* whisper() const { return m_whisper.data(); }

  // DictationRecognizer
  bool isInstalled() override;
  void requestInstall() override;
  QCoro::Task<void> prepare() override;
  QCoro::Task<void> beginTake() override;
  QCoro::Task<void> noteHold(QVector<float> samples) override;
  QCoro::Task<QString> transcribePreview(QVector<float> samples, CancellationToken stop = {}) override;
  // Parakeet's decode of the take so far and the read of its tail window,
  // kept for a key-up that comes before any more voice.
  QCoro::Task<QString> transcribeAtPause(QVector<float> samples, CancellationToken stop = {}) override;
  // What the pause made stops, unless the quiet was long enough to settle
  // the words before it (kSettlingQuiet).
  void voiceResumed(const VoiceQuiet& quiet) override;
  QCoro::Task<QString> transcribe(QVector<float> samples, std::optional<double> seconds) override;
  std::shared_ptr<ParkedTake> takeParked() override { return std::exchange(m_pendingParked, nullptr); }
  std::optional<DictationRouteSummary> routeSummary() const override { return m_lastRoute; }
  std::optional<QString> lastLanguage() const override { return m_lastLanguage; }
  std::optional<DictationTakeProfile> lastTakeProfile() const override { return m_lastTakeProfile; }
  bool liveTrusted() const override { return m_liveTrusted; }

  // Language window reads (15 s windows every 7.5 s, and the take's tail).
  static QVector<qsizetype> windowPlan(qsizetype sampleCount);
  static QCoro::Task<std::optional<RoutePolicy::WindowRead>> readWindow(LanguageReading& reader, QVector<float> samples,
                                                                       bool norwegianUser);
  // `tail`: the tail window's read, already made (at the take's last pause).
  QCoro::Task<QVector<RoutePolicy::WindowRead>> readTakeWindows(QVector<float> samples,
                                                                SharedTask<RoutePolicy::WindowRead> tail = {});
  const QMap<qsizetype, RoutePolicy::WindowRead>& windowReads() const { return m_windowReads; }
  bool holdReadsRunning() const { return m_holdReads.isValid(); }
  // The samples the decode made at the take's last pause covers; 0 without one.
  qsizetype pauseDecodeSamples() const { return m_atPause.decode.isValid() ? m_atPause.samples : 0; }
  // Where the settled words of the running take end (the middle of the
  // quiet after them); 0 without any.
  qsizetype settledSeam() const { return m_settled.text.isValid() ? m_settled.seam : 0; }

  // Parked takes.
  void park(QVector<float> samples, RoutePolicy::Vote vote, std::optional<double> p, ParkedTake::Reason reason,
            double held);
  std::shared_ptr<ParkedTake> makeParkedTake(QVector<float> samples, RoutePolicy::Vote vote, std::optional<double> p,
                                             ParkedTake::Reason reason, std::optional<QString> keptFile, double held,
                                             std::optional<QString> parkedFile);
  QCoro::Task<ParkedTake::Outcome> deliverParked(QVector<float> samples, RoutePolicy::Vote vote,
                                                 std::optional<double> p, std::function<ParkedTake::Outcome()> failure,
                                                 double held);
  static ParkedTake::Outcome failedOutcome(const QVector<float>& samples, const std::optional<QString>& keptFile,
                                           const std::optional<QString>& parkedFile);

 private:
  LanguageReading& reader() const;
  bool whisperComplete() const;
  void startHoldReads(const QVector<float>& samples);
  void warmWhisperForLongHold();
  QCoro::Task<QString> routeToWhisper(QVector<float> samples, const RoutePolicy::Decision& decision, double held,
                                      HomeEngine home, qint64 run, qsizetype readCount, qsizetype usableCount,
                                      qsizetype failedCount);
  void logRoute(const RoutePolicy::Decision& decision, qsizetype usable, qsizetype all, qsizetype failed, double held,
                HomeEngine before, HomeEngine after, qint64 run) const;
  std::shared_ptr<ParkedTake> parkedTake(QVector<float> samples, RoutePolicy::Vote vote, std::optional<double> p,
                                         ParkedTake::Reason reason, std::optional<QString> keptFile, double held,
                                         std::optional<QString> parkedFile);

  // What was decoded and read of the take so far when its voice last paused.
  struct AtPause {
    qint64 take = 0;
    qsizetype samples = 0;
    SharedTask<QString> decode;
    SharedTask<RoutePolicy::WindowRead> tail;
  };
  void dropPauseDecode();
  // The take's text up to `seam`: the decode made at the pause before the
  // quiet `seam` lies in, of the take's first `samples`.
  struct Settled {
    qint64 take = 0;
    qsizetype samples = 0;
    qsizetype seam = 0;
    SharedTask<QString> text;
  };
  // The settled words of the running take, when they hold every word said
  // before `samples`' seam; else none.
  Settled settledFor(const QVector<float>& samples) const;
  void dropSettled();

  Options m_options;
  QPointer<WhisperDictationEngine> m_whisper;
  QMap<qsizetype, RoutePolicy::WindowRead> m_windowReads;
  SharedTask<Unit> m_holdReads;
  qint64 m_take = 0;
  std::shared_ptr<ParkedTake> m_pendingParked;
  bool m_warmedThisTake = false;
  bool m_liveTrusted = true;
  std::optional<DictationRouteSummary> m_lastRoute;
  std::optional<QString> m_lastLanguage;
  std::optional<DictationTakeProfile> m_lastTakeProfile;
  AtPause m_atPause;
  Settled m_settled;
};

// Whether the desktop's languages include Norwegian (nb, nn or no).
bool prefersNorwegian(const QStringList& preferredLanguages);

// The engine Whisper's own language reads call for: none without reads,
// Whisper when any read is outside Parakeet's languages, else Parakeet.
std::optional<HomeEngine> detectedEngine(const QVector<DetectedLanguage>& detected);

}  // namespace brevio
