// A model's load holds the model it keeps and little more: never its whole
// file beside the products it lays out from it, nor every layer's work at
// once.
#include "platform/core/ProcessHeap.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/MatrixPathCheck.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace brevio::whisper {
namespace {

// A field of /proc/self/status, in bytes; -1 where it cannot be read.
long long statusBytes(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}

// Sets the peak resident memory to what is resident now.
bool resetPeakResident() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Six encoder layers beside one decoder layer, so that most of the file is
// laid out anew by oneDNN's products; loaded on every core there is, so
// that every layer could be in flight at once.
TEST(WhisperLoad, HoldsTheModelItKeepsAndLittleMoreNeverItsWholeFile) {
  engine::applyInferenceThreads(QThread::idealThreadCount());
  test::TinyWhisperShape shape;
  shape.width = 384;
  shape.heads = 6;
  shape.ffn = 1536;
  shape.encoderLayers = 6;
  shape.decoderLayers = 1;
  const QString folder = test::makeTempFolder(QStringLiteral("load-memory"));
  test::writeTinyWhisperModel(folder, shape);
  const long long fileBytes = QFileInfo(QDir(folder).filePath(QStringLiteral("model.safetensors"))).size();
  ASSERT_GT(fileBytes, 50LL << 20);

  // The path's check, made once a process at a width's first load, is no
  // part of what a load holds for the file: it is made before the measure.
  ASSERT_EQ(engine::checkedMatrixPath(engine::MatrixPath::oneDnnFp32, shape.width, shape.width), engine::MatrixPath::oneDnnFp32);
  // Freed heap pages of the cases before go back, so that what the load
  // keeps shows as memory it takes anew.
  returnFreedHeap();
  ASSERT_TRUE(resetPeakResident()) << "the peak resident memory cannot be reset here";
  const long long before = statusBytes("VmRSS:");
  const std::shared_ptr<WhisperBundle> bundle = loadCheckpoint(folder, {}, engine::MatrixPath::oneDnnFp32);
  const long long after = statusBytes("VmRSS:");
  const long long peak = statusBytes("VmHWM:");
  ASSERT_TRUE(bundle);
  ASSERT_TRUE(before > 0 && after > 0 && peak >= after);

  // The weights it keeps are the file's, laid out anew: the measure sees them.
  EXPECT_GT(after - before, fileBytes / 2);
  EXPECT_LT(peak - after, fileBytes / 4) << "the load held " << (peak - after) / 1024 << " kB beyond the model it keeps, of a "
                                         << fileBytes / 1024 << " kB file";
}

}  // namespace
}  // namespace brevio::whisper
