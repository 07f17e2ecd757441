#include "dictation/engines/ParakeetDictationRecognizer.h"

#include "platform/core/ThreadContext.h"
#include "speech/parakeet/ParakeetModel.h"
#include "speech/parakeet/ParakeetRecognizer.h"

#include <QCoreApplication>

namespace brevio {

ParakeetDictationRecognizer::ParakeetDictationRecognizer(ParakeetRecognizer& parakeet) : m_parakeet(parakeet) {}

bool ParakeetDictationRecognizer::isInstalled() { return m_parakeet.modelInstalled(); }

void ParakeetDictationRecognizer::requestInstall() {
  postTo(QCoreApplication::instance(), [] {
    // A hub without the model is asked again only when the user picks Parakeet.
    if (!ParakeetModel::shared().status().notOffered) ParakeetModel::shared().refresh();
  });
}

QCoro::Task<void> ParakeetDictationRecognizer::prepare() {
  QCoro::Task<void> loading = m_parakeet.load();
  co_await std::move(loading);
}

QCoro::Task<QString> ParakeetDictationRecognizer::transcribePreview(QVector<float> samples, CancellationToken stop) {
  QCoro::Task<QString> decoding = m_parakeet.transcribe(std::move(samples), std::move(stop));
  co_return co_await std::move(decoding);
}

QCoro::Task<QString> ParakeetDictationRecognizer::transcribe(QVector<float> samples, std::optional<double> seconds) {
  Q_UNUSED(seconds);
  QCoro::Task<QString> decoding = m_parakeet.transcribe(std::move(samples));
  co_return co_await std::move(decoding);
}

}  // namespace brevio
