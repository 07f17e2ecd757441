#include "platform/speech/parakeet/NemoArchive.h"
#include "platform/speech/parakeet/ParakeetCheckpoint.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>

namespace brevio::parakeet {
namespace {

using engine::ModelFileError;

// The archives of checkpoint_cases.py, written once for the whole suite.
class CheckpointCases : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder() = test::makeTempFolder(QStringLiteral("checkpoint-cases"));
    QProcess script;
    script.start(QStringLiteral(BREVIO_REFERENCE_PYTHON), {QStringLiteral(BREVIO_CHECKPOINT_CASES), folder()});
    ASSERT_TRUE(script.waitForFinished(120000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
  }
  static QString& folder() {
    static QString path;
    return path;
  }
  static QString nemo(const char* name) { return QDir(folder()).filePath(QString::fromLatin1(name) + ".nemo"); }
  static QByteArray bytesOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }
  static QString written(const QByteArray& bytes) {
    const QString path = QDir(folder()).filePath(QStringLiteral("variant.nemo"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
  }
  // Opens or refuses with a model-file error; anything else fails the test.
  static bool opensOrRefuses(const QString& path) {
    try {
      ParakeetCheckpoint::open(path);
      return true;
    } catch (const ModelFileError&) {
      return false;
    }
  }
};

std::vector<int64_t> shapeOf(const QJsonArray& array) {
  std::vector<int64_t> shape;
  for (const QJsonValue& value : array) shape.push_back(value.toInteger());
  return shape;
}

TEST_F(CheckpointCases, TorchSavedStateDictReadsBackExactly) {
  const auto checkpoint = ParakeetCheckpoint::open(nemo("good"));
  const QJsonObject expected = QJsonDocument::fromJson(bytesOf(QDir(folder()).filePath("good.json"))).object();
  ASSERT_EQ(checkpoint->tensors().size(), size_t(expected.size()));
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const CheckpointTensor* tensor = checkpoint->find(it.key().toStdString());
    ASSERT_NE(tensor, nullptr);
    checkpoint->need(*tensor);
    const QJsonObject want = it.value().toObject();
    EXPECT_EQ(tensor->shape, shapeOf(want["shape"].toArray()));
    const QJsonArray values = want["values"].toArray();
    ASSERT_EQ(tensor->elementCount(), values.size());
    if (want["dtype"].toString() == "i64") {
      ASSERT_EQ(tensor->dtype, CheckpointDtype::I64);
      int64_t value = 0;
      std::memcpy(&value, tensor->first, sizeof value);
      EXPECT_EQ(value, values[0].toInteger());
      EXPECT_THROW(tensor->toFloats(), ModelFileError);
      continue;
    }
    const std::vector<float> floats = tensor->toFloats();
    for (qsizetype i = 0; i < values.size(); ++i) EXPECT_EQ(floats[size_t(i)], float(values[i].toDouble())) << i;
  }
  // Views keep pointing into the one shared storage.
  const CheckpointTensor* window = checkpoint->find("shared.window");
  const CheckpointTensor* strided = checkpoint->find("shared.strided");
  EXPECT_TRUE(window->isContiguous());
  EXPECT_FALSE(strided->isContiguous());
  EXPECT_EQ(strided->strides, (std::vector<int64_t>{6, 2}));
  EXPECT_EQ(strided->first - window->first, 4 * int64_t(sizeof(float)));
  EXPECT_FALSE(checkpoint->find("transposed")->isContiguous());

  EXPECT_EQ(checkpoint->modelConfig(), QByteArray("preprocessor:\n  features: 4\n"));
  EXPECT_EQ(checkpoint->tokenizerVocab(), QByteArray("<unk>\t0\n\xe2\x96\x81" "a\t-1.5\n"));
  EXPECT_EQ(checkpoint->tokenizerModel(), QByteArray("\x0a\x03sp"));
  EXPECT_EQ(checkpoint->vocabText(), QByteArray("a\n"));
}

// An empty tokenizer model is a member that is there; only a missing one
// leaves the vocabulary without the tokenizer's types.
TEST_F(CheckpointCases, AnEmptyTokenizerModelIsNotAMissingOne) {
  EXPECT_EQ(ParakeetCheckpoint::open(nemo("no_tokenizer_model"))->tokenizerModel(), std::nullopt);
  EXPECT_EQ(ParakeetCheckpoint::open(nemo("empty_tokenizer_model"))->tokenizerModel(), QByteArray());
}

TEST_F(CheckpointCases, RequireChecksPresenceShapeAndType) {
  const auto checkpoint = ParakeetCheckpoint::open(nemo("good"));
  EXPECT_EQ(checkpoint->require("transposed", {5, 3}).name, "transposed");
  const struct {
    const char* name;
    std::vector<int64_t> shape;
    const char* refusal;
  } cases[] = {
      {"absent.weight", {3}, "it lacks the tensor absent.weight"},
      {"transposed", {3, 5}, "tensor transposed has the shape [5, 3] where [3, 5] belongs"},
      {"num_batches_tracked", {}, "holds integers where weights belong"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      checkpoint->require(c.name, c.shape);
      ADD_FAILURE() << "accepted";
    } catch (const ModelFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("Choose Parakeet again in Settings"), std::string::npos);
    }
  }
}

TEST_F(CheckpointCases, DamagedOrHostileArchivesAreRefusedWithTheirReason) {
  const struct {
    const char* file;
    const char* refusal;
  } cases[] = {
      {"truncated_archive", "an archive member's size leaves the file"},
      {"no_end_marker", "the archive is cut short"},
      {"bad_checksum", "checksum does not match"},
      {"truncated_zip", "has no central directory"},
      {"compressed_entry", "holds a compressed entry model_weights/data.pkl"},
      {"outside_storage", "tensor w lies outside its storage"},
      {"stride_outside_storage", "tensor w lies outside its storage"},
      {"storage_shorter_than_numel", "the storage of tensor w is shorter than its size"},
      {"missing_storage", "the storage of tensor w is missing"},
      {"half_storage", "torch.HalfStorage"},
      {"big_endian", "big-endian"},
      {"global_os_system", "names the global os.system"},
      {"global_builtins_eval", "names the global builtins.eval"},
      {"global_torch_module", "names the global torch.nn.modules.module.Module"},
      {"reduce_unknown_callable", "calls torch.FloatStorage, which a state dict never does"},
      {"unknown_opcode", "unknown pickle opcode 0x69"},
      {"protocol_4", "protocol other than 2"},
      {"not_a_dict", "is not a dict of tensors"},
      {"member_climbs_out", "leaves the archive's folder"},
      {"absolute_member", "absolute name /etc/evil.yaml"},
      {"symlink_member", "holds a link"},
      {"device_member", "holds a device"},
      {"duplicate_member", "holds model_config.yaml twice"},
      {"no_weights", "holds no model_weights.ckpt"},
      {"no_vocabulary", "holds no tokenizer vocabulary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      ParakeetCheckpoint::open(nemo(c.file));
      ADD_FAILURE() << "opened";
    } catch (const ModelFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
    }
  }
}

TEST_F(CheckpointCases, EveryCutBeforeTheEndMarkerIsRefused) {
  const QByteArray good = bytesOf(nemo("good"));
  const auto bytes = std::as_bytes(std::span(good.constData(), size_t(good.size())));
  const NemoArchive archive = NemoArchive::index(bytes);
  const ArchiveMember& last = archive.members().back();
  for (qsizetype cut = 0; cut <= qsizetype(last.offset + last.size); cut += 13) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(opensOrRefuses(written(good.left(cut))));
  }
}

