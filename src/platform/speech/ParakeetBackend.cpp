#include "platform/speech/ParakeetBackend.h"

#include <algorithm>
#include <atomic>

namespace brevio {

namespace {

std::atomic<ParakeetBackend*> g_backend{nullptr};

constexpr char16_t kWordBoundary = u'\u2581';

bool startsWord(const QString& token) {
  return !token.isEmpty() && (token.front() == kWordBoundary || token.front().isSpace());
}

QString withoutBoundary(QString token) {
  token.replace(kWordBoundary, u' ');
  return token.trimmed();
}

bool isPunctuationMark(const QString& text) { return text.size() == 1 && text.front().isPunct(); }

}  // namespace

ParakeetBackend* parakeetBackend() { return g_backend.load(); }

void setParakeetBackend(ParakeetBackend* backend) { g_backend.store(backend); }

QString parakeetUnavailableReason() {
  if (parakeetBackend()) return {};
  return QStringLiteral("Parakeet has no speech runtime on this system, so meetings and dictation use Whisper.");
}

QVector<ParakeetWord> mergeTokenTimings(const QVector<ParakeetTokenTiming>& tokens) {
  QVector<ParakeetWord> words;
  bool open = false;
  for (const ParakeetTokenTiming& token : tokens) {
    const QString text = withoutBoundary(token.token);
    if (isPunctuationMark(text) && !words.isEmpty()) {
      ParakeetWord& word = words.back();
      word.word += text;
      word.endTime = std::max(word.endTime, token.end);
      open = true;
      continue;
    }
    if (!open || startsWord(token.token)) {
      if (text.isEmpty()) {
        open = false;
        continue;
      }
      words.push_back({text, token.start, token.end});
      open = true;
      continue;
    }
    ParakeetWord& word = words.back();
    word.word += text;
    word.endTime = std::max(word.endTime, token.end);
  }
  return words;
}

QString withoutBlankBeforePunctuation(const QString& text) {
  QString joined;
  joined.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isSpace() && i + 1 < text.size() && text[i + 1].isPunct()) continue;
    joined += text[i];
  }
  return joined;
}

}  // namespace brevio
