#include "platform/speech/whisper/WhisperTokenizer.h"

#include "platform/speech/whisper/SafeTensors.h"
#include "platform/speech/whisper/WhisperConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <limits>

namespace brevio::whisper {

using engine::ModelFileError;

namespace {

constexpr int kMaxVocabulary = 1 << 20;
constexpr int kMaxPieceLength = 1024;

[[noreturn]] void badTokenizer(const QString& detail) {
  throw ModelFileError(
      QStringLiteral("The speech model's tokenizer.json is not usable (%1).").arg(detail).toStdString());
}

// The byte-level alphabet: printable bytes stand for themselves, the others
// are moved to code points from 256 up, so every byte has a visible character.
struct ByteAlphabet {
  std::array<char16_t, 256> toChar{};
  QHash<char16_t, unsigned char> toByte;

  ByteAlphabet() {
    int next = 0;
    for (int byte = 0; byte < 256; ++byte) {
      const bool printable = (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || (byte >= 0xAE);
      toChar[static_cast<size_t>(byte)] = static_cast<char16_t>(printable ? byte : 256 + next++);
      toByte.insert(toChar[static_cast<size_t>(byte)], static_cast<unsigned char>(byte));
    }
  }
};

const ByteAlphabet& alphabet() {
  static const ByteAlphabet instance;
  return instance;
}

const QRegularExpression& wordPattern() {
  static const QRegularExpression pattern(
      QStringLiteral(R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)"),
      QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

}  // namespace

std::unique_ptr<WhisperTokenizer> WhisperTokenizer::load(const QString& tokenizerJsonPath) {
  return parse(readCappedFile(tokenizerJsonPath, kMaxTokenizerBytes));
}

std::unique_ptr<WhisperTokenizer> WhisperTokenizer::parse(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) badTokenizer(QStringLiteral("not a JSON object"));
  const QJsonObject model = document.object().value(QLatin1String("model")).toObject();
  if (model.value(QLatin1String("type")).toString(QStringLiteral("BPE")) != QLatin1String("BPE"))
    badTokenizer(QStringLiteral("not a BPE model"));
  auto tokenizer = std::unique_ptr<WhisperTokenizer>(new WhisperTokenizer());
  QHash<int, QString> byId;
  QHash<int, bool> addedById;
  int highest = -1;
  // A vocabulary piece may be empty: the multilingual vocabulary publishes ""
  // as a token of its own. Merges never build it, so encoding never yields it,
  // and its byte-level decoding is no bytes at all. An added token is matched
  // in text whole, so it must have text.
  const auto addPiece = [&](const QString& piece, int id, bool added) {
    if (id < 0 || id >= kMaxVocabulary || (added && piece.isEmpty()) || piece.size() > kMaxPieceLength)
      badTokenizer(QStringLiteral("a token id or text is out of range"));
    byId.insert(id, piece);
    addedById.insert(id, added);
    tokenizer->m_vocabulary.insert(piece, id);
    highest = std::max(highest, id);
  };
  const QJsonObject vocabulary = model.value(QLatin1String("vocab")).toObject();
  if (vocabulary.isEmpty() || vocabulary.size() > kMaxVocabulary) badTokenizer(QStringLiteral("no usable vocabulary"));
  for (auto it = vocabulary.begin(); it != vocabulary.end(); ++it) addPiece(it.key(), it.value().toInt(-1), false);
  for (const QJsonValue& item : document.object().value(QLatin1String("added_tokens")).toArray()) {
    const QJsonObject token = item.toObject();
    addPiece(token.value(QLatin1String("content")).toString(), token.value(QLatin1String("id")).toInt(-1), true);
  }
  tokenizer->m_pieces.resize(highest + 1);
  tokenizer->m_added.resize(highest + 1);
  for (auto it = byId.begin(); it != byId.end(); ++it) {
    tokenizer->m_pieces[it.key()] = it.value();
    tokenizer->m_added[it.key()] = addedById.value(it.key());
    if (addedById.value(it.key())) tokenizer->m_addedTexts.push_back(it.value());
  }
  std::sort(tokenizer->m_addedTexts.begin(), tokenizer->m_addedTexts.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
  const QJsonArray merges = model.value(QLatin1String("merges")).toArray();
  if (merges.size() > kMaxVocabulary) badTokenizer(QStringLiteral("too many merges"));
  for (qsizetype rank = 0; rank < merges.size(); ++rank) {
    QString key;
    if (merges[rank].isArray()) {
      const QJsonArray pair = merges[rank].toArray();
      if (pair.size() == 2) key = pair[0].toString() + u' ' + pair[1].toString();
    } else {
      key = merges[rank].toString();
    }
    if (key.count(u' ') != 1 || key.size() > 2 * kMaxPieceLength) badTokenizer(QStringLiteral("a merge is malformed"));
    tokenizer->m_mergeRanks.insert(key, static_cast<int>(rank));
  }
  for (int byte = 0; byte < 256; ++byte) {
    if (!tokenizer->m_vocabulary.contains(QString(QChar(alphabet().toChar[static_cast<size_t>(byte)]))))
      badTokenizer(QStringLiteral("a byte has no token"));
  }
  SpecialTokens& s = tokenizer->m_specials;
  const auto id = [&](const char* text) { return tokenizer->m_vocabulary.value(QLatin1String(text), -1); };
  s.endOfText = id("<|endoftext|>");
  s.startOfTranscript = id("<|startoftranscript|>");
  s.translate = id("<|translate|>");
  s.transcribe = id("<|transcribe|>");
  s.startOfLm = id("<|startoflm|>");
  s.startOfPrevious = id("<|startofprev|>");
  s.noSpeech = std::max(id("<|nospeech|>"), id("<|nocaptions|>"));
  s.noTimestamps = id("<|notimestamps|>");
  if (s.endOfText < 0 || s.startOfTranscript < 0 || s.transcribe < 0 || s.noTimestamps < 0)
    badTokenizer(QStringLiteral("Whisper's special tokens are missing"));
  s.timestampBegin = s.noTimestamps + 1;
  static const QRegularExpression kLanguage(QStringLiteral(R"(^<\|([a-z]{2,3}|haw|yue)\|>$)"));
  for (int token = s.startOfTranscript + 1; token < tokenizer->size(); ++token) {
    const QRegularExpressionMatch match = kLanguage.match(tokenizer->m_pieces[token]);
    if (!match.hasMatch()) break;
    s.languages.push_back({match.captured(1), token});
  }
  return tokenizer;
}

void WhisperTokenizer::bytePairMerge(QStringList& symbols) const {
  while (symbols.size() > 1) {
    int best = std::numeric_limits<int>::max();
    qsizetype where = -1;
    for (qsizetype i = 0; i + 1 < symbols.size(); ++i) {
      const auto found = m_mergeRanks.constFind(symbols[i] + u' ' + symbols[i + 1]);
      if (found != m_mergeRanks.constEnd() && found.value() < best) {
        best = found.value();
        where = i;
      }
    }
    if (where < 0) return;
    const QString left = symbols[where];
    const QString right = symbols[where + 1];
    QStringList merged;
    merged.reserve(symbols.size());
    for (qsizetype i = 0; i < symbols.size(); ++i) {
      if (i + 1 < symbols.size() && symbols[i] == left && symbols[i + 1] == right) {
        merged.push_back(left + right);
        ++i;
      } else {
        merged.push_back(symbols[i]);
      }
    }
    symbols = std::move(merged);
  }
}

QVector<int> WhisperTokenizer::encodeOrdinary(const QString& text) const {
  QVector<int> ids;
  QRegularExpressionMatchIterator words = wordPattern().globalMatch(text);
  while (words.hasNext()) {
    const QByteArray bytes = words.next().captured(0).toUtf8();
    QStringList symbols;
    for (char byte : bytes) symbols.push_back(QString(QChar(alphabet().toChar[static_cast<unsigned char>(byte)])));
    bytePairMerge(symbols);
    for (const QString& symbol : symbols) {
      const int id = m_vocabulary.value(symbol, -1);
      if (id >= 0) {
        ids.push_back(id);
        continue;
      }
      for (QChar character : symbol) ids.push_back(m_vocabulary.value(QString(character)));
    }
  }
  return ids;
}

QVector<int> WhisperTokenizer::encode(const QString& text) const {
  QVector<int> ids;
  qsizetype done = 0;
  qsizetype position = 0;
  while (position < text.size()) {
    QString matched;
    if (text[position] == u'<') {
      for (const QString& added : m_addedTexts) {
        if (QStringView(text).mid(position).startsWith(added)) {
          matched = added;
          break;
        }
      }
    }
    if (matched.isEmpty()) {
      ++position;
      continue;
    }
    ids += encodeOrdinary(text.mid(done, position - done));
    ids.push_back(m_vocabulary.value(matched));
    position += matched.size();
    done = position;
  }
  ids += encodeOrdinary(text.mid(done));
  return ids;
}

QByteArray WhisperTokenizer::tokenBytes(int token) const {
  if (token < 0 || token >= size()) return {};
  const QString& piece = m_pieces[token];
  if (m_added[token]) return piece.toUtf8();
  QByteArray bytes;
  for (QChar character : piece) {
    const auto found = alphabet().toByte.constFind(character.unicode());
    if (found != alphabet().toByte.constEnd()) bytes.append(static_cast<char>(found.value()));
  }
  return bytes;
}

QString WhisperTokenizer::decode(const QVector<int>& tokens, bool skipSpecial) const {
  QByteArray bytes;
  for (int token : tokens) {
    if (token < 0 || token >= size()) continue;
    if (skipSpecial && (isSpecial(token) || m_added[token])) continue;
    bytes += tokenBytes(token);
  }
  return QString::fromUtf8(bytes);
}

}  // namespace brevio::whisper
