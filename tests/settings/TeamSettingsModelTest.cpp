#include "settings/team/LiveTeamBackend.h"
#include "settings/team/TeamSettingsModel.h"
#include "settings/UserName.h"

#include "platform/core/UserDefaults.h"
#include "team/TeamHomes.h"
#include "team/TeamInviteLink.h"

#include <gtest/gtest.h>

using namespace brevio;
using test::FakeTeamService;
using test::TeamHome;
using test::awaitTask;

namespace {

using Model = TeamSettingsModel;
using Kind = Model::Stage::Kind;

// One computer's Team tab over its own slot, against a shared fake service.
struct Tab {
  TeamHome home;
  std::shared_ptr<LiveTeamBackend> backend;
  Model model;
  explicit Tab(std::shared_ptr<FakeTeamService> service, const QString& hint)
      : home(std::move(service), hint), backend(std::make_shared<LiveTeamBackend>(home.store)), model(backend) {}

  void create(const QString& team, const QString& person) {
    model.setCreateStep(Model::CreateStep::Name);
    model.setNewTeamName(team);
    awaitTask(model.advanceCreateStep());
    model.setMemberName(person);
    awaitTask(model.advanceCreateStep());
  }
  QList<TeamDevice> devices() const { return model.stage().joined ? model.stage().joined->devices : QList<TeamDevice>(); }
};

TeamDevice device(const QString& id, const QString& member, const QString& name, bool isSelf = false,
                  std::optional<QString> memberName = std::nullopt) {
  TeamDevice row;
  row.deviceId = id;
  row.memberOf = member;
  row.name = name;
  row.isSelf = isSelf;
  row.memberName = memberName;
  return row;
}

}  // namespace

TEST(TeamSettingsModel, WithoutABackendThereIsNoTeamAndTheUserIsToldHowToSetOneUp) {
  Model model(nullptr);
  EXPECT_EQ(model.stage().kind, Kind::Loading);
  awaitTask(model.load());
  EXPECT_EQ(model.stage().kind, Kind::NoTeam);
  // The tab's address field says what is missing; an action says it again.
  EXPECT_FALSE(model.failure());
  const QString howTo = QStringLiteral("Enter your team service's address under Team service first.");
  model.setCreateStep(Model::CreateStep::Name);
  EXPECT_FALSE(model.createStep());
  EXPECT_EQ(model.failureLine(Model::Slot::General), howTo);
  model.clearFailure();
  awaitTask(model.join());
  EXPECT_EQ(model.failureLine(Model::Slot::General), howTo);
  EXPECT_FALSE(awaitTask(model.regenerateKit()));
}

TEST(TeamSettingsModel, AnAddressGivenLaterBringsTheTeamServiceInWithoutARestart) {
  Model model(nullptr);
  awaitTask(model.load());
  model.setCreateStep(Model::CreateStep::Name);
  ASSERT_TRUE(model.failure());
  Tab tab(std::make_shared<FakeTeamService>(), "creator");
  model.setBackend(tab.backend);
  EXPECT_FALSE(model.failure());
  model.setCreateStep(Model::CreateStep::Name);
  EXPECT_EQ(model.createStep(), Model::CreateStep::Name);
  model.setNewTeamName(QStringLiteral("Design Crew"));
  awaitTask(model.advanceCreateStep());
  model.setMemberName(QStringLiteral("Ada"));
  awaitTask(model.advanceCreateStep());
  EXPECT_EQ(model.stage().kind, Kind::Joined) << (model.failure() ? model.failure()->line.toStdString() : "");
}

TEST(TeamSettingsModel, TheNamesOfferedAreTheOneGivenInSettings) {
  UserDefaults::standard().set(QString::fromLatin1(kUserNameKey), QStringLiteral("  Ada Lovelace "));
  Model model(nullptr);
  UserDefaults::standard().remove(QString::fromLatin1(kUserNameKey));
  EXPECT_EQ(model.joinName(), QStringLiteral("Ada Lovelace"));
  EXPECT_EQ(model.memberName(), QStringLiteral("Ada Lovelace"));
}

