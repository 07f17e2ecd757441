#include "platform/speech/PocketsphinxRecognizer.h"

#include "platform/speech/PocketsphinxHeldTranscription.h"
#include "platform/speech/PocketsphinxStreamer.h"

#include "platform/core/Log.h"
#include "platform/core/RunAside.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>

namespace brevio {

BREVIO_LOG_CATEGORY(lcPocketsphinx, "Recognizer")

namespace {

using namespace pocketsphinx;

class VocabularyTokenizer final : public RecognizerTokenizer {
 public:
  explicit VocabularyTokenizer(QHash<QString, int> vocabulary, int longest)
      : m_vocabulary(std::move(vocabulary)), m_longest(longest) {}

  QVector<int> encode(const QString& text) const override {
    QVector<int> ids;
    qsizetype at = 0;
    while (at < text.size()) {
      bool matched = false;
      for (qsizetype length = std::min<qsizetype>(m_longest, text.size() - at); length > 0; --length) {
        // Word-piece vocabularies spell a leading blank as "Ġ".
        QString piece = text.mid(at, length);
        piece.replace(u' ', QChar(0x0120));
        const auto found = m_vocabulary.constFind(piece);
        if (found != m_vocabulary.constEnd()) {
          ids.push_back(found.value());
          at += length;
          matched = true;
          break;
        }
      }
      if (!matched) ++at;
    }
    return ids;
  }

 private:
  QHash<QString, int> m_vocabulary;
  int m_longest;
};

class PocketsphinxPipeline final : public RecognizerPipeline {
 public:
  PocketsphinxPipeline(QString variant, PocketsphinxModel model, std::unique_ptr<RecognizerTokenizer> tokenizer)
      : m_variant(std::move(variant)),
        m_model(std::move(model)),
        m_tokenizer(std::move(tokenizer)),
        m_shared(std::make_shared<Shared>(m_model)) {}

  QString variant() const override { return m_variant; }
  QString engineDescription() const override {
    return QStringLiteral("the pocketsphinx stand-in for %1, on the CPU").arg(m_variant);
  }
  const RecognizerTokenizer* tokenizer() const override { return m_tokenizer.get(); }

  QCoro::Task<QVector<TranscriptionResult>> transcribe(QVector<float> samples, DecodingOptions options) override {
    auto shared = m_shared;
    shared->progress = 0;
    auto decode = [shared, samples, options]() -> std::optional<TranscriptionResult> {
      QElapsedTimer timer;
      timer.start();
      auto segments = decodeAll(shared->decoders, samples, options, shared->progress);
      if (!segments) return std::nullopt;
      return transcriptionOf(std::move(*segments), samples.size(), options,
                             static_cast<double>(timer.elapsed()) / 1000.0);
    };
    QCoro::Task<std::optional<TranscriptionResult>> decoding = runAside(decode);
    std::optional<TranscriptionResult> outcome = co_await decoding;
    if (!outcome) throw RecognizerError("The speech recognizer could not load its model.");
    co_return QVector<TranscriptionResult>{*outcome};
  }

  QCoro::Task<LanguageDetection> detectLanguage(QVector<float> samples) override {
    Q_UNUSED(samples);
    LanguageDetection detection;
    detection.language = QStringLiteral("en");
    detection.logProbabilities = {{QStringLiteral("en"), 0.0f}};
    co_return detection;
  }

  double progressFraction() const override { return m_shared->progress.load(); }

  std::unique_ptr<StreamingTranscriber> makeStreamingTranscriber(std::shared_ptr<RecognizerAudioSource> source,
                                                                 DecodingOptions options, StreamingParameters parameters,
                                                                 StreamingStateCallback onState) override {
    Q_UNUSED(options);
    return makeLiveStreamer(std::shared_ptr<DecoderPool>(m_shared, &m_shared->liveDecoders), std::move(source),
                            std::move(parameters), std::move(onState));
  }

  std::shared_ptr<HeldTranscription> startHeldTranscription() override {
    return pocketsphinx::startHeldTranscription(std::shared_ptr<DecoderPool>(m_shared, &m_shared->heldDecoders),
                                                std::shared_ptr<DecoderPool>(m_shared, &m_shared->liveDecoders),
                                                std::shared_ptr<DecoderPool>(m_shared, &m_shared->decoders),
                                                std::shared_ptr<std::atomic<double>>(m_shared, &m_shared->progress));
  }

 private:
  struct Shared {
    explicit Shared(const PocketsphinxModel& model) : decoders(model), liveDecoders(model), heldDecoders(model) {}
    DecoderPool decoders;
    // Live windows keep their own: a decoder that has followed live audio
    // has adapted to it, and the final pass hears worse through it.
    DecoderPool liveDecoders;
    // Held recordings decode their whole stretches on their own, so the
    // final pass of a take always finds a loaded decoder free at key-up
    // (they follow the stretch being spoken on a live one).
    DecoderPool heldDecoders;
    std::atomic<double> progress{0};
  };
  QString m_variant;
  PocketsphinxModel m_model;
  std::unique_ptr<RecognizerTokenizer> m_tokenizer;
  std::shared_ptr<Shared> m_shared;
};

class DictionaryTokenizer final : public RecognizerTokenizer {
 public:
  explicit DictionaryTokenizer(QHash<QString, int> words) : m_words(std::move(words)) {}

