// The library layout (config.json, processor_config.json, tokenizer.json,
// model.safetensors) loaded directly: the same network as the `.nemo` of the
// same weights, and its damaged or foreign files refused with a sentence.
#include "platform/parakeet/TinyParakeetModel.h"
#include "platform/speech/engine/ModelFileError.h"
#include "platform/speech/parakeet/CheckpointWeights.h"
#include "platform/speech/parakeet/LibraryCheckpoint.h"
#include "platform/speech/parakeet/MelFilterBank.h"
#include "platform/speech/parakeet/ParakeetCheckpoint.h"
#include "platform/speech/parakeet/NemoArchive.h"
#include "platform/speech/parakeet/ParakeetModel.h"
#include "platform/speech/whisper/SafeTensors.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace brevio::parakeet {
namespace {

using engine::ModelFileError;

// A tiny model in the library layout, and the same weights as a `.nemo`.
struct TinyLayouts {
  QString folder;
  QString archive;
};

TinyLayouts writeTinyLayouts(int seed, const QStringList& extra = {}) {
  const QDir scratch(brevio::test::makeTempFolder(QStringLiteral("tiny-library")));
  TinyLayouts written{scratch.filePath(QStringLiteral("library")), scratch.filePath(QStringLiteral("same.nemo"))};
  test::runTinyModelScript(QStringList{QStringLiteral("write"), written.folder, QStringLiteral("--seed"),
                                       QString::number(seed), QStringLiteral("--layout"), QStringLiteral("library"),
                                       QStringLiteral("--nemo"), written.archive} +
                           extra);
  return written;
}

QString sha256Of(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return QString::fromLatin1(hash.result().toHex());
}

TEST(LibraryCheckpoint, ReadsAsTheArchiveOfTheSameWeightsTokenForToken) {
  const TinyLayouts tiny = writeTinyLayouts(
      3, {QStringLiteral("--control"), QStringLiteral("▁of"), QStringLiteral("--plain"), QStringLiteral("ing")});
  const QString digest = sha256Of(QDir(tiny.folder).filePath(QLatin1String(LibraryCheckpoint::kWeightsFile)));
  const auto library = ParakeetModel::load(tiny.folder, engine::fp32MatrixPath(), digest.toStdString());
  const auto archive = ParakeetModel::load(tiny.archive, engine::fp32MatrixPath());
  EXPECT_EQ(library->config().durations, archive->config().durations);
  EXPECT_EQ(library->config().maxSymbols, archive->config().maxSymbols);
  EXPECT_EQ(library->config().blank(), archive->config().blank());
  const std::vector<float> samples = test::speechLikeSignal(4.0);
  const std::vector<DecodedToken> heard = library->transcribe(samples.data(), samples.size());
  const std::vector<DecodedToken> archived = archive->transcribe(samples.data(), samples.size());
  ASSERT_FALSE(heard.empty());
  ASSERT_EQ(heard.size(), archived.size());
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].id, archived[i].id) << i;
    EXPECT_EQ(heard[i].frame, archived[i].frame) << i;
    EXPECT_EQ(heard[i].duration, archived[i].duration) << i;
    // The window's last bits (see below) move a probability in its sixth digit.
    EXPECT_NEAR(heard[i].confidence, archived[i].confidence, 1e-5) << i;
  }
  // The tokenizer's special tokens (the unknown piece and the control piece
  // made one here) spell nothing; an added token of plain text ("ing", as
  // the published tokenizer adds its digits) and every other piece spell
  // what the archive's pieces spell.
  const int unknown = 0;
  const int control = 3;  // "▁of"
  EXPECT_EQ(library->pieces()[unknown], QString());
  EXPECT_EQ(library->pieces()[control], QString());
  EXPECT_EQ(library->unknownPiece(), std::optional<int>(unknown));
  EXPECT_EQ(library->pieces()[23], QStringLiteral("ing"));
  for (int id = 0; id < library->pieces().size(); ++id) {
    if (id != unknown && id != control) {
      EXPECT_EQ(library->pieces()[id], archive->pieces()[id]) << id;
    }
  }
}

