// The Team tab's first screen and its joined page over a scripted roster:
// people grouped by member with what an admin or a member may do, the
// user's own computers with their limit, the security rows, and the two
// confirmations that act on a person.

#include "settings/team/TeamChip.h"
#include "settings/team/TeamOptionRow.h"
#include "settings/team/TeamPerson.h"
#include "settings/team/TeamSettingsForm.h"

#include "SettingsFixture.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace brevio;

namespace {

using Kind = TeamSettingsModel::Stage::Kind;

TeamDevice computer(const QString& id, const QString& name, const QString& member, bool pending = false,
                    bool linkVerified = false) {
  TeamDevice device;
  device.deviceId = id;
  device.name = name;
  device.memberOf = member;
  device.pending = pending;
  device.linkVerified = linkVerified;
  return device;
}

// A team whose roster, state and overview the test sets; it records the
// member actions it is asked for.
class ScriptedTeam final : public TeamSettingsBackend {
 public:
  TeamState state;
  TeamOverview shownOverview;
  QList<TeamDevice> roster;
  QStringList unlocked;
  QStringList removedMembers;

  bool holdsEarlierPersonalSync() const override { return false; }
  // Copies: a member named in co_return would be moved from.
  QCoro::Task<std::optional<TeamState>> loadState() override {
    const std::optional<TeamState> copy = state;
    co_return copy;
  }
  QCoro::Task<void> refreshTeamKey() override { co_return; }
  QCoro::Task<TeamOverview> overview() override {
    const TeamOverview copy = shownOverview;
    co_return copy;
  }
  QCoro::Task<QList<TeamDevice>> devices() override {
    const QList<TeamDevice> copy = roster;
    co_return copy;
  }
  QCoro::Task<TeamSyncSnapshot> syncSnapshot() override { co_return TeamSyncSnapshot{}; }
  QCoro::Task<RecoveryKey> createTeam(QString, QString) override { throw std::logic_error("not scripted"); }
  QCoro::Task<void> join(QString, std::optional<QString>, QString) override { throw std::logic_error("not scripted"); }
  QCoro::Task<InviteToken> createInvite(bool) override { throw std::logic_error("not scripted"); }
  QCoro::Task<TeamStore::InvitePreview> previewInvite(QString, std::optional<QString>) override {
    throw std::logic_error("not scripted");
  }
  QCoro::Task<void> approve(QString) override { co_return; }
  QCoro::Task<void> removeDevice(QString) override { co_return; }
  QCoro::Task<void> removeMember(QString memberId) override {
    removedMembers.append(memberId);
    co_return;
  }
  QCoro::Task<void> unlockHistory(QString memberId) override {
    unlocked.append(memberId);
    for (TeamDevice& device : roster)
      if (device.memberOf == memberId) device.historyUnlocked = true;
    co_return;
  }
  QCoro::Task<RecoveryKey> regenerateRecoveryKit() override { co_return RecoveryKey::generate(); }
  QCoro::Task<bool> leave() override { co_return false; }
  QCoro::Task<void> removeTeamFromThisMac() override { co_return; }
};

class TeamJoinedPageTest : public test::SettingsTest {
 protected:
  std::shared_ptr<ScriptedTeam> team = std::make_shared<ScriptedTeam>();

  TeamJoinedPageTest() {
    team->state.teamId = QStringLiteral("t-1");
    team->state.deviceId = QStringLiteral("ada-laptop");
    team->shownOverview.teamId = QStringLiteral("t-1");
    team->shownOverview.name = QStringLiteral("Design Crew");
    TeamDevice self = computer(QStringLiteral("ada-laptop"), QStringLiteral("laptop"), QStringLiteral("m-ada"));
    self.isSelf = true;
    self.memberName = QStringLiteral("Ada");
    TeamDevice grace = computer(QStringLiteral("grace-1"), QStringLiteral("Grace's desk"), QStringLiteral("m-grace"));
    grace.memberName = QStringLiteral("Grace");
    team->roster = {self,
                    grace,
                    computer(QStringLiteral("ada-desktop"), QStringLiteral("desktop"), QStringLiteral("m-ada"), true, true),
                    computer(QStringLiteral("grace-2"), QStringLiteral("Grace's laptop"), QStringLiteral("m-grace"), true,
                             true),
                    computer(QStringLiteral("bob-1"), QStringLiteral("  Bob's\n<box>  "), QStringLiteral("m-bob"), true,
                             false)};
  }

