// The one check of a Whisper model folder the product makes: what a new
// download mends (damage), what it would not (whole files the engine cannot
// use, files that cannot be read), within a bounded memory.
#include "EngineFixture.h"
#include "platform/speech/whisper/WhisperConfig.h"
#include "speech/whisper/WhisperModelFaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace brevio {
namespace {

struct FaultCase {
  const char* what;
  std::function<void(const QDir& folder)> apply;
  QStringList damaged;  // empty: the folder is whole
};

void overwrite(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

TEST(WhisperModelFaults, ToldApartByWhatADownloadMends) {
  const std::vector<FaultCase> cases = {
      {"pristine", [](const QDir&) {}, {}},
      {"config missing", [](const QDir& f) { QFile::remove(f.filePath("config.json")); }, {"config.json"}},
      {"generation config missing", [](const QDir& f) { QFile::remove(f.filePath("generation_config.json")); },
       {"generation_config.json"}},
      {"tokenizer missing", [](const QDir& f) { QFile::remove(f.filePath("tokenizer.json")); }, {"tokenizer.json"}},
      {"weights missing", [](const QDir& f) { QFile::remove(f.filePath("model.safetensors")); }, {"model.safetensors"}},
      {"weights cut short", [](const QDir& f) { test::cutShort(f.filePath("model.safetensors")); }, {"model.safetensors"}},
      {"weights are a web page", [](const QDir& f) { overwrite(f.filePath("model.safetensors"), "<html></html>"); },
       {"model.safetensors"}},
      {"tokenizer is a web page", [](const QDir& f) { overwrite(f.filePath("tokenizer.json"), "<html></html>"); },
       {"tokenizer.json"}},
      {"tokenizer cut short",
       [](const QDir& f) { overwrite(f.filePath("tokenizer.json"), test::tinyTokenizerJson().chopped(3)); },
       {"tokenizer.json"}},
      {"config far too large",
       [](const QDir& f) { overwrite(f.filePath("config.json"), QByteArray(whisper::kMaxConfigBytes + 1, ' ')); },
       {"config.json"}},
      // Weights whose own tensors make a whole checkpoint are the published
      // file: the configuration naming other dimensions is what is wrong.
      {"config wider than the tensors",
       [](const QDir& f) {
         test::TinyWhisperShape wider;
         wider.width = 128;
         overwrite(f.filePath("config.json"), test::tinyConfigJson(wider));
       },
       {"config.json"}},
      {"config with more layers than the tensors",
       [](const QDir& f) {
         test::TinyWhisperShape deeper;
         deeper.encoderLayers = 3;
         overwrite(f.filePath("config.json"), test::tinyConfigJson(deeper));
       },
       {"config.json"}},
      {"config with the large model's mel bins",
       [](const QDir& f) {
         test::TinyWhisperShape large;
         large.melBins = 128;
         overwrite(f.filePath("config.json"), test::tinyConfigJson(large));
       },
       {"config.json"}},
      {"weights that lack a layer's tensor",
       [](const QDir& f) {
         overwrite(f.filePath("model.safetensors"), test::tinyWeightsWithout({}, "decoder.layer_norm.weight"));
       },
       {"model.safetensors"}},
      // Whole files the engine refuses at load: a download brings the same.
      {"config the engine does not support",
       [](const QDir& f) {
         QJsonObject config = QJsonDocument::fromJson(test::tinyConfigJson({})).object();
         config.insert(QStringLiteral("num_mel_bins"), 7);
         overwrite(f.filePath("config.json"), QJsonDocument(config).toJson());
       },
       {}},
      {"no-speech token past the vocabulary",
       [](const QDir& f) {
         overwrite(f.filePath("tokenizer.json"), test::tinyTokenizerJsonWithNoSpeechAt(test::kTinyVocabulary + 500));
       },
       {}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QDir folder(test::makeTempFolder(QStringLiteral("faults")));
    test::writeTinyWhisperModel(folder.path());
    c.apply(folder);
    const WhisperModelFaults faults = findWhisperModelFaults(folder.path());
    EXPECT_EQ(faults.damaged, c.damaged);
    EXPECT_EQ(faults.isWhole(), c.damaged.isEmpty()) << faults.damage.toStdString();
    EXPECT_EQ(faults.damage.isEmpty(), c.damaged.isEmpty());
    EXPECT_TRUE(faults.unreadable.isEmpty());
    for (const QString& name : c.damaged) EXPECT_TRUE(faults.damage.contains(name)) << faults.damage.toStdString();
  }
}

// Resident-memory peak of this process, in bytes, since the last reset.
qint64 peakResidentBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
  return -1;
}

bool resetPeakResident() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A tokenizer of 63 MiB, as the published large one nearly is, is judged
// whole without being held: the peak grows by far less than the file.
TEST(WhisperModelFaults, AHugeTokenizerIsJudgedWithinBoundedMemory) {
  const QDir folder(test::makeTempFolder(QStringLiteral("huge-tokenizer")));
  test::writeTinyWhisperModel(folder.path());
  constexpr qint64 kTokenizerBytes = 63LL << 20;
  {
    QFile tokenizer(folder.filePath(QStringLiteral("tokenizer.json")));
    ASSERT_TRUE(tokenizer.open(QIODevice::WriteOnly | QIODevice::Truncate));
    tokenizer.write(R"({"model": {"type": "BPE", "merges": [], "vocab": {)");
    for (int piece = 0; tokenizer.size() < kTokenizerBytes; ++piece) {
      QByteArray row = "\"piece-" + QByteArray::number(piece) + "-" + QByteArray(40, 'x') + "\": " +
                       QByteArray::number(piece) + ", ";
      tokenizer.write(row);
    }
    tokenizer.write(R"("last": 0}}})");
  }
  ASSERT_TRUE(resetPeakResident());
  const qint64 before = peakResidentBytes();
  ASSERT_GT(before, 0);
  const WhisperModelFaults faults = findWhisperModelFaults(folder.path(), folder.path());
  const qint64 grown = peakResidentBytes() - before;
  EXPECT_TRUE(faults.isWhole()) << faults.damage.toStdString();
  RecordProperty("tokenizer_check_peak_growth_bytes", std::to_string(grown));
  EXPECT_LT(grown, 8LL << 20) << "judging a 63 MiB tokenizer grew the peak by " << grown << " bytes";
}

}  // namespace
}  // namespace brevio
