#include "platform/core/FailureText.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brevio {
namespace {

template <typename Failure>
std::exception_ptr caught(Failure failure) {
  try {
    throw failure;
  } catch (...) {
    return std::current_exception();
  }
}

TEST(FailureText, AStandardFailureSaysItsOwnWords) {
  EXPECT_EQ(failureText(caught(std::runtime_error("The model file is damaged."))),
            QStringLiteral("The model file is damaged."));
  EXPECT_EQ(failureText(caught(std::out_of_range("index 7")), QStringLiteral("unknown failure")),
            QStringLiteral("index 7"));
  EXPECT_EQ(failureText(caught(std::runtime_error("Gr\xc3\xb6\xc3\x9f" "e"))), QStringLiteral("Gr\u00f6\u00dfe"));
}

TEST(FailureText, AFailureWithoutWordsTakesTheCallersUnknownWords) {
  EXPECT_EQ(failureText(caught(42)), QStringLiteral("unknown error"));
  EXPECT_EQ(failureText(caught(42), QStringLiteral("an unknown error")), QStringLiteral("an unknown error"));
  EXPECT_EQ(failureText(caught(QStringLiteral("not a std::exception")), QStringLiteral("unknown failure")),
            QStringLiteral("unknown failure"));
}

}  // namespace
}  // namespace brevio
