// A matrix path is taken once its check agrees with fp32; one whose check
// fails is not, and the refusal says which path, at which shape, by how much.
#include "platform/speech/engine/MatrixPathCheck.h"
#include "platform/speech/engine/OneDnnProduct.h"
#include "platform/speech/engine/WorkerPool.h"
#include "support/MatrixPathsUnderTest.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace brevio::engine {
namespace {

// Sound paths stay within the tolerance on every class of product they are
// checked on, the base model's own width among them.
TEST(MatrixPathCheck, PathsThatAgreeWithFp32AreTaken) {
  for (const MatrixPath path : {test::bf16PathUnderTest(), MatrixPath::oneDnnFp32, MatrixPath::openBlasFp32}) {
    for (const auto& [in, out] : {std::pair{64, 96}, std::pair{512, 512}}) {
      EXPECT_EQ(checkedMatrixPath(path, in, out), path) << matrixPathName(path).toStdString() << " at " << in;
      // Asked again, the verdict holds.
      EXPECT_EQ(checkedMatrixPath(path, in, out), path) << matrixPathName(path).toStdString() << " at " << in;
    }
  }
  EXPECT_FALSE(matrixPathRefusal().has_value()) << matrixPathRefusal()->rows << " rows, " << matrixPathRefusal()->difference;
}

// A bf16 path broken as one once was (each tile reading its inputs from the
// buffer of the thread that runs it) is refused on every check, at every
// pool size: the check spreads each product over its threads.
TEST(MatrixPathCheck, ABrokenPathIsRefusedOnEveryCheck) {
  const int poolThreads = workerThreads();
  const auto restore = qScopeGuard([poolThreads] {
    readBf16InputsByNameForTesting(false);
    spoilMatrixPathChecksForTesting(false);
    setWorkerThreads(poolThreads);
  });
  readBf16InputsByNameForTesting(true);
  for (const int threads : {2, 3, 8}) {
    setWorkerThreads(threads);
    for (int run = 0; run < 5; ++run) {
      SCOPED_TRACE(testing::Message() << threads << " threads, run " << run);
      spoilMatrixPathChecksForTesting(false);  // forgets the verdicts
      ASSERT_EQ(checkedMatrixPath(test::bf16PathUnderTest(), 64, 96), fp32MatrixPath());
      const std::optional<MatrixPathRefusal> refusal = matrixPathRefusal();
      ASSERT_TRUE(refusal.has_value());
      EXPECT_GT(refusal->difference, 10 * refusal->tolerance);
      EXPECT_GT(refusal->threads, 1);
    }
  }
  readBf16InputsByNameForTesting(false);
  spoilMatrixPathChecksForTesting(false);
  EXPECT_EQ(checkedMatrixPath(test::bf16PathUnderTest(), 64, 96), test::bf16PathUnderTest());
}

// The tolerance is bf16's own error, not a share of the largest value.
TEST(MatrixPathCheck, TheToleranceIsTheArithmeticsOwn) {
  const test::MatrixPathChecksSpoiled spoiled;
  ASSERT_EQ(checkedMatrixPath(test::bf16PathUnderTest(), 64, 96), fp32MatrixPath());
  const std::optional<MatrixPathRefusal> bf16 = matrixPathRefusal();
  ASSERT_TRUE(bf16.has_value());
  EXPECT_LT(bf16->tolerance, 6e-3);
  EXPECT_GT(bf16->tolerance, 3.9e-3);
  ASSERT_EQ(checkedMatrixPath(MatrixPath::oneDnnFp32, 64, 96), fp32MatrixPath());
  ASSERT_TRUE(matrixPathRefusal().has_value());
  EXPECT_LT(matrixPathRefusal()->tolerance, 1e-4);
}

TEST(MatrixPathCheck, APathThatDisagreesIsRefusedForFp32) {
  const test::MatrixPathChecksSpoiled spoiled;
  for (const MatrixPath path : {test::bf16PathUnderTest(), MatrixPath::oneDnnFp32}) {
    SCOPED_TRACE(matrixPathName(path).toStdString());
    EXPECT_EQ(checkedMatrixPath(path, 48, 80), fp32MatrixPath());
    const std::optional<MatrixPathRefusal> refusal = matrixPathRefusal();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->refused, path);
    EXPECT_EQ(refusal->in, 48);
    EXPECT_EQ(refusal->out, 80);
    EXPECT_GT(refusal->difference, refusal->tolerance);
  }
  // fp32 OpenBLAS is what the others fall back to: it is not checked.
  EXPECT_EQ(checkedMatrixPath(MatrixPath::openBlasFp32, 48, 80), MatrixPath::openBlasFp32);
}

TEST(MatrixPathCheck, ARefusalIsForgottenWithTheSpoiledChecks) {
  {
    const test::MatrixPathChecksSpoiled spoiled;
    EXPECT_EQ(checkedMatrixPath(test::bf16PathUnderTest(), 32, 64), fp32MatrixPath());
  }
  EXPECT_FALSE(matrixPathRefusal().has_value());
  EXPECT_EQ(checkedMatrixPath(test::bf16PathUnderTest(), 32, 64), test::bf16PathUnderTest());
}

}  // namespace
}  // namespace brevio::engine
