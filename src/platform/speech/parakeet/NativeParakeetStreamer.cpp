#include "platform/speech/parakeet/NativeParakeetStreamer.h"

#include "platform/core/Log.h"
#include "platform/speech/PoolOutcome.h"
#include "platform/speech/whisper/CaptureVoice.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace brevio::parakeet {

BREVIO_LOG_CATEGORY(lcParakeetStreamer, "Recognizer")

NativeParakeetStreamer::NativeParakeetStreamer(std::shared_ptr<const ParakeetNetwork> network,
                                               ParakeetStreamConfig config, VoiceCheck heardVoice)
    : m_network(std::move(network)),
      m_heardVoice(std::move(heardVoice)) {
  if (m_network)
    m_stream.emplace(std::move(config), m_network->frameSeconds(),
                     PieceSpelling(m_network->pieces(), m_network->unknownPiece()));
}

NativeParakeetStreamer::~NativeParakeetStreamer() {
  *m_alive = false;
  m_stop.cancel();
}

void NativeParakeetStreamer::setOnUpdate(std::function<void(const ParakeetStreamUpdate&)> onUpdate) {
  m_onUpdate = std::move(onUpdate);
}

QCoro::Task<void> NativeParakeetStreamer::start() {
  if (!m_stream) throw RecognizerError("The Parakeet model is not loaded. Install Parakeet again in Settings.");
  m_started = true;
  decodeWhenDue();
  co_return;
}

void NativeParakeetStreamer::streamAudio(QVector<float> samples) {
  if (!m_stream || m_finishing || m_stop.isCancelled()) return;
  m_stream->append(samples);
  decodeWhenDue();
}

bool NativeParakeetStreamer::decoding() const { return m_decoding.isValid() && !m_decoding.isDone(); }

void NativeParakeetStreamer::decodeWhenDue() {
  if (!m_started || decoding() || !m_failure.isEmpty() || m_stop.isCancelled()) return;
  if (!m_stream->nextWindow(m_finishing)) return;
  m_decoding = SharedTask<Unit>::start([this](CancellationToken) { return decodeWindows(); });
}

QCoro::Task<Unit> NativeParakeetStreamer::decodeWindows() {
  const std::shared_ptr<bool> alive = m_alive;
  const CancellationToken stopped = m_stop.token();
  const std::shared_ptr<const ParakeetNetwork> network = m_network;
  const VoiceCheck heardVoice = m_heardVoice;
  const std::shared_ptr<whisper::CaptureVoice> voice = m_voice;
  while (!stopped.isCancelled()) {
    const bool finishing = m_finishing;
    std::optional<StreamWindow> next = m_stream->nextWindow(finishing);
    if (!next) break;
    const auto window = std::make_shared<const StreamWindow>(std::move(*next));
    // The last window is always decoded.
    auto decode = [network, heardVoice, voice, window, stopped]() -> std::optional<std::vector<DecodedToken>> {
      const bool voiced = heardVoice ? heardVoice(window->samples, window->freshFrom)
                                     : voice->heardVoiceAfter(window->samples, window->firstSample, window->freshFrom);
      if (!window->finishing && !voiced) return std::nullopt;
      return network->transcribe(window->samples.data(), window->samples.size(), stopped);
    };
    QCoro::Task<PoolOutcome<std::optional<std::vector<DecodedToken>>>> running = runOnPool(decode);
    PoolOutcome<std::optional<std::vector<DecodedToken>>> outcome = co_await running;
    if (!*alive || stopped.isCancelled()) co_return Unit{};
    if (!outcome.value) {
      qCCritical(lcParakeetStreamer).noquote() << QStringLiteral("parakeet stream: decode failed: %1").arg(outcome.failure);
      m_failure = outcome.failure;
      break;
    }
    std::optional<std::vector<DecodedToken>> heard = std::move(*outcome.value);
    deliver(heard ? m_stream->apply(*window, std::move(*heard)) : m_stream->applyQuiet(*window));
    if (finishing) m_finished = true;
  }
  co_return Unit{};
}

void NativeParakeetStreamer::deliver(const QVector<ParakeetStreamUpdate>& updates) {
  for (const ParakeetStreamUpdate& update : updates)
    if (m_onUpdate) m_onUpdate(update);
}

QCoro::Task<void> NativeParakeetStreamer::finish() {
  const std::shared_ptr<bool> alive = m_alive;
  m_finishing = true;
  while (m_started && !m_finished && m_failure.isEmpty() && !m_stop.isCancelled()) {
    if (!decoding()) {
      if (!m_stream->nextWindow(true)) {
        deliver(m_stream->confirmAll());
        m_finished = true;
        break;
      }
      m_decoding = SharedTask<Unit>::start([this](CancellationToken) { return decodeWindows(); });
    }
    const SharedTask<Unit> running = m_decoding;
    QCoro::Task<void> settling = running.settle();
    co_await std::move(settling);
    if (!*alive) co_return;
  }
  if (!m_failure.isEmpty()) throw RecognizerError(m_failure.toStdString());
}

void NativeParakeetStreamer::cancel() { m_stop.cancel(); }

QString NativeParakeetStreamer::confirmedText() const { return m_stream ? m_stream->confirmedText() : QString(); }

QString NativeParakeetStreamer::volatileText() const { return m_stream ? m_stream->volatileText() : QString(); }

}  // namespace brevio::parakeet
