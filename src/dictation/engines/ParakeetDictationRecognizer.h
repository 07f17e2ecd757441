#pragma once

#include "dictation/engines/DictationRecognizer.h"

namespace brevio {

class ParakeetRecognizer;

// Parakeet as a dictation recognizer: every take, and every preview, decoded
// whole by the process-wide Parakeet recognizer. Main thread.
class ParakeetDictationRecognizer final : public DictationRecognizer {
 public:
  explicit ParakeetDictationRecognizer(ParakeetRecognizer& parakeet);

  bool isInstalled() override;
  void requestInstall() override;
  QCoro::Task<void> prepare() override;
  QCoro::Task<void> beginTake() override { co_return; }
  QCoro::Task<QString> transcribePreview(QVector<float> samples, CancellationToken stop = {}) override;
  QCoro::Task<QString> transcribe(QVector<float> samples, std::optional<double> seconds) override;
  std::shared_ptr<ParkedTake> takeParked() override { return nullptr; }
  std::optional<DictationRouteSummary> routeSummary() const override { return std::nullopt; }
  std::optional<QString> lastLanguage() const override { return std::nullopt; }
  std::optional<DictationTakeProfile> lastTakeProfile() const override { return std::nullopt; }
  bool liveTrusted() const override { return true; }

 private:
  ParakeetRecognizer& m_parakeet;
};

}  // namespace brevio