TEST_F(CheckpointCases, FlippedBytesOfTheWeightsNeverEscapeTheReader) {
  const QByteArray good = bytesOf(nemo("good"));
  const auto bytes = std::as_bytes(std::span(good.constData(), size_t(good.size())));
  const NemoArchive archive = NemoArchive::index(bytes);
  const ArchiveMember* weights = archive.find("model_weights.ckpt");
  ASSERT_NE(weights, nullptr);
  int refused = 0;
  for (uint64_t at = weights->offset; at < weights->offset + weights->size; at += 3) {
    QByteArray variant = good;
    variant[qsizetype(at)] = char(variant[qsizetype(at)] ^ 0x5a);
    refused += opensOrRefuses(written(variant)) ? 0 : 1;
  }
  // The storages' bytes are free to change; the pickle's and the zip's are not.
  EXPECT_GT(refused, 0);
}

TEST(NemoMemberNames, AreNormalisedAndKeptInsideTheArchive) {
  EXPECT_EQ(normalisedMemberName("./model_config.yaml"), "model_config.yaml");
  EXPECT_EQ(normalisedMemberName("a//./b"), "a/b");
  EXPECT_EQ(normalisedMemberName("./"), "");
  for (const char* hostile : {"../x", "a/../../x", "/etc/passwd", "a/.."}) {
    SCOPED_TRACE(hostile);
    EXPECT_THROW(normalisedMemberName(hostile), ModelFileError);
  }
}

}  // namespace
}  // namespace brevio::parakeet
