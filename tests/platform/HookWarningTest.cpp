#include "platform/core/HookWarning.h"
#include "platform/core/Log.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(HookWarning, AnUnsetHookIsNamedOncePerProcess) {
  LogCapture log;
  warnUnsetHook("Test::setFirstHook");
  warnUnsetHook("Test::setFirstHook");
  warnUnsetHook("Test::setSecondHook");
  int first = 0;
  int second = 0;
  for (const QString& line : log.lines()) {
    if (line.contains(QStringLiteral("hook Test::setFirstHook was used but never set"))) ++first;
    if (line.contains(QStringLiteral("hook Test::setSecondHook was used but never set"))) ++second;
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace brevio
