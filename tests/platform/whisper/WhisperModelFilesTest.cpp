// The model files are data from the network: every parser is checked
// against damaged and hostile input.
#include "platform/speech/whisper/SafeTensors.h"
#include "platform/speech/whisper/WhisperConfig.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

namespace brevio::whisper {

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

// Once open, the weights are memory of the engine's own: the file cut
// short, or emptied, under matrices read in place changes nothing they
// read (a mapping of it would end the process with SIGBUS here).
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
  ASSERT_TRUE(matrix.isInPlace());
  QFile cut(path);
  ASSERT_TRUE(cut.resize(16));
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_TRUE(std::equal(values.begin(), values.end(), matrix.floatData()));
}

// Pages of [from, from + bytes) this process holds.
size_t residentPages(const char* from, size_t bytes) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(from) + page - 1) / page * page;
  const uintptr_t last = (reinterpret_cast<uintptr_t>(from) + bytes) / page * page;
  std::vector<unsigned char> flags((last - first) / page);
  if (mincore(reinterpret_cast<void*>(first), last - first, flags.data()) != 0) return size_t{0};
  return static_cast<size_t>(std::count_if(flags.begin(), flags.end(), [](unsigned char f) { return (f & 1) != 0; }));
}

// After a load, what no matrix uses in place is given back; what one uses
// stays as it was read.
TEST(SafeTensors, KeepingOnlyLentBytesFreesTheRest) {
  const size_t count = 1 << 20;  // 4 MB each
  std::vector<float> used(count, 1.5f);
  std::vector<float> converted(count, -2.0f);
  const QString path = writeFile(QStringLiteral("model.safetensors"),
                                 encodeSafeTensors({{QStringLiteral("used"), {1024, 1024}, used},
                                                    {QStringLiteral("converted"), {1024, 1024}, converted}}));
  SafeTensorsFile file = SafeTensorsFile::open(path);
  const WeightMatrix inPlace = file.readMatrix(QStringLiteral("used"), {1024, 1024});
  const Weights copy = file.read(QStringLiteral("converted"), {1024, 1024});
  ASSERT_TRUE(inPlace.isInPlace());
  // Where the converted tensor lies in the file's memory, from the used one's place.
  const char* start = reinterpret_cast<const char*>(inPlace.floatData()) - file.info(QStringLiteral("used")).begin;
  const char* convertedBytes = start + file.info(QStringLiteral("converted")).begin;
  EXPECT_GT(residentPages(convertedBytes, count * sizeof(float)), 0u);
  file.keepOnlyLentBytes();
  EXPECT_EQ(residentPages(convertedBytes, count * sizeof(float)), 0u);
  EXPECT_TRUE(std::all_of(inPlace.floatData(), inPlace.floatData() + count, [](float v) { return v == 1.5f; }));
  EXPECT_TRUE(std::all_of(copy.begin(), copy.end(), [](float v) { return v == -2.0f; }));
  EXPECT_THROW(file.read(QStringLiteral("converted"), {1024, 1024}), ModelFileError);
}

// A 16-bit tensor copied into another layout during a load is given back at
// once, before the load ends; the tensors beside it stay as they were read.
TEST(SafeTensors, AGivenBackTensorFreesItsPagesAtOnceAndIsReadNoMore) {
  const size_t count = 1 << 21;  // 4 MB each as halves
  const std::vector<float> before(count, 0.5f), laidOut(count, -0.25f), after(count, 2.0f);
  const QString path = writeFile(QStringLiteral("model.safetensors"),
                                 encodeSafeTensors({{QStringLiteral("before"), {2048, 1024}, before},
                                                    {QStringLiteral("laid-out"), {2048, 1024}, laidOut},
                                                    {QStringLiteral("after"), {2048, 1024}, after}},
                                                   true));
  const SafeTensorsFile file = SafeTensorsFile::open(path);
  const WeightMatrix first = file.readMatrix(QStringLiteral("before"), {2048, 1024});
  const WeightMatrix last = file.readMatrix(QStringLiteral("after"), {2048, 1024});
  ASSERT_TRUE(first.isInPlace() && first.isHalf());
  const char* start = reinterpret_cast<const char*>(first.halfData()) - file.info(QStringLiteral("before")).begin;
  const char* laidOutBytes = start + file.info(QStringLiteral("laid-out")).begin;
  {
    const WeightMatrix copied = file.readMatrix(QStringLiteral("laid-out"), {2048, 1024});
    ASSERT_TRUE(copied.isInPlace());
  }
  ASSERT_GT(residentPages(laidOutBytes, count * sizeof(uint16_t)), 0u);
  file.giveBack(QStringLiteral("laid-out"));
  EXPECT_EQ(residentPages(laidOutBytes, count * sizeof(uint16_t)), 0u);
  const auto holds = [](const WeightMatrix& matrix, float value) {
    std::vector<float> widened(matrix.size());
    matrix.widen(0, widened.size(), widened.data());
    return std::all_of(widened.begin(), widened.end(), [&](float v) { return v == value; });
  };
  EXPECT_TRUE(holds(first, 0.5f));
  EXPECT_TRUE(holds(last, 2.0f));
  EXPECT_THROW(file.readMatrix(QStringLiteral("laid-out"), {2048, 1024}), std::logic_error);
}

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
