#include "platform/speech/parakeet/SlidingWindowStream.h"

#include "platform/speech/parakeet/ParakeetTokenTimings.h"
#include "platform/speech/parakeet/ParakeetWindows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brevio::parakeet {

namespace {

constexpr double kSampleRate = 16000.0;
// Enough confirmed tokens to recognise them again at the next seam.
constexpr size_t kTailTokens = 8;

bool sameToken(const DecodedToken& a, const DecodedToken& b) { return a.id == b.id && std::abs(a.frame - b.frame) <= 1; }

size_t commonPrefix(const std::vector<DecodedToken>& a, const std::vector<DecodedToken>& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && sameToken(a[n], b[n])) ++n;
  return n;
}

}  // namespace

SlidingWindowStream::SlidingWindowStream(ParakeetStreamConfig config, double frameSeconds, PieceSpelling spelling)
    : m_config(std::move(config)),
      m_frameSeconds(frameSeconds),
      m_samplesPerFrame(std::max<qint64>(1, std::llround(frameSeconds * kSampleRate))),
      m_spelling(std::move(spelling)) {}

qint64 SlidingWindowStream::samplesOf(double seconds) const { return qint64(std::llround(seconds * kSampleRate)); }

void SlidingWindowStream::append(const QVector<float>& samples) {
  m_audio.insert(m_audio.end(), samples.begin(), samples.end());
}

std::optional<StreamWindow> SlidingWindowStream::nextWindow(bool finishing) const {
  const qint64 received = m_audioStart + qint64(m_audio.size());
  const qint64 fresh = received - m_decodedUntil;
  if (fresh <= 0 || (!finishing && fresh < samplesOf(m_config.hypothesisChunkSeconds))) return std::nullopt;
  const qint64 confirmedEnd = qint64(m_confirmedEndFrame) * m_samplesPerFrame;
  qint64 first = std::max<qint64>(0, confirmedEnd - samplesOf(m_config.leftContextSeconds));
  first = std::max(m_audioStart, first / m_samplesPerFrame * m_samplesPerFrame);
  StreamWindow window;
  window.firstSample = first;
  window.samples.assign(m_audio.begin() + (first - m_audioStart), m_audio.end());
  window.finishing = finishing;
  window.freshFrom = double(std::max<qint64>(0, m_decodedUntil - samplesOf(1.0) - first)) / kSampleRate;
  return window;
}

QVector<ParakeetStreamUpdate> SlidingWindowStream::apply(const StreamWindow& window, std::vector<DecodedToken> heard) {
  const int offset = int(window.firstSample / m_samplesPerFrame);
  for (DecodedToken& token : heard) token.frame += offset;
  return applyHypothesis(window, joinAtSeam(m_confirmedTail, heard, m_confirmedEndFrame));
}

QVector<ParakeetStreamUpdate> SlidingWindowStream::applyQuiet(const StreamWindow& window) {
  const std::vector<DecodedToken> heardAgain = m_volatile;  // settling replaces the volatile tokens
  return applyHypothesis(window, heardAgain);
}

QVector<ParakeetStreamUpdate> SlidingWindowStream::applyHypothesis(const StreamWindow& window,
                                                                   const std::vector<DecodedToken>& hypothesis) {
  const qint64 windowEnd = window.firstSample + qint64(window.samples.size());
  m_decodedUntil = std::max(m_decodedUntil, windowEnd);
  Confirmation confirmed = window.finishing
                               ? Confirmation{hypothesis.size(), int(windowEnd / m_samplesPerFrame)}
                               : confirmation(hypothesis, windowEnd);
  confirmed.endFrame = std::max(confirmed.endFrame, m_confirmedEndFrame);
  const QVector<ParakeetStreamUpdate> updates = updatesTo(hypothesis, confirmed.count);
  settle(hypothesis, confirmed);
  return updates;
}

QVector<ParakeetStreamUpdate> SlidingWindowStream::confirmAll() {
  if (m_volatile.empty()) return {};
  const std::vector<DecodedToken> hypothesis = m_volatile;
  const QVector<ParakeetStreamUpdate> updates = updatesTo(hypothesis, hypothesis.size());
  settle(hypothesis, {hypothesis.size(), m_confirmedEndFrame});
  return updates;
}

