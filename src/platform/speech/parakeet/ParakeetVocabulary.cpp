#include "platform/speech/parakeet/ParakeetVocabulary.h"

#include "platform/speech/engine/ModelFileError.h"
#include "platform/speech/parakeet/PieceSpelling.h"
#include "platform/speech/parakeet/SentencePieceModel.h"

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

QString ParakeetVocabulary::text(const std::vector<int>& ids) const { return PieceSpelling(m_pieces, m_unknown).text(ids); }

}  // namespace brevio::parakeet
