#include "platform/speech/DominantLanguage.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace brevio {

namespace {

struct Vocabulary {
  const char* code;
  const char* words;
};

// Short function words that make up much of any running text of the language.
constexpr std::array<Vocabulary, 8> kVocabularies{{
    {"en", "the and is are was to of in that it you we for on with this have not be they"},
    {"de", "der die das und ist nicht ich wir sie es zu mit auf für ein eine den dem sind"},
    {"fr", "le la les et est un une des je nous vous pas que qui dans pour avec sur ce"},
    {"es", "el la los las y es un una que de en por para con no se lo somos estamos pero"},
    {"it", "il lo la gli le e è un una che di per con non sono siamo questo ma come"},
    {"nl", "de het een en is niet ik wij we zijn van op voor met dat die maar ook"},
    {"pt", "o a os as e é um uma que de em para com não se somos mas isso"},
    {"sv", "och är att det en ett jag vi inte på för med som har de till"},
}};

std::optional<QString> scriptLanguage(const QString& text) {
  QHash<QString, int> counts;
  int letters = 0;
  for (const QChar c : text) {
    if (!c.isLetter()) continue;
    ++letters;
    switch (c.script()) {
      case QChar::Script_Cyrillic: ++counts[QStringLiteral("ru")]; break;
      case QChar::Script_Greek: ++counts[QStringLiteral("el")]; break;
      case QChar::Script_Hebrew: ++counts[QStringLiteral("he")]; break;
      case QChar::Script_Arabic: ++counts[QStringLiteral("ar")]; break;
      case QChar::Script_Hangul: ++counts[QStringLiteral("ko")]; break;
      case QChar::Script_Hiragana:
      case QChar::Script_Katakana: ++counts[QStringLiteral("ja")]; break;
      case QChar::Script_Han: ++counts[QStringLiteral("zh")]; break;
      case QChar::Script_Thai: ++counts[QStringLiteral("th")]; break;
      case QChar::Script_Devanagari: ++counts[QStringLiteral("hi")]; break;
      default: break;
    }
  }
  // Japanese mixes kana with Han characters.
  if (counts.value(QStringLiteral("ja")) > 0) counts[QStringLiteral("ja")] += counts.take(QStringLiteral("zh"));
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (letters > 0 && it.value() * 2 > letters) return it.key();
  return std::nullopt;
}

}  // namespace

std::optional<QString> dominantLanguage(const QString& text) {
  if (auto byScript = scriptLanguage(text)) return byScript;
  static const QRegularExpression splitter(QStringLiteral("[^\\p{L}']+"));
  const QStringList words = text.toLower().split(splitter, Qt::SkipEmptyParts);
  if (words.isEmpty()) return std::nullopt;
  QString best;
  int bestHits = 0, secondHits = 0;
  for (const Vocabulary& vocabulary : kVocabularies) {
    const QStringList common = QString::fromUtf8(vocabulary.words).split(QLatin1Char(' '));
    int hits = 0;
    for (const QString& word : words) hits += common.contains(word) ? 1 : 0;
    if (hits > bestHits) {
      secondHits = bestHits;
      bestHits = hits;
      best = QString::fromLatin1(vocabulary.code);
    } else if (hits > secondHits) {
      secondHits = hits;
    }
  }
  // At least one word in ten must be a common word, and clearly more of one
  // language's than of any other's.
  if (bestHits * 10 < words.size() || bestHits <= secondHits + 1) return std::nullopt;
  return best;
}

}  // namespace brevio
