#include "team/InviteNameBox.h"

#include "platform/core/Crypto.h"
#include "team/TeamBase64.h"

#include <gtest/gtest.h>

using namespace brevio;

TEST(InviteNameBox, SealsUpTo512CharactersAndOpensOnlyWithItsSecret) {
  const QByteArray secret = crypto::randomBytes(32);
  const auto box = sealInviteName(QString(356, 'n'), secret);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->size(), 512);
  EXPECT_EQ(openInviteName(*box, secret), QString(356, 'n'));
  EXPECT_FALSE(sealInviteName(QString(357, 'n'), secret));
  EXPECT_FALSE(openInviteName(*box, crypto::randomBytes(32)));
}

TEST(InviteNameBox, OpensToATrimmedNameOrNothing) {
  const QByteArray secret = crypto::randomBytes(32);
  EXPECT_EQ(openInviteName(*sealInviteName("  Design  Crew \n", secret), secret), "Design  Crew");
  EXPECT_FALSE(openInviteName(*sealInviteName(" \n\t ", secret), secret));
  const auto empty = sealInviteName("", secret);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 40);
  EXPECT_FALSE(openInviteName(*empty, secret));
  EXPECT_FALSE(openInviteName("not base64!", secret));
  EXPECT_FALSE(openInviteName(toBase64Text(QByteArray(27, 'x')), secret));
}
