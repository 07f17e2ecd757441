#include "platform/speech/ParakeetBackend.h"

#include <algorithm>
#include <atomic>

namespace brevio {

namespace {

std::atomic<ParakeetBackend*> g_backend{nullptr};

constexpr char16_t kWordBoundary = u'\u2581';

bool isBoundary(QChar character) { return character == kWordBoundary || character.isSpace(); }

}  // namespace

ParakeetBackend* parakeetBackend() { return g_backend.load(); }

void setParakeetBackend(ParakeetBackend* backend) { g_backend.store(backend); }

QString parakeetUnavailableReason() {
  if (parakeetBackend()) return {};
  return QStringLiteral("Parakeet has no speech runtime on this system, so meetings and dictation use Whisper.");
}

QVector<ParakeetWord> mergeTokenTimings(const QVector<ParakeetTokenTiming>& tokens) {
  QVector<ParakeetWord> words;
  bool inWord = false;
  for (const ParakeetTokenTiming& token : tokens) {
    for (QChar character : token.token) {
      if (isBoundary(character)) {
        inWord = false;
        continue;
      }
      if (!inWord) words.push_back({QString(), token.start, token.end});
      inWord = true;
      ParakeetWord& word = words.back();
      word.word += character;
      word.endTime = std::max(word.endTime, token.end);
    }
  }
  return words;
}

}  // namespace brevio