TEST(LibraryCheckpoint, ComputesTheWindowAndMelBankTheToolkitStores) {
  const TinyLayouts tiny = writeTinyLayouts(1);
  const auto archive = ParakeetCheckpoint::open(tiny.archive);
  const engine::Weights storedBank = archive->take("preprocessor.featurizer.fb", {1, 32, 257});
  const engine::Weights storedWindow = archive->take("preprocessor.featurizer.window", {400});
  // The mel bank bit for bit, as the toolkit's audio library computes it;
  // the window within one step of f32 of the tensor library's, whose own
  // vectorised cosine rounds a few of its 400 taps the other way.
  EXPECT_EQ(slaneyMelFilterBank(32, 512, 16000), storedBank);
  const engine::Weights window = symmetricHannWindow(400);
  ASSERT_EQ(window.size(), storedWindow.size());
  int differing = 0;
  for (size_t n = 0; n < window.size(); ++n) {
    EXPECT_LE(std::abs(window[n] - storedWindow[n]), 6e-8f) << n;
    differing += window[n] != storedWindow[n] ? 1 : 0;
  }
  EXPECT_LE(differing, 20);
}

TEST(LibraryCheckpoint, MapsTheLibrarysTensorNamesOntoTheEngines) {
  const std::pair<const char*, const char*> cases[] = {
      {"encoder.subsampling.layers.5.weight", "encoder.pre_encode.conv.5.weight"},
      {"encoder.subsampling.linear.bias", "encoder.pre_encode.out.bias"},
      {"encoder.layers.12.self_attn.relative_k_proj.weight", "encoder.layers.12.self_attn.linear_pos.weight"},
      {"encoder.layers.0.self_attn.bias_u", "encoder.layers.0.self_attn.pos_bias_u"},
      {"encoder.layers.3.conv.norm.running_var", "encoder.layers.3.conv.batch_norm.running_var"},
      {"encoder.layers.3.norm_conv.weight", "encoder.layers.3.norm_conv.weight"},
      {"decoder.lstm.weight_hh_l1", "decoder.prediction.dec_rnn.lstm.weight_hh_l1"},
      {"decoder.decoder_projector.weight", "joint.pred.weight"},
      {"encoder_projector.bias", "joint.enc.bias"},
      {"joint.head.weight", "joint.joint_net.2.weight"},
      // A name that only holds a renamed segment's text is left alone.
      {"encoder.layers.0.self_attn.bias_under", "encoder.layers.0.self_attn.bias_under"},
  };
  for (const auto& [library, engineName] : cases) EXPECT_EQ(engineTensorName(library), engineName) << library;
}

template <typename Values>
bool sameBits(const engine::Weights& values, const Values& expected) {
  return values.size() == expected.size() &&
         std::memcmp(values.data(), expected.data(), expected.size() * sizeof(float)) == 0;
}

qint64 sizeOf(const QString& path) { return QFileInfo(path).size(); }

// Weights wide enough that one tensor is a small part of the file, in both layouts.
const TinyLayouts& wideLayouts() {
  static const TinyLayouts wide = writeTinyLayouts(3, {QStringLiteral("--shape"), QStringLiteral("wide")});
  return wide;
}

QString wideWeights() { return QDir(wideLayouts().folder).filePath(QLatin1String(LibraryCheckpoint::kWeightsFile)); }

