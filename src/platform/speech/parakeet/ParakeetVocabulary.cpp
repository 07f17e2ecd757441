#include "platform/speech/parakeet/ParakeetVocabulary.h"

#include "platform/speech/engine/ModelFileError.h"
#include "platform/speech/parakeet/PieceSpelling.h"
#include "platform/speech/parakeet/SentencePieceModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace brevio::parakeet {

namespace {

[[noreturn]] void damaged(const QString& what) {
  throw engine::ModelFileError(
      QStringLiteral("The Parakeet model's vocabulary %1. Download the model again.").arg(what).toStdString());
}

}  // namespace

ParakeetVocabulary ParakeetVocabulary::parse(const QByteArray& vocabFile, int expectedSize,
                                              const std::optional<QByteArray>& modelFile) {
  ParakeetVocabulary vocabulary;
  QByteArrayView rest(vocabFile);
  int number = 0;
  while (!rest.isEmpty()) {
    const qsizetype end = rest.indexOf('\n');
    const QByteArrayView line = end < 0 ? rest : rest.first(end);
    rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
    ++number;
    if (line.isEmpty() && rest.isEmpty()) break;
    const qsizetype tab = line.indexOf('\t');
    if (tab <= 0) damaged(QStringLiteral("has no piece and score on line %1").arg(number));
    vocabulary.m_pieces << QString::fromUtf8(line.first(tab));
    if (vocabulary.m_pieces.size() > expectedSize) break;
  }
  if (vocabulary.m_pieces.size() != expectedSize)
    damaged(QStringLiteral("holds %1 pieces where the model has %2").arg(vocabulary.m_pieces.size()).arg(expectedSize));
  if (!modelFile) {
    const qsizetype named = vocabulary.m_pieces.indexOf(QStringLiteral("<unk>"));
    if (named >= 0) vocabulary.m_unknown = int(named);
    return vocabulary;
  }
  if (modelFile->isEmpty()) damaged(QStringLiteral("comes with an empty tokenizer model"));
  const std::vector<SentencePiece> typed = readSentencePieceModel(*modelFile);
  if (typed.size() != static_cast<size_t>(vocabulary.m_pieces.size()))
    damaged(QStringLiteral("holds %1 pieces where the tokenizer's model has %2")
                .arg(vocabulary.m_pieces.size())
                .arg(typed.size()));
  for (qsizetype id = 0; id < vocabulary.m_pieces.size(); ++id) {
    const SentencePiece& piece = typed[static_cast<size_t>(id)];
    if (piece.piece != vocabulary.m_pieces[id])
      damaged(QStringLiteral("and the tokenizer's model name piece %1 differently").arg(id));
    if (piece.control) vocabulary.m_pieces[id].clear();
    if (piece.unknown && !vocabulary.m_unknown) vocabulary.m_unknown = int(id);
  }
  return vocabulary;
}

ParakeetVocabulary ParakeetVocabulary::parseTokenizerJson(const QByteArray& tokenizerJson, int expectedSize, int blank) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(tokenizerJson, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) damaged(QStringLiteral("file is not JSON"));
  const QJsonObject model = document.object().value(QLatin1String("model")).toObject();
  ParakeetVocabulary vocabulary;
  std::vector<std::optional<QString>> byId(static_cast<size_t>(expectedSize));
  const auto place = [&](const QString& piece, const QJsonValue& idValue) {
    const double id = idValue.toDouble(-1);
    if (!idValue.isDouble() || id < 0 || id >= expectedSize || std::floor(id) != id)
      damaged(QStringLiteral("gives the piece “%1” an id outside its %2 pieces").arg(piece).arg(expectedSize));
    std::optional<QString>& slot = byId[static_cast<size_t>(id)];
    if (slot) damaged(QStringLiteral("gives two pieces the id %1").arg(static_cast<int>(id)));
    slot = piece;
  };
  const QJsonValue pieces = model.value(QLatin1String("vocab"));
  qsizetype count = 0;
  if (pieces.isObject()) {
    const QJsonObject table = pieces.toObject();
    count = table.size();
    if (count == expectedSize)
      for (auto it = table.begin(); it != table.end(); ++it) place(it.key(), it.value());
  } else if (pieces.isArray()) {
    // A unigram model lists [piece, score] in id order.
    const QJsonArray list = pieces.toArray();
    count = list.size();
    if (count == expectedSize)
      for (qsizetype id = 0; id < list.size(); ++id) place(list[id].toArray().at(0).toString(), QJsonValue(double(id)));
  } else {
    damaged(QStringLiteral("file holds no pieces"));
  }
  if (count != expectedSize) damaged(QStringLiteral("holds %1 pieces where the model has %2").arg(count).arg(expectedSize));
  for (const std::optional<QString>& piece : byId) vocabulary.m_pieces << piece.value_or(QString());

  const QJsonArray added = document.object().value(QLatin1String("added_tokens")).toArray();
  bool blankNamed = false;
  for (const QJsonValue& value : added) {
    const QJsonObject token = value.toObject();
    const double id = token.value(QLatin1String("id")).toDouble(-1);
    const QString content = token.value(QLatin1String("content")).toString();
    if (id == blank) {
      blankNamed = true;
      continue;
    }
    if (id < 0 || id >= expectedSize || std::floor(id) != id || vocabulary.m_pieces[qsizetype(id)] != content)
      damaged(QStringLiteral("adds the token “%1” where its model has another piece").arg(content));
    if (content == model.value(QLatin1String("unk_token")).toString()) vocabulary.m_unknown = int(id);
    // A special token or a marker (the tokenizer's own "<|...|>" and "<...>"
    // tokens) spells nothing; an added piece of plain text (each digit is
    // one) spells itself, as its SentencePiece model's user-defined pieces do.
    const bool marker = content.size() > 2 && content.startsWith(u'<') && content.endsWith(u'>');
    if (marker || token.value(QLatin1String("special")).toBool()) vocabulary.m_pieces[qsizetype(id)].clear();
  }
  if (added.isEmpty() || !blankNamed)
    damaged(QStringLiteral("file lacks its special pieces (the blank among its added tokens)"));
  return vocabulary;
}

QString ParakeetVocabulary::text(const std::vector<int>& ids) const { return PieceSpelling(m_pieces, m_unknown).text(ids); }

}  // namespace brevio::parakeet