SlidingWindowStream::Confirmation SlidingWindowStream::confirmation(const std::vector<DecodedToken>& hypothesis,
                                                                    qint64 windowEnd) const {
  const Confirmation none{0, m_confirmedEndFrame};
  const qint64 confirmedEnd = qint64(m_confirmedEndFrame) * m_samplesPerFrame;
  const qint64 pending = windowEnd - confirmedEnd;
  const qint64 chunk = samplesOf(m_config.chunkSeconds);
  const qint64 right = samplesOf(m_config.rightContextSeconds);
  if (windowEnd < samplesOf(m_config.minContextForConfirmation) || pending < chunk + right) return none;
  const int cut = int((windowEnd - right) / m_samplesPerFrame);
  const bool stalled = pending >= 2 * chunk + right;
  size_t count = size_t(std::count_if(hypothesis.begin(), hypothesis.end(),
                                      [cut](const DecodedToken& token) { return token.frame < cut; }));
  if (!stalled) {
    const auto unsure = std::find_if(hypothesis.begin(), hypothesis.end(), [this](const DecodedToken& token) {
      return double(token.confidence) < m_config.confirmationThreshold;
    });
    count = std::min({count, commonPrefix(m_volatile, hypothesis), size_t(unsure - hypothesis.begin())});
  }
  if (count < hypothesis.size())
    while (count > 0 && !startsWord(hypothesis[count], m_spelling)) --count;
  if (count == 0 && !stalled) return none;
  const int endFrame = count < hypothesis.size() ? std::min(hypothesis[count].frame, cut) : cut;
  return {count, endFrame};
}

ParakeetStreamUpdate SlidingWindowStream::update(std::vector<DecodedToken>::const_iterator from,
                                                 std::vector<DecodedToken>::const_iterator to, int retracted,
                                                 bool confirmed) const {
  ParakeetStreamUpdate next;
  next.tokens = tokenTimings(std::vector<DecodedToken>(from, to), m_spelling, m_frameSeconds);
  // Spelled on their own, an update's tokens lose the mark that opens their
  // first word, as the start of a text does; the listener joins them to the
  // tokens before, so the mark stays.
  for (qsizetype i = 0; i < next.tokens.size(); ++i) {
    ParakeetTokenTiming& token = next.tokens[i];
    if (token.token.isEmpty()) continue;
    if (startsWord(*(from + i), m_spelling) && !token.token.startsWith(u'\u2581')) token.token.prepend(u'\u2581');
    break;
  }
  next.retractedTokens = retracted;
  next.confirmed = confirmed;
  return next;
}

// A listener confirms the volatile tokens it holds (less those taken back)
// and keeps the update's own as the new volatile ones. When the tokens to
// confirm are not among those it holds, a first update shows them.
QVector<ParakeetStreamUpdate> SlidingWindowStream::updatesTo(const std::vector<DecodedToken>& hypothesis,
                                                             size_t confirmed) const {
  const size_t shared = commonPrefix(m_volatile, hypothesis);
  const int held = int(m_volatile.size());
  if (confirmed == 0) {
    if (shared == hypothesis.size() && shared == m_volatile.size()) return {};
    return {update(hypothesis.begin() + std::ptrdiff_t(shared), hypothesis.end(), held - int(shared), false)};
  }
  if (confirmed <= shared)
    return {update(hypothesis.begin() + std::ptrdiff_t(confirmed), hypothesis.end(), held - int(confirmed), true)};
  return {update(hypothesis.begin() + std::ptrdiff_t(shared), hypothesis.end(), held - int(shared), false),
          update(hypothesis.begin() + std::ptrdiff_t(confirmed), hypothesis.end(),
                 int(hypothesis.size() - confirmed), true)};
}

void SlidingWindowStream::settle(const std::vector<DecodedToken>& hypothesis, Confirmation confirmation) {
  const auto split = hypothesis.begin() + std::ptrdiff_t(confirmation.count);
  for (auto it = hypothesis.begin(); it != split; ++it) {
    m_confirmed.push_back(*it);
    m_confirmedTail.push_back(*it);
  }
  if (m_confirmedTail.size() > kTailTokens)
    m_confirmedTail.erase(m_confirmedTail.begin(), m_confirmedTail.end() - std::ptrdiff_t(kTailTokens));
  m_volatile.assign(split, hypothesis.end());
  m_confirmedEndFrame = confirmation.endFrame;
  // Audio before the next window's left context is never decoded again.
  const qint64 keepFrom = std::max<qint64>(
      0, (qint64(m_confirmedEndFrame) * m_samplesPerFrame - samplesOf(m_config.leftContextSeconds)) /
             m_samplesPerFrame * m_samplesPerFrame);
  if (keepFrom > m_audioStart) {
    const qint64 drop = std::min<qint64>(keepFrom - m_audioStart, qint64(m_audio.size()));
    m_audio.erase(m_audio.begin(), m_audio.begin() + drop);
    m_audioStart += drop;
  }
}

QString SlidingWindowStream::confirmedText() const { return tokenText(m_confirmed, m_spelling); }

QString SlidingWindowStream::volatileText() const { return tokenText(m_volatile, m_spelling); }

}  // namespace brevio::parakeet