  QVector<int> encode(const QString& text) const override {
    QVector<int> ids;
    static const QRegularExpression kBreaks(QStringLiteral("[^\\w']+"));
    for (const QString& word : text.toLower().split(kBreaks, Qt::SkipEmptyParts)) {
      const auto found = m_words.constFind(word);
      if (found != m_words.constEnd()) ids.push_back(found.value());
    }
    return ids;
  }

 private:
  QHash<QString, int> m_words;
};

}  // namespace

bool PocketsphinxModel::isPresent() const {
  return QFileInfo(acousticModel).isDir() && QFileInfo::exists(languageModel) && QFileInfo::exists(dictionary);
}

PocketsphinxModel PocketsphinxModel::inFolder(const QString& folder) {
  const QDir root(folder);
  return {root.filePath(QStringLiteral("en-us")), root.filePath(QStringLiteral("en-us.lm.bin")),
          root.filePath(QStringLiteral("cmudict-en-us.dict"))};
}

bool holdsPocketsphinxModel(const QString& folder) {
  return !folder.isEmpty() && PocketsphinxModel::inFolder(folder).isPresent();
}

std::unique_ptr<RecognizerTokenizer> loadDictionaryTokenizer(const QString& dictionaryPath) {
  QFile file(dictionaryPath);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return nullptr;
  QHash<QString, int> words;
  int line = 0;
  while (!file.atEnd()) {
    const QByteArray entry = file.readLine();
    const qsizetype end = entry.indexOf(' ');
    if (end > 0) {
      const QString word = baseWord(entry.left(end).constData()).toLower();
      if (!words.contains(word)) words.insert(word, line);
    }
    ++line;
  }
  if (words.isEmpty()) return nullptr;
  return std::make_unique<DictionaryTokenizer>(std::move(words));
}

std::unique_ptr<RecognizerTokenizer> loadVocabularyTokenizer(const QString& tokenizerJsonPath) {
  QFile file(tokenizerJsonPath);
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  constexpr qint64 kLargestTokenizer = 64 * 1024 * 1024;
  if (file.size() > kLargestTokenizer) return nullptr;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  if (!document.isObject()) return nullptr;
  const QJsonObject vocab = document.object().value(u"model").toObject().value(u"vocab").toObject();
  if (vocab.isEmpty()) return nullptr;
  QHash<QString, int> vocabulary;
  int longest = 1;
  for (auto it = vocab.constBegin(); it != vocab.constEnd(); ++it) {
    if (!it.value().isDouble() || it.key().isEmpty()) continue;
    vocabulary.insert(it.key(), it.value().toInt());
    longest = std::max(longest, static_cast<int>(std::min<qsizetype>(it.key().size(), 64)));
  }
  if (vocabulary.isEmpty()) return nullptr;
  return std::make_unique<VocabularyTokenizer>(std::move(vocabulary), longest);
}

PocketsphinxRecognizer::PocketsphinxRecognizer(PocketsphinxModel model) : m_model(std::move(model)) {}

QCoro::Task<PipelineHandle> PocketsphinxRecognizer::buildPipeline(PipelineConfig config) {
  if (holdsPocketsphinxModel(config.modelFolder)) {
    const PocketsphinxModel own = PocketsphinxModel::inFolder(config.modelFolder);
    auto tokenizer = loadVocabularyTokenizer(QDir(config.tokenizerFolder).filePath(QStringLiteral("tokenizer.json")));
    if (!tokenizer) tokenizer = loadDictionaryTokenizer(own.dictionary);
    co_return co_await readyPipeline(config.variant, own, std::move(tokenizer));
  }
  if (!m_model.isPresent())
    throw RecognizerError(
        "The speech recognizer's English model is missing. Install the pocketsphinx-en-us package, then try again.");
  throw RecognizerError(QStringLiteral("The speech model %1 is missing or damaged. It will be downloaded again.")
                            .arg(config.variant)
                            .toStdString());
}

QCoro::Task<PipelineHandle> PocketsphinxRecognizer::readyPipeline(QString variant, PocketsphinxModel model,
                                                                  std::unique_ptr<RecognizerTokenizer> tokenizer) {
  auto pipeline = std::make_shared<PocketsphinxPipeline>(variant, std::move(model), std::move(tokenizer));
  // Loading the decoder once here surfaces a broken model at build time.
  std::vector<float> silence(kSampleRate / 10, 0.0f);
  co_await pipeline->transcribe(QVector<float>(silence.begin(), silence.end()), DecodingOptions{});
  qCInfo(lcPocketsphinx).noquote() << QStringLiteral("pocketsphinx pipeline ready for %1").arg(variant);
  co_return pipeline;
}

}  // namespace brevio
