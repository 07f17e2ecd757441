#include "platform/core/Log.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

BREVIO_LOG_CATEGORY(lcTest, "VaultGit")

TEST(Log, PrivateArgumentsNeverReachTheLog) {
  LogCapture capture;
  qCInfo(lcTest) << "git: committed" << Private(QStringLiteral("Secret Meeting Title")) << "files:" << 3;
  ASSERT_EQ(capture.lines().size(), 1);
  const QString line = capture.lines().first();
  EXPECT_TRUE(line.startsWith(QStringLiteral("VaultGit "))) << line.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("<private>")));
  EXPECT_FALSE(line.contains(QStringLiteral("Secret")));
  EXPECT_TRUE(line.contains(QStringLiteral("files: 3")));
}

TEST(Log, MaskedArgumentsAreStableWithinTheProcessButUnreadable) {
  LogCapture capture;
  qCInfo(lcTest) << Masked(QStringLiteral("alice@example.com"));
  qCInfo(lcTest) << Masked(QStringLiteral("alice@example.com"));
  qCInfo(lcTest) << Masked(QStringLiteral("bob@example.com"));
  const QStringList lines = capture.lines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_NE(lines[0], lines[2]);
  EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("alice")));
  EXPECT_NE(maskedHash(QStringLiteral("x")), QStringLiteral("x"));
}

TEST(Log, CategoriesCarryTheSubsystemPrefix) {
  EXPECT_STREQ(lcTest().categoryName(), "in.corvellan.Brevio.VaultGit");
}

}  // namespace
}  // namespace brevio
