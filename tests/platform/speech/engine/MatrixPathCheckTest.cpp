// A matrix path is taken once its check agrees with fp32; one whose check
// fails is not, and the refusal says which path, at which shape, by how much.
#include "platform/speech/engine/MatrixPathCheck.h"
#include "support/MatrixPathsUnderTest.h"

#include <gtest/gtest.h>

namespace brevio::engine {
namespace {

TEST(MatrixPathCheck, PathsThatAgreeWithFp32AreTaken) {
  for (const MatrixPath path : {test::bf16PathUnderTest(), MatrixPath::oneDnnFp32, MatrixPath::openBlasFp32}) {
    EXPECT_EQ(checkedMatrixPath(path, 64, 96), path) << matrixPathName(path).toStdString();
    // Asked again, the verdict holds.
    EXPECT_EQ(checkedMatrixPath(path, 64, 96), path) << matrixPathName(path).toStdString();
  }
  EXPECT_FALSE(matrixPathRefusal().has_value());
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
