// The model files are data from the network: every parser is checked
// against damaged and hostile input.
#include "platform/speech/whisper/SafeTensors.h"
#include "platform/speech/whisper/WhisperConfig.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace brevio::whisper {

using engine::ModelFileAccessError;
using engine::ModelFileError;
using engine::WeightMatrix;
using engine::Weights;

namespace {

QByteArray littleEndian64(uint64_t value) {
  QByteArray bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xffu);
  return bytes;
}

QByteArray withHeader(const QByteArray& json, const QByteArray& data) { return littleEndian64(json.size()) + json + data; }

QString writeFile(const QString& name, const QByteArray& bytes) {
  const QString path = QDir(test::makeTempFolder(QStringLiteral("st"))).filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

TEST(SafeTensors, ReadsF32AndF16TensorsAsWritten) {
  const std::vector<float> values = {0.0f, 1.0f, -2.5f, 65504.0f, 0.000061035156f, -0.33325195f};
  for (bool half : {false, true}) {
    const QString path = writeFile(QStringLiteral("model.safetensors"),
                                   encodeSafeTensors({{QStringLiteral("a.weight"), {2, 3}, values}}, half));
    const SafeTensorsFile file = SafeTensorsFile::open(path);
    EXPECT_EQ(file.read(QStringLiteral("a.weight"), {2, 3}), Weights(values.begin(), values.end())) << (half ? "f16" : "f32");
    EXPECT_THROW(file.read(QStringLiteral("a.weight"), {3, 2}), ModelFileError);
    EXPECT_THROW(file.read(QStringLiteral("missing"), {1}), ModelFileError);
  }
}

// The index alone (what the fault check reads) names what the whole read
// names, and reads none of the tensors.
TEST(SafeTensors, TheIndexAloneNamesTheTensors) {
  const QString path = writeFile(QStringLiteral("model.safetensors"),
                                 encodeSafeTensors({{QStringLiteral("a"), {2}, {1.0f, 2.0f}}, {QStringLiteral("b"), {1, 3}, {3, 4, 5}}}));
  const SafeTensorsFile index = SafeTensorsFile::openIndex(path);
  const SafeTensorsFile whole = SafeTensorsFile::open(path);
  ASSERT_EQ(index.tensors().keys().size(), 2);
  for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
    EXPECT_EQ(index.info(name).shape, whole.info(name).shape);
    EXPECT_EQ(index.info(name).begin, whole.info(name).begin);
  }
  EXPECT_THROW(index.read(QStringLiteral("a"), {2}), ModelFileError);
}

// Once read, a matrix's weights are memory of its own: the file cut short,
// or emptied, under it changes nothing it reads (a mapping of the file would
// end the process with SIGBUS here).
TEST(SafeTensors, AFileCutShortUnderItsMatricesChangesNothingTheyRead) {
  std::vector<float> values(3 * 1024 * 256);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 977) * 0.25f;
  const QString path = writeFile(QStringLiteral("model.safetensors"),
                                 encodeSafeTensors({{QStringLiteral("w"), {3 * 1024, 256}, values}}));
  WeightMatrix matrix;
  {
    const SafeTensorsFile file = SafeTensorsFile::open(path);
    matrix = file.readMatrix(QStringLiteral("w"), {3 * 1024, 256});
  }
  QFile cut(path);
  ASSERT_TRUE(cut.resize(16));
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_TRUE(std::equal(values.begin(), values.end(), matrix.floatData()));
}

