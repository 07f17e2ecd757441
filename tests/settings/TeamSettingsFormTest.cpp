#include "settings/team/LiveTeamBackend.h"
#include "settings/team/RecoveryKitPdf.h"
#include "settings/team/TeamSettingsForm.h"

#include "SettingsFixture.h"
#include "team/TeamHomes.h"
#include "team/TeamInviteLink.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using namespace brevio;
using test::FakeTeamService;
using test::TeamHome;

namespace {

using Kind = TeamSettingsModel::Stage::Kind;

class TeamSettingsFormTest : public test::SettingsTest {
 protected:
  std::shared_ptr<FakeTeamService> service = std::make_shared<FakeTeamService>();

  struct Tab {
    TeamHome home;
    TeamSettingsForm form;
    Tab(std::shared_ptr<FakeTeamService> shared, const QString& hint)
        : home(std::move(shared), hint), form(std::make_shared<LiveTeamBackend>(home.store)) {
      form.resize(640, 560);
      form.show();
    }
  };

  template <typename Widget = QAbstractButton>
  Widget* find(QWidget& form, const QString& name) {
    Widget* found = nullptr;
    waitFor([&] {
      found = nullptr;
      for (auto* candidate : form.findChildren<Widget*>(name))
        if (candidate->isVisible()) found = candidate;
      return found != nullptr;
    });
    return found;
  }
  // The screens are rebuilt as the model changes: the button is looked up
  // afresh until a visible, enabled one is there.
  void click(QWidget& form, const QString& name) {
    QAbstractButton* button = nullptr;
    ASSERT_TRUE(waitFor([&] {
      button = nullptr;
      for (auto* candidate : form.findChildren<QAbstractButton*>(name))
        if (candidate->isVisible() && candidate->isEnabled()) button = candidate;
      return button != nullptr;
    })) << name.toStdString();
    button->click();
  }
  void type(QWidget& form, const QString& name, const QString& text) {
    auto* field = find<QLineEdit>(form, name);
    ASSERT_TRUE(field) << name.toStdString();
    field->setFocus();
    field->setText(text);
    emit field->textEdited(text);
  }
  void shoot(QWidget& form, const QString& name) {
    // Rebuilt screens show from the event loop.
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::cerr << "screenshot: " << test::saveScreenshot(&form, name).toStdString() << "\n";
  }
  bool stageIs(TeamSettingsForm& form, Kind kind) {
    return waitFor([&] { return form.model().stage().kind == kind && !form.model().busy(); });
  }
};

}  // namespace

TEST_F(TeamSettingsFormTest, CreateInviteJoinAndApproveThroughTheTab) {
  Tab admin(service, "admin");
  ASSERT_TRUE(stageIs(admin.form, Kind::NoTeam));
  shoot(admin.form, "team-no-team");
  click(admin.form, "teamCreate");
  click(admin.form, "teamContinue");
  ASSERT_TRUE(waitFor([&] { return admin.form.model().failure().has_value(); }));
  shoot(admin.form, "team-create-name-missing");
  type(admin.form, "teamNameField", "Design Crew");
  click(admin.form, "teamContinue");
  type(admin.form, "memberNameField", "Ada");
  shoot(admin.form, "team-create-you");
  click(admin.form, "teamContinue");
  auto* key = find<QLabel>(admin.form, "teamRecoveryKey");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->text(), admin.home.paths.readSecret("team-recovery-key"));
  shoot(admin.form, "team-create-kit");
  find<QCheckBox>(admin.form, "teamKitSaved")->setChecked(true);
  click(admin.form, "teamKitDone");
  ASSERT_TRUE(stageIs(admin.form, Kind::Joined));
  ASSERT_TRUE(waitFor([&] { return !admin.form.findChild<QWidget*>("teamOverlay"); }));
  shoot(admin.form, "team-joined-alone");

  click(admin.form, "teamInvite");
  auto* linkLabel = find<QLabel>(admin.form, "teamInviteLink");
  ASSERT_TRUE(linkLabel);
  const QString link = linkLabel->text();
  ASSERT_TRUE(parseInviteInput(link));
  click(admin.form, "teamCopyLink");
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  EXPECT_EQ(copied->text(), link);
  EXPECT_EQ(copied->data("x-kde-passwordManagerHint"), QByteArray("secret"));
  shoot(admin.form, "team-invite-sheet");
  click(admin.form, "teamInviteDone");

  Tab joiner(service, "joiner");
  ASSERT_TRUE(stageIs(joiner.form, Kind::NoTeam));
  click(joiner.form, "teamJoin");
  type(joiner.form, "teamInviteField", link);
  type(joiner.form, "teamJoinName", "Grace");
  ASSERT_TRUE(waitFor([&] { return joiner.form.model().invitedName() == QStringLiteral("Design Crew"); }))
      << joiner.form.model().inviteField().toStdString() << " / " << link.toStdString();
  shoot(joiner.form, "team-join-sheet");
  click(joiner.form, "teamJoinButton");
  ASSERT_TRUE(stageIs(joiner.form, Kind::PendingSelf));
  shoot(joiner.form, "team-waiting");

  admin.form.model().clearFailure();
  QMetaObject::invokeMethod(&admin.form, [&] { admin.form.takePendingInviteLink(); });
  QCoro::connect(admin.form.model().load(), &admin.form, [] {});
  const QString joinerId = joiner.home.deviceId();
  click(admin.form, "teamApprove-" + joinerId);
  ASSERT_TRUE(waitFor([&] {
    const auto& joined = admin.form.model().stage().joined;
    return joined && joined->devices.size() == 2 && !joined->devices.at(1).pending && !admin.form.model().busy();
  }));
  shoot(admin.form, "team-joined-two");
  QCoro::connect(joiner.form.model().load(), &joiner.form, [] {});
  ASSERT_TRUE(stageIs(joiner.form, Kind::Joined));
  EXPECT_EQ(joiner.form.model().stage().joined->devices.size(), 2);
  shoot(joiner.form, "team-joined-member");
}

TEST_F(TeamSettingsFormTest, TheRecoveryKitPdfHoldsTheKeyAndIsOwnerOnly) {
  const RecoveryKitInfo kit{"Design Crew", "t-1", RecoveryKey::generate().text(), QDateTime::currentDateTime()};
  const struct {
    RecoveryKitVocabulary vocabulary;
    const char* idLabel;
    const char* sentence;
  } cases[] = {{RecoveryKitVocabulary::team, "Team ID: t-1", "back into this team"},
               {RecoveryKitVocabulary::personal, "Space ID: t-1", "back into your notes"}};
  for (const auto& item : cases) {
    const QStringList lines = recoveryKitLines(kit, item.vocabulary);
    EXPECT_TRUE(lines.contains(item.idLabel)) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.last().contains(item.sentence));
    const QString folder = test::makeTempFolder("kit");
    const QString path = folder + "/Tavlin Recovery Kit.pdf";
    ASSERT_TRUE(writeRecoveryKitPdf(kit, item.vocabulary, path));
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no staging file left behind";
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "pdftotext is not installed";
    QProcess reader;
    reader.start("pdftotext", {path, "-"});
    ASSERT_TRUE(reader.waitForFinished(20000));
    const QString text = QString::fromUtf8(reader.readAllStandardOutput());
    EXPECT_TRUE(text.contains(kit.key)) << text.toStdString();
    EXPECT_TRUE(text.contains("Design Crew"));
    EXPECT_TRUE(text.contains(item.idLabel));
  }
}

