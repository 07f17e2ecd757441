// The invite bookkeeping of approvals and removals asks the keyring on its
// strand, never on the interface's thread, and leaves the held and spent
// invites as the step meant to.
#include "TeamHomes.h"

#include "platform/core/SecretStore.h"
#include "team/TeamBase64.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace brevio;
using test::FakeTeamService;
using test::TeamHome;
using test::awaitTask;

namespace {

// The keyring calls the interface's thread made since it was made.
struct InterfaceCalls {
  InMemorySecretStore& keyring;
  qsizetype before = keyring.callsMadeOn(QThread::currentThread()).size();
  std::string sinceThen() const {
    return keyring.callsMadeOn(QThread::currentThread()).mid(before).join(QStringLiteral(", ")).toStdString();
  }
};

// An admin whose slot keeps its secrets in a keyring that answers as a real
// one would, and a teammate who joined through the admin's link.
struct KeyringAdminAndJoiner {
  ScopedInMemorySecretStore keyring;
  std::shared_ptr<FakeTeamService> service = std::make_shared<FakeTeamService>();
  TeamHome admin{service, "admin", test::SecretsIn::Keyring};
  TeamHome teammate{service, "teammate"};
  InviteToken teammateInvite;
  KeyringAdminAndJoiner() {
    keyring->answerAsAKeyringWould();
    admin.createTeam();
    teammateInvite = teammate.joinThrough(admin);
  }
};

bool holds(const QList<HeldInvite>& held, const QString& token) {
  return std::any_of(held.cbegin(), held.cend(), [&token](const HeldInvite& invite) { return invite.token == token; });
}

}  // namespace

TEST(TeamInvitesKeyring, ApprovingByLinkAndLettingInOwnComputersNeverAskTheKeyringOnTheInterface) {
  KeyringAdminAndJoiner team;
  TeamHome& admin = team.admin;
  TeamHome& teammate = team.teammate;
  TeamHome laptop(team.service, "laptop");
  const InviteToken laptopInvite = laptop.joinThrough(admin, InvitePurpose::Device);
  QList<HeldInvite> held = admin.heldInvites();
  const HeldInvite expired{QStringLiteral("tok-expired"), held.first().secret, InvitePurpose::Device,
                           QDateTime::currentDateTimeUtc().addSecs(-60)};
  held.append(expired);
  ASSERT_TRUE(TeamStore::storeHeldInvites(admin.paths, held));
  // A store as the next launch finds the slot, so its load is asked too.
  admin.store = admin.reopened();

  const InterfaceCalls calls{team.keyring.store};
  awaitTask(admin.store->approveDevicesByInviteLink(teammate.deviceId()));
  EXPECT_EQ(awaitTask(admin.store->letInOwnMacs()), QStringList{laptop.deviceId()});
  EXPECT_EQ(calls.sinceThen(), "") << "the keyring was asked on the interface's thread";

  EXPECT_EQ(admin.heldInvites(), QList<HeldInvite>()) << "both used and the expired one are gone";
  const SpentInvites spent = admin.spentInvites();
  EXPECT_TRUE(spent.tokens.contains(team.teammateInvite.token));
  EXPECT_TRUE(spent.tokens.contains(laptopInvite.token));
  EXPECT_TRUE(spent.reserved.isEmpty());
  EXPECT_NO_THROW(awaitTask(teammate.store->refreshTeamKey()));
  EXPECT_NO_THROW(awaitTask(laptop.store->refreshTeamKey()));
}

TEST(TeamInvitesKeyring, RemovingAMemberSpendsItsHeldInvitesWithoutTheInterfaceAskingTheKeyring) {
  KeyringAdminAndJoiner team;
  TeamHome& admin = team.admin;
  TeamHome& member = team.teammate;
  awaitTask(admin.store->approveDevicesByInviteLink(member.deviceId()));
  const InviteToken teammateInvite = awaitTask(admin.store->createInvite(InvitePurpose::Teammate));
  const InviteToken deviceInvite = awaitTask(admin.store->createInvite(InvitePurpose::Device));
  const QString memberId = team.service->device(admin.teamId(), member.deviceId())->memberId;
  const QString memberKey = toBase64Text(member.store->deviceKeyPair()->publicKeyData());

  const InterfaceCalls calls{team.keyring.store};
  awaitTask(admin.store->removeMember(memberId));
  EXPECT_EQ(calls.sinceThen(), "") << "the keyring was asked on the interface's thread";

  const QList<HeldInvite> held = admin.heldInvites();
  EXPECT_FALSE(holds(held, teammateInvite.token)) << "a teammate invite goes with the member";
  EXPECT_TRUE(holds(held, deviceInvite.token)) << "an invite for one's own computer stays";
  const SpentInvites spent = admin.spentInvites();
  EXPECT_TRUE(spent.tokens.contains(teammateInvite.token));
  EXPECT_FALSE(spent.tokens.contains(deviceInvite.token));
  EXPECT_TRUE(spent.refused.contains(DeviceIdentity{member.deviceId(), memberKey}));
}