TEST(TeamSettingsModel, CreatingANamedTeamShowsItsRecoveryKitAndTheJoinedTeam) {
  auto service = std::make_shared<FakeTeamService>();
  Tab tab(service, "creator");
  tab.model.setCreateStep(Model::CreateStep::Name);
  tab.model.setNewTeamName("  \n");
  awaitTask(tab.model.advanceCreateStep());
  EXPECT_EQ(tab.model.failureLine(Model::Slot::Create), QStringLiteral("Give the team a name first."));
  tab.model.setNewTeamName("  Design Crew ");
  awaitTask(tab.model.advanceCreateStep());
  EXPECT_EQ(tab.model.createStep(), Model::CreateStep::You);
  tab.model.setMemberName(" ");
  awaitTask(tab.model.advanceCreateStep());
  EXPECT_EQ(tab.model.failureLine(Model::Slot::Create), QStringLiteral("Your teammates need a name to go by."));
  tab.model.setMemberName("Ada");
  awaitTask(tab.model.advanceCreateStep());
  EXPECT_EQ(tab.model.createStep(), Model::CreateStep::Kit);
  ASSERT_TRUE(tab.model.kit());
  EXPECT_EQ(tab.model.kit()->teamName, "Design Crew");
  EXPECT_EQ(tab.model.kit()->teamId, tab.home.teamId());
  EXPECT_EQ(tab.model.kit()->key, tab.home.paths.readSecret("team-recovery-key"));
  ASSERT_EQ(tab.model.stage().kind, Kind::Joined);
  EXPECT_TRUE(tab.model.stage().joined->isAdmin);
  EXPECT_EQ(tab.model.stage().joined->overview.name, QStringLiteral("Design Crew"));
  EXPECT_EQ(tab.devices().size(), 1);
  EXPECT_FALSE(tab.model.busy());
  EXPECT_FALSE(tab.model.recoveryKitConfirmed());
  tab.model.finishCreateFlow();
  EXPECT_FALSE(tab.model.kit());
  EXPECT_FALSE(tab.model.createStep());
  EXPECT_TRUE(UserDefaults::standard().boolean("recoveryKitConfirmed." + tab.home.teamId()));
}

TEST(TeamSettingsModel, InviteJoinApproveAndBothListEachOther) {
  auto service = std::make_shared<FakeTeamService>();
  Tab admin(service, "a");
  admin.create("Design Crew", "Ada");
  awaitTask(admin.model.mintInvite(false));
  ASSERT_TRUE(admin.model.invite());
  EXPECT_FALSE(admin.model.deviceInvite());
  const QString link = inviteLinkText(admin.model.invite()->token, admin.model.invite()->secret);

  Tab joiner(service, "b");
  awaitTask(joiner.model.load());
  EXPECT_EQ(joiner.model.stage().kind, Kind::NoTeam);
  awaitTask(joiner.model.join());
  EXPECT_EQ(joiner.model.failureLine(Model::Slot::Join), QStringLiteral("Paste the invite you were sent."));
  joiner.model.setInviteField("hello there");
  awaitTask(joiner.model.join());
  EXPECT_EQ(joiner.model.failureLine(Model::Slot::Join),
            QStringLiteral("That isn't an invite link or code. Copy it again from the message."));
  joiner.model.setInviteField(link + "\n");
  awaitTask(joiner.model.previewInvite());
  EXPECT_EQ(joiner.model.invitedName(), QStringLiteral("Design Crew"));
  EXPECT_FALSE(joiner.model.invitedOwnComputer());
  joiner.model.setJoinName("Grace");
  awaitTask(joiner.model.join());
  EXPECT_FALSE(joiner.model.failure());
  EXPECT_TRUE(joiner.model.inviteField().isEmpty());
  EXPECT_EQ(joiner.model.stage(), (Model::Stage{Kind::PendingSelf, false, std::nullopt}));
  awaitTask(joiner.model.load());
  EXPECT_EQ(joiner.model.stage().kind, Kind::PendingSelf) << "no key yet, no failure line";
  EXPECT_FALSE(joiner.model.failure());
  EXPECT_EQ(joiner.model.pendingTeamName(), std::nullopt) << "the name opens only with the team key";

  awaitTask(admin.model.load());
  ASSERT_EQ(admin.devices().size(), 2);
  const TeamDevice waiting = admin.devices().at(1);
  EXPECT_TRUE(waiting.pending);
  EXPECT_TRUE(waiting.linkVerified);
  awaitTask(admin.model.approve(waiting));
  EXPECT_FALSE(admin.model.failure());
  EXPECT_FALSE(admin.devices().at(1).pending);
  awaitTask(joiner.model.load());
  ASSERT_EQ(joiner.model.stage().kind, Kind::Joined);
  EXPECT_EQ(joiner.devices().size(), 2);
  EXPECT_EQ(joiner.model.stage().joined->overview.name, QStringLiteral("Design Crew"));
  EXPECT_EQ(joiner.model.displayName(joiner.devices().at(0)), QStringLiteral("Ada"));
  EXPECT_EQ(admin.model.displayName(admin.devices().at(1)), QStringLiteral("Grace"));
}