  void asAdmin(bool admin) {
    team->state.isAdmin = admin;
    for (TeamDevice& device : team->roster) device.isAdmin = admin && device.memberOf == QLatin1String("m-ada");
  }

  std::unique_ptr<TeamSettingsForm> openForm() {
    auto form = std::make_unique<TeamSettingsForm>(team);
    form->resize(640, 1100);
    form->show();
    EXPECT_TRUE(waitFor([&] { return form->model().stage().kind == Kind::Joined && !form->model().busy(); }));
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return form;
  }

  template <typename Widget>
  static Widget* named(QWidget& form, const QString& name) {
    // A rebuilt screen's old widgets may linger until deleted: the newest wins.
    Widget* found = nullptr;
    for (auto* candidate : form.findChildren<Widget*>(name))
      if (candidate->isVisible()) found = candidate;
    return found;
  }

  static QString subtitleOf(QWidget& form, const QString& rowName) {
    auto* row = named<SettingsListRow>(form, rowName);
    if (!row) return QStringLiteral("<no row>");
    return row->subtitleLabel() && row->subtitleLabel()->isVisible() ? row->subtitleLabel()->text() : QString();
  }

  static QStringList chipsOf(QWidget& form, const QString& rowName) {
    QStringList texts;
    if (auto* row = named<SettingsListRow>(form, rowName))
      for (const TeamChip* chip : row->findChildren<TeamChip*>()) texts << chip->text();
    return texts;
  }

  static QStringList menuOf(QWidget& form, const QString& name) {
    auto* button = named<SettingsEllipsisMenu>(form, name);
    if (!button) return {QStringLiteral("<no menu>")};
    QStringList texts;
    for (const QAction* action : button->menu()->actions())
      texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
  }

  static QStringList captions(QWidget& form) {
    QStringList texts;
    for (const QLabel* label : form.findChildren<QLabel*>())
      if (label->isVisible()) texts << label->text();
    return texts;
  }
};

}  // namespace

TEST(TeamPeople, TheRosterIsGroupedByMemberInFirstAppearanceAndNamedAsShown) {
  TeamDevice second = computer("a2", "second", "a");
  second.memberName = QStringLiteral("Ana");
  TeamDevice unnamed = computer("a1", "first", "a");
  unnamed.memberName = QString();
  const QList<TeamPerson> people =
      TeamPerson::people({unnamed, computer("b1", "  Bob's\t\n<box>  ", "b"), second,
                          computer("c1", QString(70, u'x') + QStringLiteral("   y"), "c")});
  ASSERT_EQ(people.size(), 3);
  EXPECT_EQ(people[0].id, QStringLiteral("a"));
  EXPECT_EQ(people[0].name, QStringLiteral("Ana"));  // the first member name set, on the second computer
  EXPECT_EQ(people[0].devices.size(), 2);
  EXPECT_EQ(people[0].devices[0].deviceId, QStringLiteral("a1"));
  EXPECT_EQ(people[1].name, QStringLiteral("Bob's (box)"));
  EXPECT_EQ(people[2].name, QString(60, u'x'));
}