QByteArray sha256Of(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

// Tensors of sizes that begin and end inside the 64 KiB chunks a file is
// checked by, across several of them, and on the file's ragged last one.
QVector<TensorToWrite> raggedTensors() {
  QVector<TensorToWrite> tensors;
  const std::vector<std::pair<int64_t, int64_t>> shapes = {{3, 5}, {97, 331}, {1, 7}, {257, 1031}, {2, 3}, {61, 67}};
  for (size_t t = 0; t < shapes.size(); ++t) {
    const auto [rows, columns] = shapes[t];
    std::vector<float> values(static_cast<size_t>(rows * columns));
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>((i * 7919 + t * 104729) % 4093) / 64.0f - 31.0f;
    tensors.push_back({QStringLiteral("t%1").arg(t), {rows, columns}, values});
  }
  return tensors;
}

// Read a tensor at a time, every tensor is bit for bit the bytes the file
// holds for it, which are what a read of the whole file gave; with the
// file's digest or without, published in f32 or in halves.
TEST(SafeTensors, EveryTensorReadsBitForBitAsTheFileHoldsIt) {
  const QVector<TensorToWrite> tensors = raggedTensors();
  for (const bool asHalf : {false, true}) {
    const QByteArray bytes = encodeSafeTensors(tensors, asHalf);
    const QString path = writeFile(QStringLiteral("model.safetensors"), bytes);
    for (const bool withDigest : {false, true}) {
      const SafeTensorsFile file = SafeTensorsFile::open(path, withDigest ? sha256Of(bytes).toStdString() : std::string());
      for (const TensorToWrite& tensor : tensors) {
        const TensorInfo& info = file.info(tensor.name);
        const QByteArray published = bytes.mid(static_cast<qsizetype>(info.begin), static_cast<qsizetype>(info.end - info.begin));
        const WeightMatrix matrix = file.readMatrix(tensor.name, tensor.shape);
        ASSERT_EQ(matrix.isHalf(), asHalf);
        const char* held = asHalf ? reinterpret_cast<const char*>(matrix.halfData()) : reinterpret_cast<const char*>(matrix.floatData());
        EXPECT_EQ(QByteArray(held, published.size()), published) << tensor.name.toStdString() << (asHalf ? " f16" : " f32");
        std::vector<float> widened(matrix.size());
        matrix.widen(0, widened.size(), widened.data());
        EXPECT_EQ(file.read(tensor.name, tensor.shape), Weights(widened.begin(), widened.end())) << tensor.name.toStdString();
      }
    }
  }
}

struct LaterChange {
  const char* name;
  std::function<void(QFile&)> change;  // at the first byte of the changed tensor
  ModelFileAccessError::Cause cause;
  const char* sentence;  // %1: the file
};

class SafeTensorsChangedAfterTheCheck : public testing::TestWithParam<LaterChange> {};

// A file that changes once its digest was checked is refused, in the
// sentence for what happened to it, where a read meets the change; what the
// change left alone still reads.
TEST_P(SafeTensorsChangedAfterTheCheck, IsRefusedInTheSentenceForIt) {
  const QVector<TensorToWrite> tensors = raggedTensors();
  const QByteArray bytes = encodeSafeTensors(tensors, false);
  const QString path = writeFile(QStringLiteral("model.safetensors"), bytes);
  const SafeTensorsFile file = SafeTensorsFile::open(path, sha256Of(bytes).toStdString());
  // The change lies at the start of the largest tensor, a chunk past the first one.
  const TensorToWrite& changed = tensors[3];
  const TensorToWrite& untouched = tensors[0];
  {
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    ASSERT_TRUE(other.seek(static_cast<qint64>(file.info(changed.name).begin)));
    GetParam().change(other);
  }
  EXPECT_EQ(file.read(untouched.name, untouched.shape), Weights(untouched.values.begin(), untouched.values.end()));
  try {
    file.readMatrix(changed.name, changed.shape);
    ADD_FAILURE() << "a changed tensor was read";
  } catch (const ModelFileAccessError& error) {
    EXPECT_EQ(error.cause(), GetParam().cause);
    EXPECT_EQ(QString::fromStdString(error.what()), QString::fromLatin1(GetParam().sentence).arg(path));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SafeTensorsChangedAfterTheCheck,
    testing::Values(LaterChange{"one_byte_rewritten", [](QFile& f) { f.write(QByteArray(1, char(f.peek(1).at(0) ^ 1))); },
                                ModelFileAccessError::Cause::changed,
                                "The speech model file %1 is not the one that was downloaded and checked: it changed on "
                                "disk. Download the model again."},
                    LaterChange{"cut_short", [](QFile& f) { f.resize(f.pos()); }, ModelFileAccessError::Cause::cutShort,
                                "The speech model file %1 was cut short while it was read. Let whatever is writing it "
                                "finish, or download the model again."}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SafeTensors, RejectsDamagedOrHostileHeaders) {
  const QByteArray eight(8, 'x');
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  const std::vector<Case> cases = {
      {"empty file", QByteArray()},
      {"header length past the end", littleEndian64(1000) + QByteArray("{}")},
      {"header length over the cap", littleEndian64(uint64_t{1} << 40) + QByteArray(64, ' ')},
      {"header not JSON", withHeader("<!DOCTYPE html><html>", eight)},
      {"unknown dtype", withHeader(R"({"a":{"dtype":"I32","shape":[2],"data_offsets":[0,8]}})", eight)},
      {"range past the data", withHeader(R"({"a":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})", eight)},
      {"range reversed", withHeader(R"({"a":{"dtype":"F32","shape":[0],"data_offsets":[8,0]}})", eight)},
      {"size disagrees with shape", withHeader(R"({"a":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", eight)},
      {"negative dimension", withHeader(R"({"a":{"dtype":"F32","shape":[-2],"data_offsets":[0,8]}})", eight)},
      {"fractional offset", withHeader(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0.5,8]}})", eight)},
      {"overflowing shape",
       withHeader(R"({"a":{"dtype":"F32","shape":[4294967296,4294967296,4294967296],"data_offsets":[0,8]}})", eight)},
  };
  for (const Case& c : cases) {
    const QString path = writeFile(QStringLiteral("bad.safetensors"), c.bytes);
    EXPECT_THROW(SafeTensorsFile::open(path), ModelFileError) << c.what;
    EXPECT_THROW(SafeTensorsFile::openIndex(path), ModelFileError) << c.what;
  }
}

// A counter (a batch norm's count of training batches, an I64 scalar) may
// stand in a checkpoint beside its weights, but is never read as one.
TEST(SafeTensors, IndexesACounterButRefusesItAsWeights) {
  const QString path = writeFile(QStringLiteral("counter.safetensors"),
                                 withHeader(R"({"n":{"dtype":"I64","shape":[],"data_offsets":[0,8]}})", QByteArray(8, '\0')));
  const SafeTensorsFile file = SafeTensorsFile::open(path);
  EXPECT_EQ(file.info(QStringLiteral("n")).type, engine::TensorType::I64);
  EXPECT_THROW(file.read(QStringLiteral("n"), {}), ModelFileError);
}

TEST(WhisperConfig, RejectsOutOfRangeDimensions) {
  const QByteArray good = test::tinyConfigJson({});
  EXPECT_EQ(parseWhisperDimensions(good).modelWidth, 64);
  const QList<std::pair<QByteArray, QByteArray>> edits = {
      {"\"d_model\": 64", "\"d_model\": 1000000"},       {"\"num_mel_bins\": 80", "\"num_mel_bins\": 81"},
      {"\"encoder_attention_heads\": 4", "\"encoder_attention_heads\": 3"},
      {"\"max_source_positions\": 1500", "\"max_source_positions\": 3000"},
      {"\"vocab_size\": 1781", "\"vocab_size\": -1"},      {"\"decoder_layers\": 2", "\"decoder_layers\": 2.5"},
  };
  for (const auto& [from, to] : edits) {
    QByteArray edited = good;
    ASSERT_TRUE(edited.contains(from)) << from.toStdString();
    edited.replace(from, to);
    EXPECT_THROW(parseWhisperDimensions(edited), ModelFileError) << to.toStdString();
  }
  EXPECT_THROW(parseWhisperDimensions("<html>login</html>"), ModelFileError);
  const WhisperDimensions dims = parseWhisperDimensions(good);
  EXPECT_THROW(parseGenerationSettings(R"({"alignment_heads": [[5, 0]]})", dims), ModelFileError);
  EXPECT_EQ(parseGenerationSettings(test::tinyGenerationConfigJson({}), dims).alignmentHeads.size(), 2);
}

struct Damage {
  const char* what;
  std::function<void(const QString& folder)> apply;
};

void overwrite(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

TEST(CheckpointLoad, NeedsAllFilesParseableAndConsistent) {
  const QString pristine = test::makeTempFolder(QStringLiteral("complete"));
  test::writeTinyWhisperModel(pristine);
  EXPECT_NO_THROW(loadCheckpoint(pristine));
  const std::vector<Damage> damages = {
      {"config missing", [](const QString& f) { QFile::remove(QDir(f).filePath("config.json")); }},
      {"generation config missing", [](const QString& f) { QFile::remove(QDir(f).filePath("generation_config.json")); }},
      {"tokenizer missing", [](const QString& f) { QFile::remove(QDir(f).filePath("tokenizer.json")); }},
      {"weights missing", [](const QString& f) { QFile::remove(QDir(f).filePath("model.safetensors")); }},
      {"weights truncated",
       [](const QString& f) {
         QFile file(QDir(f).filePath("model.safetensors"));
         ASSERT_TRUE(file.resize(file.size() / 2));
       }},
      {"weights are a web page", [](const QString& f) { overwrite(QDir(f).filePath("model.safetensors"), "<html></html>"); }},
      {"tokenizer is a web page", [](const QString& f) { overwrite(QDir(f).filePath("tokenizer.json"), "<html></html>"); }},
      {"config disagrees with the tensors",
       [](const QString& f) {
         test::TinyWhisperShape wider;
         wider.width = 128;
         overwrite(QDir(f).filePath("config.json"), test::tinyConfigJson(wider));
       }},
      // Decoding reads the logits at every special id it uses.
      {"the no-speech token lies past the vocabulary",
       [](const QString& f) {
         overwrite(QDir(f).filePath("tokenizer.json"), test::tinyTokenizerJsonWithNoSpeechAt(test::kTinyVocabulary + 500));
       }},
      {"config is far too large",
       [](const QString& f) { overwrite(QDir(f).filePath("config.json"), QByteArray(kMaxConfigBytes + 1, ' ')); }},
  };
  for (const Damage& damage : damages) {
    const QString folder = test::makeTempFolder(QStringLiteral("damaged"));
    test::writeTinyWhisperModel(folder);
    damage.apply(folder);
    EXPECT_THROW(loadCheckpoint(folder), std::exception) << damage.what;
  }
}

}  // namespace
}  // namespace brevio::whisper
