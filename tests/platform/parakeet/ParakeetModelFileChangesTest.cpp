// A checkpoint that changes on disk while the engine loads it: cut short,
// rewritten in place or replaced by another file before, while or after it
// is checked. The test binary itself is the app that must live through each
// case.
#include "platform/parakeet/TinyParakeetModel.h"
#include "platform/speech/engine/CheckedModelFile.h"
#include "platform/speech/parakeet/ParakeetModel.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>

#include <gtest/gtest.h>

namespace brevio::parakeet {
namespace {

enum class Moment { beforeTheCheck, duringTheCheck, afterTheCheck };
enum class Change { cutShort, rewritten, replaced };

struct FileChange {
  const char* name;
  Moment moment;
  Change change;
  const char* says;  // nullptr: the load goes on with the bytes it checked
};

void apply(Change change, const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const qint64 size = file.size();
  if (change == Change::cutShort) {
    ASSERT_TRUE(file.resize(size / 2));
    return;
  }
  if (change == Change::replaced) {
    // As a second download renamed over the first would: the load goes on
    // reading the file it opened.
    const QString other = path + QStringLiteral(".other");
    ASSERT_TRUE(file.seek(0));
    QByteArray bytes = file.readAll();
    for (char& byte : bytes) byte = static_cast<char>(~byte);
    QFile written(other);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    ASSERT_EQ(written.write(bytes), bytes.size());
    written.close();
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    return;
  }
  // In place, as a second download writing over the first would.
  ASSERT_TRUE(file.seek(size * 3 / 4));
  const QByteArray original = file.read(4096);
  QByteArray other = original;
  for (char& byte : other) byte = static_cast<char>(~byte);
  ASSERT_TRUE(file.seek(size * 3 / 4));
  ASSERT_EQ(file.write(other), other.size());
}

// Clears the read hook however the case ends.
struct ReadHook {
  ReadHook(size_t step, std::function<void(size_t)> beforeRead) {
    engine::CheckedModelFile::setReadStepsForTesting(step, std::move(beforeRead));
  }
  ~ReadHook() { engine::CheckedModelFile::setReadStepsForTesting(0, {}); }
};

class ChangedCheckpoint : public testing::TestWithParam<FileChange> {};

TEST_P(ChangedCheckpoint, IsRefusedWithASentenceOrLoadsAsChecked) {
  const FileChange& c = GetParam();
  const QDir folder(brevio::test::makeTempFolder(QStringLiteral("changing-parakeet")));
  const QString path = folder.filePath(QStringLiteral("tiny.nemo"));
  test::writeTinyParakeet(path, 1);
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const qint64 size = written.size();
  const std::string pin = QCryptographicHash::hash(written.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
  written.close();
  const QString untouched = folder.filePath(QStringLiteral("untouched.nemo"));
  ASSERT_TRUE(QFile::copy(path, untouched));

  std::shared_ptr<const ParakeetModel> model;
  try {
    if (c.moment == Moment::beforeTheCheck) apply(c.change, path);
    if (c.moment == Moment::afterTheCheck) {
      const auto checkpoint = ParakeetCheckpoint::open(path, pin);
      apply(c.change, path);
      model = std::make_shared<const ParakeetModel>(*checkpoint, engine::fp32MatrixPath());
    } else {
      bool changed = false;
      const ReadHook hook(16384, [&](size_t offset) {
        if (c.moment != Moment::duringTheCheck || changed || offset < static_cast<size_t>(size) / 2) return;
        changed = true;
        apply(c.change, path);
      });
      model = ParakeetModel::load(path, engine::fp32MatrixPath(), pin);
    }
  } catch (const engine::ModelFileError& error) {
    ASSERT_NE(c.says, nullptr) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    return;
  }
  ASSERT_EQ(c.says, nullptr) << "loaded";
  const auto reference = ParakeetModel::load(untouched, engine::fp32MatrixPath(), pin);
  const std::vector<float> samples = test::speechLikeSignal(3.3);
  const std::vector<DecodedToken> tokens = model->transcribe(samples.data(), samples.size());
  const std::vector<DecodedToken> expected = reference->transcribe(samples.data(), samples.size());
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(tokens.size(), expected.size());
  for (size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].id, expected[i].id) << "token " << i;
}

constexpr char kCut[] = "was cut short while it was read";
constexpr char kNotChecked[] = "is not the one that was downloaded and checked";

INSTANTIATE_TEST_SUITE_P(
    Moments, ChangedCheckpoint,
    testing::Values(FileChange{"cut_before", Moment::beforeTheCheck, Change::cutShort, kNotChecked},
                    FileChange{"rewritten_before", Moment::beforeTheCheck, Change::rewritten, kNotChecked},
                    FileChange{"cut_during", Moment::duringTheCheck, Change::cutShort, kCut},
                    FileChange{"rewritten_during", Moment::duringTheCheck, Change::rewritten, kNotChecked},
                    FileChange{"cut_after", Moment::afterTheCheck, Change::cutShort, kCut},
                    FileChange{"rewritten_after", Moment::afterTheCheck, Change::rewritten, kNotChecked},
                    FileChange{"replaced_during", Moment::duringTheCheck, Change::replaced, nullptr},
                    FileChange{"replaced_after", Moment::afterTheCheck, Change::replaced, nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace brevio::parakeet