TEST(TeamSettingsModel, LeavingFromEachSideSaysWhatHappened) {
  auto service = std::make_shared<FakeTeamService>();
  Tab admin(service, "a");
  admin.create("Design Crew", "Ada");
  awaitTask(admin.model.mintInvite(false));
  Tab member(service, "b");
  member.model.setInviteField(inviteLinkText(admin.model.invite()->token, admin.model.invite()->secret));
  awaitTask(member.model.join());
  awaitTask(admin.model.load());
  awaitTask(admin.model.approve(admin.devices().at(1)));
  awaitTask(member.model.load());
  ASSERT_EQ(member.model.stage().kind, Kind::Joined);

  awaitTask(admin.model.leaveTeam());
  EXPECT_EQ(admin.model.failureLine(Model::Slot::Leave),
            QStringLiteral("The admin can't leave while others are on the team."));
  EXPECT_EQ(admin.model.stage().kind, Kind::Joined);

  awaitTask(admin.model.remove(admin.devices().at(1)));
  EXPECT_FALSE(admin.model.failure());
  EXPECT_EQ(admin.devices().size(), 1);
  EXPECT_EQ(service->team(admin.home.teamId())->epoch, 2) << "removing a person rekeys";

  awaitTask(member.model.load());
  EXPECT_EQ(member.model.stage().kind, Kind::Revoked);
  awaitTask(member.model.leaveTeam());
  EXPECT_EQ(member.model.stage().kind, Kind::NoTeam);
  EXPECT_FALSE(member.model.failure()) << "the tab already showed the removal";
}

TEST(TeamSettingsModel, APendingComputerWhoseServiceFailsStaysWaitingWithALine) {
  auto service = std::make_shared<FakeTeamService>();
  Tab admin(service, "a");
  admin.create("Design Crew", "Ada");
  awaitTask(admin.model.mintInvite(true));
  ASSERT_TRUE(admin.model.deviceInvite());
  Tab own(service, "own");
  own.model.setInviteField(inviteCodeText(admin.model.deviceInvite()->token, admin.model.deviceInvite()->secret));
  awaitTask(own.model.previewInvite());
  EXPECT_TRUE(own.model.invitedOwnComputer());
  awaitTask(own.model.join());
  EXPECT_EQ(own.model.stage(), (Model::Stage{Kind::PendingSelf, true, std::nullopt}))
      << "another computer of the same person lets it in";
  service->failNext("GET", "/teams/", 502, "<html>bad gateway</html>", 10);
  awaitTask(own.model.load());
  EXPECT_EQ(own.model.stage().kind, Kind::PendingSelf);
  EXPECT_EQ(own.model.failureLine(Model::Slot::General),
            QStringLiteral("Tavlin sync is busy right now. Try again in a moment."));
}

TEST(TeamSettingsModel, InvitesOfEachKindKeepTheOtherAndAFailureKeepsThePrevious) {
  auto service = std::make_shared<FakeTeamService>();
  Tab admin(service, "a");
  admin.create("Design Crew", "Ada");
  awaitTask(admin.model.mintInvite(true));
  const auto deviceInvite = admin.model.deviceInvite();
  awaitTask(admin.model.mintInvite(false));
  EXPECT_EQ(admin.model.deviceInvite(), deviceInvite);
  const auto teammate = admin.model.invite();
  service->failNext("POST", "/invites", 403, FakeTeamService::errorBody("forbidden"));
  awaitTask(admin.model.mintInvite(false));
  EXPECT_EQ(admin.model.invite(), teammate);
  EXPECT_EQ(admin.model.failureLine(Model::Slot::Invite),
            QStringLiteral("This computer isn't allowed to do that. It may have been removed from the team."));
  EXPECT_FALSE(admin.model.failureLine(Model::Slot::Members));
  EXPECT_FALSE(admin.model.busy());
}

TEST(TeamSettingsModel, NamesOfOtherPeopleAndTheRecoveryKitNotice) {
  Model model(nullptr);
  const TeamDevice plain = device("d-9", "m-2", "  Grace's\n\tLaptop ");
  EXPECT_FALSE(model.isOtherMember(plain)) << "outside the joined stage nobody is another member";
  EXPECT_EQ(model.displayName(plain), plain.name);

  Model::Joined joined;
  joined.overview.teamId = "t-1";
  EXPECT_EQ(model.recoveryKitNotice(joined), std::nullopt);
  joined.overview.recoveryUsed = true;
  EXPECT_EQ(model.recoveryKitNotice(joined),
            QStringLiteral("The Recovery Kit was used at some point, and the sheet that was used still opens this team. "
                           "An admin of this team has to create a new one. It removes no computer — the Devices list "
                           "above this section is every computer in this team."));
  joined.overview.recoveryUsed = false;
  joined.overview.recoveryKitOutdated = true;
  joined.isAdmin = true;
  EXPECT_EQ(model.recoveryKitNotice(joined),
            QStringLiteral("This kit no longer opens the team. Create a new one and save it, and the old sheet stops "
                           "working."));
}
