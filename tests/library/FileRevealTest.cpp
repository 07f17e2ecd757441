// What is not there is said to be not there: a missing folder is never
// blamed on a missing file manager.
#include "library/window/FileReveal.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(FileReveal, AFolderThatIsNotThereIsSaidToBeMissingAtOnce) {
  const QString gone = test::makeTempFolder(QStringLiteral("home")) + QStringLiteral("/vault");
  for (const auto& reveal : {&openFolderInFileManager, &revealInFileManager}) {
    QStringList heard;
    reveal(gone, [&](const QString& why) { heard << why; });
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.front(), notThereSentence(gone));
    EXPECT_TRUE(heard.front().contains(gone));
    EXPECT_FALSE(heard.front().contains(QStringLiteral("file manager"))) << heard.front().toStdString();
  }
}

}  // namespace
}  // namespace brevio
