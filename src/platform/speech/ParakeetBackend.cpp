#include "platform/speech/ParakeetBackend.h"

#include <algorithm>
#include <atomic>

namespace brevio {

namespace {

std::atomic<ParakeetBackend*> g_backend{nullptr};

constexpr char16_t kWordBoundary = u'\u2581';
// How far past a word's sound a mark may start and still be timed with it:
// about one encoder frame.
constexpr double kMarkSlack = 0.1;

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
    // A mark has no sound of its own: the model may place a sentence's
    // closing stop as late as the next voice, seconds after the word it
    // closes. Letters and digits stretch a word's time; a mark only where it
    // follows the word's sound at once.
    const bool sounded = std::any_of(token.token.begin(), token.token.end(),
                                     [](QChar character) { return character.isLetterOrNumber(); });
    for (QChar character : token.token) {
      if (isBoundary(character)) {
        inWord = false;
        continue;
      }
      if (!inWord) words.push_back({QString(), token.start, token.end});
      inWord = true;
      ParakeetWord& word = words.back();
      word.word += character;
      if (sounded || token.start <= word.endTime + kMarkSlack) word.endTime = std::max(word.endTime, token.end);
    }
  }
  return words;
}

}  // namespace brevio