TEST(TensorAtATime, ALoadOfEitherLayoutHoldsLittleOfItsFileAtOnce) {
  const QString archive = wideLayouts().archive;
  const auto nemo = ParakeetCheckpoint::open(archive, sha256Of(archive).toStdString());
  const ParakeetModel fromArchive(*nemo, engine::fp32MatrixPath());
  EXPECT_LT(nemo->mostHeldFileBytes(), size_t(sizeOf(archive)) / 4);

  const auto library = LibraryCheckpoint::open(wideLayouts().folder, sha256Of(wideWeights()).toStdString());
  const ParakeetModel fromLibrary(*library, engine::fp32MatrixPath());
  EXPECT_LT(library->mostHeldFileBytes(), size_t(sizeOf(wideWeights())) / 8);
  EXPECT_GT(library->mostHeldFileBytes(), 0u);
}

TEST(TensorAtATime, EveryTensorReadsAsTheWholeFileHoldsIt) {
  const auto library = LibraryCheckpoint::open(wideLayouts().folder, sha256Of(wideWeights()).toStdString());
  const whisper::SafeTensorsFile whole = whisper::SafeTensorsFile::open(wideWeights());
  for (auto it = whole.tensors().cbegin(); it != whole.tensors().cend(); ++it) {
    if (it.value().type == engine::TensorType::I64) continue;
    const std::string name = engineTensorName(it.key().toStdString());
    EXPECT_TRUE(sameBits(library->take(name, it.value().shape), whole.read(it.key(), it.value().shape))) << name;
  }

  const QString archive = wideLayouts().archive;
  const auto nemo = ParakeetCheckpoint::open(archive, sha256Of(archive).toStdString());
  QFile file(archive);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const auto all = std::as_bytes(std::span(bytes.constData(), size_t(bytes.size())));
  const NemoArchive index = NemoArchive::index(all);
  const std::vector<CheckpointTensor> tensors = readCheckpointWeights(index.bytes(*index.find("model_weights.ckpt")));
  size_t compared = 0;
  for (const CheckpointTensor& tensor : tensors) {
    if (tensor.dtype != CheckpointDtype::F32) continue;
    EXPECT_TRUE(sameBits(nemo->take(tensor.name, tensor.shape), tensor.toFloats())) << tensor.name;
    ++compared;
  }
  EXPECT_GT(compared, 50u);
}

TEST(TensorAtATime, ATensorRewrittenAfterTheCheckIsRefusedAndTheOthersStillRead) {
  const TinyLayouts tiny = writeTinyLayouts(4, {QStringLiteral("--shape"), QStringLiteral("wide")});
  const QString weights = QDir(tiny.folder).filePath(QLatin1String(LibraryCheckpoint::kWeightsFile));
  const auto library = LibraryCheckpoint::open(tiny.folder, sha256Of(weights).toStdString());
  const whisper::SafeTensorsFile index = whisper::SafeTensorsFile::openIndex(weights);
  const QString damaged = QStringLiteral("encoder.layers.1.feed_forward2.linear1.weight");
  const QString untouched = QStringLiteral("encoder.layers.0.feed_forward1.linear1.weight");
  ASSERT_TRUE(index.contains(damaged) && index.contains(untouched));
  {
    QFile file(weights);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const whisper::TensorInfo& tensor = index.info(damaged);
    ASSERT_TRUE(file.seek(qint64((tensor.begin + tensor.end) / 2)));
    const QByteArray byte = file.peek(1);
    ASSERT_EQ(file.write(QByteArray(1, char(~byte[0]))), 1);
  }
  EXPECT_NO_THROW(library->take(engineTensorName(untouched.toStdString()), index.info(untouched).shape));
  try {
    library->take(engineTensorName(damaged.toStdString()), index.info(damaged).shape);
    ADD_FAILURE() << "the rewritten tensor was read";
  } catch (const ModelFileError& error) {
    EXPECT_NE(std::string(error.what()).find("is not the one that was downloaded and checked"), std::string::npos)
        << error.what();
  }
}