TEST(TeamPeople, TheLineUnderAPersonSaysWhatTheViewerMayKnow) {
  TeamDevice self = computer("s", "mine", "me");
  self.isSelf = true;
  const TeamPerson viewer{"me", "Me", {self}};
  const TeamPerson two{"p", "P", {computer("p1", "a", "p"), computer("p2", "b", "p"), computer("p3", "c", "p", true, true)}};
  const TeamPerson waiting{"w", "W", {computer("w1", "a", "w", true, true)}};
  const TeamPerson unverified{"u", "U", {computer("u1", "a", "u", true, false)}};
  TeamDevice adminComputer = computer("x1", "a", "x");
  adminComputer.isAdmin = true;
  const TeamPerson admin{"x", "X", {adminComputer}};
  struct Case {
    const TeamPerson& person;
    bool viewerIsAdmin;
    std::optional<QString> line;
  };
  const Case cases[] = {
      {viewer, true, QStringLiteral("Admin \u00B7 1 computer")},
      {two, true, QStringLiteral("2 computers")},
      {waiting, true, QStringLiteral("Waiting for your approval")},
      {unverified, true, QStringLiteral("Can't be verified on this computer \u00B7 send a fresh link")},
      {admin, true, QStringLiteral("Admin \u00B7 1 computer")},
      {admin, false, QStringLiteral("Admin")},
      {two, false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(personSubtitle(c.person, c.viewerIsAdmin), c.line) << c.person.name.toStdString();
  EXPECT_EQ(firstApprovableDevice(two.devices)->deviceId, QStringLiteral("p3"));
  EXPECT_FALSE(firstApprovableDevice(unverified.devices));
}

// A computer waiting to be let in is never told to approve itself, even when
// this keyring holds the invite it came in with.
TEST(TeamPeople, TheLineUnderAnOwnComputerSaysWhoLetsItIn) {
  TeamDevice selfVouched = computer("s", "this one", "me", true, true);
  selfVouched.isSelf = true;
  TeamDevice selfUnvouched = computer("s", "this one", "me", true, false);
  selfUnvouched.isSelf = true;
  struct Case {
    TeamDevice device;
    std::optional<QString> line;
    bool approvable;
  };
  const Case cases[] = {
      {computer("a", "in", "me"), std::nullopt, false},
      {computer("b", "other, vouched", "me", true, true), QStringLiteral("Waiting for your approval"), true},
      {computer("c", "other, not vouched", "me", true, false), QStringLiteral("Waiting to be let in"), false},
      {selfVouched, QStringLiteral("Waiting to be let in"), false},
      {selfUnvouched, QStringLiteral("Waiting to be let in"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ownComputerSubtitle(c.device), c.line) << c.device.name.toStdString();
    EXPECT_EQ(approvableHere(c.device), c.approvable) << c.device.name.toStdString();
  }
  const TeamPerson viewer{"me", "Me", {selfVouched}};
  EXPECT_FALSE(firstApprovableDevice(viewer.devices));
}

TEST_F(TeamJoinedPageTest, AnAdminSeesPeopleTheirComputersActionsAndTheTeamsSecurity) {
  asAdmin(true);
  team->shownOverview.recoveryUsed = true;
  team->state.unpinnedDevices = {QStringLiteral("ghost")};
  team->state.unrotatedLegacyNotes = 3;
  auto form = openForm();
  test::saveScreenshot(form.get(), QStringLiteral("team-joined-admin-page"));

  EXPECT_NE(named<QAbstractButton>(*form, QStringLiteral("teamInvite")), nullptr);
  // People, in the order they first appear.
  EXPECT_EQ(subtitleOf(*form, QStringLiteral("teamPerson-m-ada")), QStringLiteral("Admin \u00B7 1 computer"));
  EXPECT_EQ(chipsOf(*form, QStringLiteral("teamPerson-m-ada")), QStringList{QStringLiteral("You")});
  EXPECT_EQ(named<SettingsEllipsisMenu>(*form, QStringLiteral("teamPersonMenu-m-ada")), nullptr);
  EXPECT_EQ(subtitleOf(*form, QStringLiteral("teamPerson-m-grace")), QStringLiteral("1 computer"));
  EXPECT_NE(named<QAbstractButton>(*form, QStringLiteral("teamApprove-grace-2")), nullptr);
  EXPECT_EQ(menuOf(*form, QStringLiteral("teamPersonMenu-m-grace")),
            (QStringList{QStringLiteral("Share older notes\u2026"), QStringLiteral("|"),
                         QStringLiteral("Remove from team\u2026")}));
  EXPECT_EQ(subtitleOf(*form, QStringLiteral("teamPerson-m-bob")),
            QStringLiteral("Can't be verified on this computer \u00B7 send a fresh link"));
  EXPECT_EQ(named<QAbstractButton>(*form, QStringLiteral("teamApprove-bob-1")), nullptr);
  EXPECT_EQ(menuOf(*form, QStringLiteral("teamPersonMenu-m-bob")), QStringList{QStringLiteral("Remove from team\u2026")});
  const QStringList texts = captions(*form);
  EXPECT_TRUE(texts.contains(QStringLiteral("Bob's (box)")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Removing someone cuts all their computers off from new notes.")));

  // The user's own computers: this one, and one waiting to be let in; two
  // is the limit.
  EXPECT_EQ(chipsOf(*form, QStringLiteral("teamDevice-ada-laptop")), QStringList{QStringLiteral("This computer")});
  EXPECT_EQ(subtitleOf(*form, QStringLiteral("teamDevice-ada-desktop")), QStringLiteral("Waiting for your approval"));
  EXPECT_NE(named<QAbstractButton>(*form, QStringLiteral("teamApprove-ada-desktop")), nullptr);
  EXPECT_EQ(menuOf(*form, QStringLiteral("teamComputerMenu-ada-desktop")),
            QStringList{QStringLiteral("Remove this computer\u2026")});
  EXPECT_TRUE(texts.contains(QStringLiteral("Both of your computers are on the team. Remove one to add another.")));
  EXPECT_FALSE(named<QAbstractButton>(*form, QStringLiteral("teamAddComputer"))->isEnabled());

  // Security: a used kit an admin can replace, the unverified entries, the
  // notes still under older keys, and no way for an admin to leave.
  EXPECT_NE(named<QAbstractButton>(*form, QStringLiteral("teamNewKit")), nullptr);
  EXPECT_TRUE(texts.contains(QStringLiteral("1 device(s) the server lists are not in this team's signed roster. They get "
                                            "no key until a member confirms them.")));
  EXPECT_TRUE(texts.contains(QStringLiteral("3 shared notes still use older keys. Share them again to update their keys.")));
  EXPECT_EQ(named<QWidget>(*form, QStringLiteral("teamLeaveRow")), nullptr);

  // Sharing older notes asks first, names the person and acts on the member.
  named<SettingsEllipsisMenu>(*form, QStringLiteral("teamPersonMenu-m-grace"))->menu()->actions().constFirst()->trigger();
  ASSERT_TRUE(waitFor([&] { return form->sheet() == TeamSettingsForm::Sheet::ConfirmUnlock; }));
  for (int round = 0; round < 5; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(captions(*form).contains(QStringLiteral("Share older notes with Grace?")));
  EXPECT_TRUE(captions(*form).contains(
      QStringLiteral("Grace can then read every note the team shared before they joined. This can't be undone.")));
  test::saveScreenshot(form.get(), QStringLiteral("team-share-older-notes"));
  auto* confirm = named<QAbstractButton>(*form, QStringLiteral("teamConfirm"));
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->text(), QStringLiteral("Share older notes"));
  confirm->click();
  ASSERT_TRUE(waitFor([&] { return team->unlocked == QStringList{QStringLiteral("m-grace")} && !form->model().busy(); }));
  // Once unlocked, the menu offers only the removal.
  ASSERT_TRUE(waitFor([&] {
    return menuOf(*form, QStringLiteral("teamPersonMenu-m-grace")) == QStringList{QStringLiteral("Remove from team\u2026")};
  })) << menuOf(*form, QStringLiteral("teamPersonMenu-m-grace")).join(u',').toStdString();

  // Removing a person asks with their name and removes the whole member.
  named<SettingsEllipsisMenu>(*form, QStringLiteral("teamPersonMenu-m-bob"))->menu()->actions().constLast()->trigger();
  ASSERT_TRUE(waitFor([&] { return form->sheet() == TeamSettingsForm::Sheet::ConfirmRemove; }));
  for (int round = 0; round < 5; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(captions(*form).contains(QStringLiteral("Remove Bob's (box)?")));
  named<QAbstractButton>(*form, QStringLiteral("teamConfirm"))->click();
  EXPECT_TRUE(waitFor([&] { return team->removedMembers == QStringList{QStringLiteral("m-bob")}; }));
}

TEST_F(TeamJoinedPageTest, AMemberSeesNamesOnlyAndCanLeave) {
  asAdmin(false);
  team->roster[0].isAdmin = false;
  team->roster[1].isAdmin = true;  // Grace runs the team
  team->roster.removeAt(2);        // Ada has one computer
  auto form = openForm();
  test::saveScreenshot(form.get(), QStringLiteral("team-joined-member-page"));
  EXPECT_EQ(named<QAbstractButton>(*form, QStringLiteral("teamInvite")), nullptr);
  EXPECT_EQ(subtitleOf(*form, QStringLiteral("teamPerson-m-grace")), QStringLiteral("Admin"));
  EXPECT_EQ(subtitleOf(*form, QStringLiteral("teamPerson-m-bob")), QString());
  EXPECT_EQ(named<QAbstractButton>(*form, QStringLiteral("teamApprove-grace-2")), nullptr);
  EXPECT_EQ(named<SettingsEllipsisMenu>(*form, QStringLiteral("teamPersonMenu-m-grace")), nullptr);
  const QStringList texts = captions(*form);
  EXPECT_FALSE(texts.contains(QStringLiteral("Removing someone cuts all their computers off from new notes.")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Up to 2 computers per person.")));
  EXPECT_TRUE(named<QAbstractButton>(*form, QStringLiteral("teamAddComputer"))->isEnabled());
  auto* leave = named<SettingsControlRow>(*form, QStringLiteral("teamLeaveRow"));
  ASSERT_NE(leave, nullptr);
  EXPECT_EQ(leave->titleLabel()->text(), QStringLiteral("Leave Design Crew"));
  EXPECT_EQ(named<QAbstractButton>(*form, QStringLiteral("teamLeave"))->text(), QStringLiteral("Leave\u2026"));
  // No kit is held here and none was confirmed: the row is the member's
  // only if something is wrong with the kit.
  EXPECT_EQ(named<QWidget>(*form, QStringLiteral("teamKitRow")), nullptr);
}

TEST_F(TeamJoinedPageTest, TheFirstScreenOffersTwoWaysInAsWholeClickableRows) {
  TeamSettingsForm form(nullptr);
  form.resize(640, 560);
  form.show();
  ASSERT_TRUE(waitFor([&] { return form.model().stage().kind == Kind::NoTeam; }));
  for (int round = 0; round < 5; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  auto* join = named<TeamOptionRow>(form, QStringLiteral("teamJoin"));
  ASSERT_NE(join, nullptr);
  EXPECT_EQ(join->width(), 480);
  EXPECT_EQ(join->icon(), AppIcon::key);
  // A click on the blank middle of the row opens the join sheet, once.
  QTest::mouseClick(join, Qt::LeftButton, Qt::NoModifier, QPoint(join->width() / 2, join->height() / 2));
  EXPECT_TRUE(waitFor([&] { return form.sheet() == TeamSettingsForm::Sheet::Join; }));

  // A long explanation is cut after its second line; a short one keeps
  // the row at its natural height.
  TeamOptionRow shortRow(AppIcon::users, QStringLiteral("Create a team"), QStringLiteral("Short."), {});
  TeamOptionRow longRow(AppIcon::users, QStringLiteral("Create a team"), QString(40, u'w').append(u' ').repeated(12), {});
  const int oneLine = shortRow.heightForWidth(480);
  const int cut = longRow.heightForWidth(480);
  EXPECT_GT(cut, oneLine);
  TeamOptionRow threeLines(AppIcon::users, QStringLiteral("x"), QString(30, u'w').append(u' ').repeated(40), {});
  EXPECT_EQ(threeLines.heightForWidth(480), cut);
}
