#include "team/TeamFailureMessage.h"
#include "team/TeamInviteLink.h"
#include "team/TeamStoreError.h"
#include "team/TeamSyncError.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace brevio;

namespace {

const QString kToken = QStringLiteral("inv-5-0123456789abcdef");
const QString kSecret = QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde");

}  // namespace

TEST(InviteText, LinksAndCodesParseBackAndAnythingElseIsRefused) {
  ASSERT_EQ(kSecret.size(), 43);
  const ParsedInvite full{kToken, kSecret};
  const ParsedInvite tokenOnly{kToken, std::nullopt};
  const QString link = inviteLinkText(kToken, kSecret);
  EXPECT_EQ(link, "tavlin://team/join/" + kToken + "." + kSecret);
  const struct {
    QString input;
    std::optional<ParsedInvite> expected;
  } cases[] = {
      {link, full},
      {"  " + link + "\n", full},
      {"TAVLIN://TEAM/join/" + kToken + "." + kSecret, full},
      {"tavlin://team/Join/" + kToken, std::nullopt},
      {link + "?x=1", std::nullopt},
      {link + "#top", std::nullopt},
      {"tavlin://team:80/join/" + kToken, std::nullopt},
      {"tavlin://me@team/join/" + kToken, std::nullopt},
      {link + "/more", std::nullopt},
      {"https://team/join/" + kToken, std::nullopt},
      {inviteCodeText(kToken, kSecret), full},
      {kToken, tokenOnly},
      {QString(15, 'a'), std::nullopt},
      {QString(16, 'a'), ParsedInvite{QString(16, 'a'), std::nullopt}},
      {QString(128, 'a'), ParsedInvite{QString(128, 'a'), std::nullopt}},
      {QString(129, 'a'), std::nullopt},
      {kToken + "." + QString(15, 'b'), std::nullopt},
      {kToken + "." + kSecret + "." + kSecret, std::nullopt},
      {kToken + "..", std::nullopt},
      {kToken + ".", std::nullopt},
      {kToken + "+/=", std::nullopt},
      {"::// " + kToken, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(parseInviteInput(testCase.input), testCase.expected) << testCase.input.toStdString();
}

TEST(TeamFailureMessages, EachCaseHasOneSentenceAndNoPayloadShows) {
  using Sync = TeamSyncError::Kind;
  using Store = TeamStoreError::Kind;
  EXPECT_EQ(teamFailureMessage(TeamSyncError::server(503, "weird", "secret detail")),
            "Tavlin sync is busy right now. Try again in a moment.");
  EXPECT_EQ(teamFailureMessage(TeamSyncError(Sync::NotFound, "no such blob")),
            "That invite has expired or was already used. Ask for a fresh one.");
  EXPECT_EQ(teamFailureMessage(TeamSyncError::transport("refused")),
            "Couldn't reach Tavlin sync. Check your connection and try again.");
  EXPECT_EQ(teamFailureMessage(TeamSyncError(Sync::Unauthorized, "")),
            "This computer isn't allowed to do that. It may have been removed from the team.");
  EXPECT_EQ(teamFailureMessage(TeamStoreError(Store::DeviceNotFound, "d-secret")),
            "That didn't work. Try again in a moment.");
  EXPECT_EQ(teamFailureMessage(TeamStoreError(Store::AdminCannotLeave)),
            "The admin can't leave while others are on the team.");
  EXPECT_EQ(teamFailureMessage(TeamStoreError(Store::NoTeamKeyYet)),
            "The team's admin still has to approve this computer.");
  EXPECT_EQ(teamFailureMessage(std::runtime_error("disk full at /home/x")), "That didn't work. Try again in a moment.");
  for (int kind = 0; kind <= int(Sync::MalformedResponse); ++kind)
    EXPECT_FALSE(teamFailureMessage(TeamSyncError(Sync(kind), "x")).isEmpty());
  for (int kind = 0; kind <= int(Store::RekeyInProgress); ++kind)
    EXPECT_FALSE(teamFailureMessage(TeamStoreError(Store(kind), "x")).isEmpty());
}
