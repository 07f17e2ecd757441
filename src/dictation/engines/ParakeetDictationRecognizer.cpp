#include "dictation/engines/ParakeetDictationRecognizer.h"

#include "dictation/DictationLog.h"
#include "platform/core/ThreadContext.h"
#include "platform/speech/parakeet/SettledTail.h"
#include "speech/parakeet/ParakeetModel.h"
#include "speech/parakeet/ParakeetRecognizer.h"

#include <QCoreApplication>

#include <algorithm>

namespace brevio {

namespace {

constexpr double kSampleRate = 16000.0;

// Whether `samples` begin with all of `earlier`, the take held longer since.
bool goesOn(const QVector<float>& earlier, const QVector<float>& samples) {
  return !earlier.isEmpty() && earlier.size() <= samples.size() &&
         std::equal(earlier.begin(), earlier.end(), samples.begin());
}

}  // namespace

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

QCoro::Task<void> ParakeetDictationRecognizer::beginTake() {
  m_latest = std::make_shared<LatestDecode>();
  co_return;
}

QCoro::Task<QString> ParakeetDictationRecognizer::transcribePreview(QVector<float> samples, CancellationToken stop) {
  QCoro::Task<QString> decoding = decode(m_parakeet, m_latest, std::move(samples), std::move(stop));
  co_return co_await std::move(decoding);
}

QCoro::Task<QString> ParakeetDictationRecognizer::transcribe(QVector<float> samples, std::optional<double> seconds) {
  Q_UNUSED(seconds);
  QCoro::Task<QString> decoding = decode(m_parakeet, m_latest, std::move(samples), {});
  co_return co_await std::move(decoding);
}

QCoro::Task<QString> ParakeetDictationRecognizer::decode(ParakeetRecognizer& recognizer,
                                                         std::shared_ptr<LatestDecode> latest, QVector<float> samples,
                                                         CancellationToken stop) {
  const LatestDecode before = *latest;
  const parakeet::SettledDecode settled{before.tokens, double(before.samples.size()) / kSampleRate};
  const std::optional<qsizetype> from =
      goesOn(before.samples, samples) ? parakeet::tailDecodeStart(settled) : std::nullopt;
  if (from) {
    const double fromSeconds = double(*from) / kSampleRate;
    QCoro::Task<ParakeetResult> decoding = recognizer.transcribeTimed(samples.mid(*from), stop);
    const ParakeetResult tail = co_await std::move(decoding);
    const std::optional<QVector<ParakeetTokenTiming>> joined =
        tail.tokenTimings ? parakeet::joinedAtAgreement(settled, parakeet::shiftedBy(*tail.tokenTimings, fromSeconds),
                                                        fromSeconds)
                          : std::nullopt;
    if (joined) {
      *latest = LatestDecode{samples, *joined};
      co_return parakeet::textOfTimings(*joined);
    }
    dictationLog(QStringLiteral("parakeet: the take's tail from %1s agreed nowhere with the words decoded before — "
                                "decoding the take whole")
                     .arg(QString::asprintf("%.2f", fromSeconds)));
  }
  QCoro::Task<ParakeetResult> decoding = recognizer.transcribeTimed(samples, std::move(stop));
  const ParakeetResult whole = co_await std::move(decoding);
  *latest = LatestDecode{samples, whole.tokenTimings.value_or(QVector<ParakeetTokenTiming>{})};
  co_return whole.text;
}

}  // namespace brevio