std::string loadError(const QStringList& writerOptions, const std::function<void(const QString&)>& damage = {},
                      bool pinDigest = false) {
  const TinyLayouts tiny = writeTinyLayouts(1, writerOptions);
  const QString weights = QDir(tiny.folder).filePath(QLatin1String(LibraryCheckpoint::kWeightsFile));
  const QString digest = pinDigest ? sha256Of(weights) : QString();
  if (damage) damage(tiny.folder);
  try {
    ParakeetNetwork::load(tiny.folder, engine::fp32MatrixPath(), digest.toStdString());
  } catch (const ModelFileError& error) {
    return error.what();
  }
  return "loaded";
}

void rewrite(const QString& path, const std::function<QByteArray(QByteArray)>& change) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const QByteArray changed = change(file.readAll());
  ASSERT_TRUE(file.resize(0));
  ASSERT_TRUE(file.seek(0));
  file.write(changed);
}

struct Refusal {
  const char* name;
  QStringList options;
  std::function<void(const QString&)> damage;
  const char* says;
  bool pinDigest = false;
};

class RefusedLibraryFolder : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedLibraryFolder, LoadFailsWithASentenceNamingWhatIsWrong) {
  const std::string message = loadError(GetParam().options, GetParam().damage, GetParam().pinDigest);
  EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
  EXPECT_EQ(message.back(), '.') << message;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedLibraryFolder,
    testing::Values(
        Refusal{"missing_tensor", {QStringLiteral("--drop"), QStringLiteral("encoder.layers.1.conv.depthwise_conv.weight")},
                {}, "encoder.layers.1.conv.depthwise_conv.weight"},
        Refusal{"unknown_tensor", {QStringLiteral("--add"), QStringLiteral("encoder.spare.weight")}, {},
                "no place for: encoder.spare.weight"},
        Refusal{"config_with_fewer_layers_than_the_weights",
                {QStringLiteral("--edit"), QStringLiteral("encoder_config.num_hidden_layers=1")}, {},
                "no place for: encoder.layers.1."},
        Refusal{"tensor_of_another_shape", {QStringLiteral("--edit"), QStringLiteral("decoder_hidden_size=26")}, {},
                "has another shape than its config gives"},
        Refusal{"tokenizer_without_its_special_pieces", {QStringLiteral("--no-special")}, {},
                "lacks its special pieces"},
        Refusal{"tokenizer_of_another_size", {QStringLiteral("--edit"), QStringLiteral("vocab_size=42"),
                                              QStringLiteral("--edit"), QStringLiteral("blank_token_id=41")},
                {}, "holds 40 pieces where the model has 41"},
        Refusal{"another_activation", {QStringLiteral("--edit"), QStringLiteral("encoder_config.hidden_act=\"gelu\"")},
                {}, "activates the encoder with “gelu”, which this engine does not run"},
        Refusal{"blank_elsewhere", {QStringLiteral("--edit"), QStringLiteral("blank_token_id=0")}, {},
                "puts the blank at 0"},
        Refusal{"weights_that_differ_from_their_pin", {},
                [](const QString& folder) {
                  rewrite(QDir(folder).filePath(QStringLiteral("model.safetensors")), [](QByteArray bytes) {
                    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
                    return bytes;
                  });
                },
                "changed on disk", true},
        Refusal{"weights_cut_short", {},
                [](const QString& folder) {
                  rewrite(QDir(folder).filePath(QStringLiteral("model.safetensors")),
                          [](QByteArray bytes) { return bytes.left(bytes.size() - 100); });
                },
                "damaged"},
        Refusal{"processor_config_missing", {},
                [](const QString& folder) { QFile::remove(QDir(folder).filePath(QStringLiteral("processor_config.json"))); },
                "lacks its processor_config.json"},
        Refusal{"config_that_is_not_json", {},
                [](const QString& folder) {
                  rewrite(QDir(folder).filePath(QStringLiteral("config.json")), [](QByteArray) { return QByteArray("{"); });
                },
                "config.json is not JSON"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace brevio::parakeet
