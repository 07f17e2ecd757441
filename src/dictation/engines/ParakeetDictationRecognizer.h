#pragma once

#include "dictation/engines/DictationRecognizer.h"
#include "platform/speech/ParakeetBackend.h"

namespace brevio {

class ParakeetRecognizer;

// Parakeet as a dictation recognizer: every take, and every preview, decoded
// by the process-wide Parakeet recognizer. A decode of samples that go on
// from those of the latest one (the take held longer) decodes only their
// tail, and keeps the latest decode's words up to where the two agree
// (parakeet/SettledTail); where they agree nowhere, or nothing was
// settled, the samples are decoded whole. Main thread.
class ParakeetDictationRecognizer final : public DictationRecognizer {
 public:
  explicit ParakeetDictationRecognizer(ParakeetRecognizer& parakeet);

  bool isInstalled() override;
  void requestInstall() override;
  QCoro::Task<void> prepare() override;
  QCoro::Task<void> beginTake() override;
  QCoro::Task<QString> transcribePreview(QVector<float> samples, CancellationToken stop = {}) override;
  QCoro::Task<QString> transcribe(QVector<float> samples, std::optional<double> seconds) override;
  std::shared_ptr<ParkedTake> takeParked() override { return nullptr; }
  std::optional<DictationRouteSummary> routeSummary() const override { return std::nullopt; }
  std::optional<QString> lastLanguage() const override { return std::nullopt; }
  std::optional<DictationTakeProfile> lastTakeProfile() const override { return std::nullopt; }
  bool liveTrusted() const override { return true; }

 private:
  // The latest decode's samples and its tokens, timed in them.
  struct LatestDecode {
    QVector<float> samples;
    QVector<ParakeetTokenTiming> tokens;
  };
  static QCoro::Task<QString> decode(ParakeetRecognizer& recognizer, std::shared_ptr<LatestDecode> latest,
                                     QVector<float> samples, CancellationToken stop);

  ParakeetRecognizer& m_parakeet;
  std::shared_ptr<LatestDecode> m_latest = std::make_shared<LatestDecode>();
};

}  // namespace brevio
