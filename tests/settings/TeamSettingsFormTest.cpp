#include "platform/core/Clock.h"
#include "settings/team/CopyAndFlash.h"
#include "settings/team/LiveTeamBackend.h"
#include "settings/team/RecoveryKitPdf.h"
#include "settings/team/RecoveryKitStep.h"
#include "settings/team/SheetFrame.h"
#include "settings/team/TeamServiceField.h"
#include "settings/team/TeamSettingsForm.h"
#include "team/TeamSyncAPI.h"

#include "SettingsFixture.h"
#include "team/TeamHomes.h"
#include "team/TeamInviteLink.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"
#include "ui/TranscriptActions.h"
#include "support/RenderedContrast.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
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

  // The visible widget of that name and type; `Found` is a base to look it
  // up by when the type itself has no meta-object.
  template <typename Widget = QAbstractButton, typename Found = Widget>
  Widget* find(QWidget& form, const QString& name) {
    Found* found = nullptr;
    waitFor([&] {
      found = nullptr;
      for (auto* candidate : form.findChildren<Found*>(name))
        if (candidate->isVisible()) found = candidate;
      return found != nullptr;
    });
    return static_cast<Widget*>(found);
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
  // Brings a row of the joined page into view for its picture.
  static void scrollTo(QWidget* row) {
    for (QWidget* up = row; up; up = up->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(row, 0, 40);
  }
  static int scrollOffset(QWidget& form) {
    for (auto* area : form.findChildren<QScrollArea*>())
      if (area->isVisible()) return area->verticalScrollBar()->value();
    return -1;
  }
  // The invite's link once the sheet shows it.
  QString shownLink(TeamSettingsForm& form, const InviteToken& invite) {
    const QString link = inviteLinkText(invite.token, invite.secret);
    EXPECT_TRUE(waitFor([&] { return find<ElidedLabel, QWidget>(form, "teamInviteLink")->text() == link; }));
    return link;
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
  // Continue waits for a name; Return in the empty field says why.
  EXPECT_FALSE(find(admin.form, "teamContinue")->isEnabled());
  QTest::keyClick(find<QLineEdit>(admin.form, "teamNameField"), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return admin.form.model().failure().has_value(); }));
  EXPECT_EQ(admin.form.model().failure()->line, "Give the team a name first.");
  shoot(admin.form, "team-create-name-missing");
  type(admin.form, "teamNameField", "Design Crew");
  click(admin.form, "teamContinue");
  type(admin.form, "memberNameField", "Ada");
  shoot(admin.form, "team-create-you");
  click(admin.form, "teamContinue");
  auto* key = find<QLabel>(admin.form, "teamRecoveryKey");
  ASSERT_TRUE(key);
  const QString secret = admin.home.paths.readSecret("team-recovery-key").value_or(QString());
  ASSERT_FALSE(secret.isEmpty());
  EXPECT_EQ(key->text(), recoveryKeyLines(secret));
  EXPECT_EQ(key->text().remove(u'\n'), secret);
  // The previous page's Back goes once that page is deleted, from the event loop.
  EXPECT_TRUE(waitFor([&] { return admin.form.findChild<QWidget*>("teamCreateBack") == nullptr; }))
      << "the kit page has no way back";
  {
    // The flash is timed on the app's clock, held here: on a busy machine
    // the clipboard's round trips alone can outlast it.
    ScopedVirtualClock clock;
    click(admin.form, "teamCreateCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("x-kde-passwordManagerHint"), QByteArray("secret"));
    EXPECT_TRUE(waitFor([&] { return find(admin.form, "teamCreateCopy")->text() == "Copied"; }));
    shoot(admin.form, "team-create-kit");
    clock->advance(kCopiedFlash);
    EXPECT_TRUE(waitFor([&] { return find(admin.form, "teamCreateCopy")->text() == "Copy"; }));
  }

  // Skipped: the kit stays held and counts as not saved; the Security row
  // offers to show it.
  click(admin.form, "teamSkipKit");
  ASSERT_TRUE(stageIs(admin.form, Kind::Joined));
  ASSERT_TRUE(waitFor([&] { return !admin.form.findChild<QWidget*>("teamOverlay"); }));
  EXPECT_TRUE(admin.form.model().kit().has_value());
  EXPECT_FALSE(admin.form.model().recoveryKitConfirmed());
  const QString teamId = admin.form.model().stage().joined->overview.teamId;
  EXPECT_FALSE(defaults().value("recoveryKitConfirmed." + teamId).isValid());
  auto* kitRow = find<QWidget>(admin.form, "teamKitRow");
  ASSERT_TRUE(kitRow);
  auto texts = [](QWidget* widget) {
    QStringList all;
    for (auto* label : widget->findChildren<QLabel*>()) all.append(label->text());
    return all;
  };
  EXPECT_TRUE(texts(kitRow).contains("Not saved yet.")) << texts(kitRow).join('|').toStdString();
  scrollTo(kitRow);
  const int scrolled = scrollOffset(admin.form);
  ASSERT_GT(scrolled, 0);
  shoot(admin.form, "team-joined-kit-skipped");

  // Settings opened again (a new tab over the same computer) still offers the
  // skipped kit: it is read back from the keyring, never from a file.
  {
    TeamSettingsForm reopened(std::make_shared<LiveTeamBackend>(admin.home.store));
    reopened.resize(640, 560);
    reopened.show();
    ASSERT_TRUE(stageIs(reopened, Kind::Joined));
    ASSERT_TRUE(waitFor([&] { return reopened.model().kit().has_value(); }));
    EXPECT_EQ(reopened.model().kit()->key, secret);
    EXPECT_EQ(reopened.model().kit()->teamName, "Design Crew");
    EXPECT_EQ(reopened.model().kit()->created.toSecsSinceEpoch(), admin.form.model().kit()->created.toSecsSinceEpoch());
    auto* reopenedRow = find<QWidget>(reopened, "teamKitRow");
    ASSERT_TRUE(reopenedRow);
    scrollTo(reopenedRow);
    ASSERT_TRUE(find(reopened, "teamShowKit"));
    shoot(reopened, "team-joined-kit-skipped-reopened");
  }

  // Escape closes the kit's sheet, which has no cancel button, unconfirmed:
  // the row still offers the kit.
  click(admin.form, "teamShowKit");
  ASSERT_TRUE(find<RecoveryKitStep>(admin.form, "teamKitStep"));
  QTest::keyClick(find<RecoveryKitStep>(admin.form, "teamKitStep"), Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !admin.form.findChild<QWidget*>("teamOverlay"); }));
  EXPECT_TRUE(admin.form.model().kit().has_value());
  EXPECT_FALSE(admin.form.model().recoveryKitConfirmed());

  // Shown in either appearance, the sheet is drawn in that appearance's
  // colours: every text on it keeps 4.5:1 against what is behind it.
  for (const QString& appearance : {QStringLiteral("dark"), QStringLiteral("light")}) {
    Theme::setAppearanceName(&admin.form, appearance);
    click(admin.form, "teamShowKit");
    auto* sheet = find<QWidget>(admin.form, "teamSheet");
    ASSERT_TRUE(sheet);
    QApplication::processEvents();
    const QStringList unreadable = test::unreadableTexts(admin.form, 4.5, Qt::transparent, sheet);
    EXPECT_TRUE(unreadable.isEmpty()) << appearance.toStdString() << ":\n" << unreadable.join(u'\n').toStdString();
    shoot(admin.form, QStringLiteral("team-kit-sheet-") + appearance);
    QTest::keyClick(find<RecoveryKitStep>(admin.form, "teamKitStep"), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !admin.form.findChild<QWidget*>("teamOverlay"); }));
  }
  Theme::setAppearanceName(&admin.form, QString());

  // Shown again on its sheet: Done waits for the tick, and only the tick.
  click(admin.form, "teamShowKit");
  auto* step = find<RecoveryKitStep>(admin.form, "teamKitStep");
  ASSERT_TRUE(step);
  EXPECT_EQ(step->cancelButton(), nullptr) << "the tab's kit sheet has no Later";
  EXPECT_FALSE(step->confirmButton()->isEnabled());
  step->copyIcon()->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), secret);
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("x-kde-passwordManagerHint"), QByteArray("secret"));
  EXPECT_FALSE(step->confirmButton()->isEnabled());
  step->tick()->click();
  EXPECT_TRUE(step->confirmButton()->isEnabled());
  shoot(admin.form, "team-kit-sheet");
  step->tick()->click();
  EXPECT_FALSE(step->confirmButton()->isEnabled());
  step->tick()->click();
  click(admin.form, "teamKitDone");
  ASSERT_TRUE(waitFor([&] { return !admin.form.findChild<QWidget*>("teamOverlay"); }));
  EXPECT_FALSE(admin.form.model().kit().has_value());
  EXPECT_EQ(defaults().value("recoveryKitConfirmed." + teamId), QVariant(true));
  ASSERT_TRUE(waitFor([&] {
    QWidget* row = admin.form.findChild<QWidget*>("teamKitRow");
    return row && row->isVisible() && texts(row).contains("Saved when the team was created");
  }));
  // The redrawn page stays where the person had scrolled to.
  EXPECT_TRUE(waitFor([&] { return scrollOffset(admin.form) == scrolled; })) << scrollOffset(admin.form);
  shoot(admin.form, "team-joined-alone");

  // The own-computer invite, then the teammate invite.
  click(admin.form, "teamAddComputer");
  ASSERT_TRUE(waitFor([&] { return admin.form.model().deviceInvite().has_value(); }));
  const QString deviceLink = shownLink(admin.form, *admin.form.model().deviceInvite());
  auto* deviceSheet = find<SheetFrame>(admin.form, "teamInviteSheet");
  ASSERT_TRUE(deviceSheet);
  EXPECT_EQ(deviceSheet->titleLabel()->text(), "Add another computer");
  EXPECT_TRUE(texts(deviceSheet).contains(
      "Open this link on your other computer. This computer lets it in on its own. One use, expires in 7 days."));
  ASSERT_TRUE(parseInviteInput(deviceLink));
  shoot(admin.form, "team-device-invite-sheet");
  click(admin.form, "teamInviteDone");
  ASSERT_TRUE(waitFor([&] { return !admin.form.model().deviceInvite(); })) << "a closed sheet lets go of its invite";

  click(admin.form, "teamInvite");
  ASSERT_TRUE(waitFor([&] { return admin.form.model().invite().has_value(); }));
  const QString link = shownLink(admin.form, *admin.form.model().invite());
  ASSERT_TRUE(parseInviteInput(link));
  {
    ScopedVirtualClock clock;  // as for the kit's copy above
    click(admin.form, "teamCopyLink");
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(copied->text(), link);
    EXPECT_EQ(copied->data("x-kde-passwordManagerHint"), QByteArray("secret"));
    ASSERT_TRUE(waitFor([&] { return find(admin.form, "teamCopyLink")->text() == "Copied"; }));
    shoot(admin.form, "team-invite-sheet");
    // The label falls back 1.2 s later, and Return copies again.
    clock->advance(kCopiedFlash - Milliseconds(1));
    EXPECT_EQ(find(admin.form, "teamCopyLink")->text(), "Copied");
    clock->advance(Milliseconds(1));
    ASSERT_TRUE(waitFor([&] { return find(admin.form, "teamCopyLink")->text() == "Copy link"; }));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(find<SheetFrame>(admin.form, "teamInviteSheet"), Qt::Key_Return);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    clock->advance(kCopiedFlash);
    click(admin.form, "teamInviteDone");
  }

  Tab joiner(service, "joiner");
  ASSERT_TRUE(stageIs(joiner.form, Kind::NoTeam));
  click(joiner.form, "teamJoin");
  type(joiner.form, "teamJoinName", "");
  type(joiner.form, "teamInviteField", link);
  EXPECT_FALSE(find(joiner.form, "teamJoinButton")->isEnabled()) << "no name yet";
  type(joiner.form, "teamJoinName", "Grace");
  ASSERT_TRUE(waitFor([&] { return joiner.form.model().invitedName() == QStringLiteral("Design Crew"); }))
      << joiner.form.model().inviteField().toStdString() << " / " << link.toStdString();
  EXPECT_EQ(find<SheetFrame>(joiner.form, "teamJoinSheet")->titleLabel()->text(), "Join Design Crew");
  EXPECT_TRUE(find(joiner.form, "teamJoinButton")->isEnabled());
  shoot(joiner.form, "team-join-sheet");
  click(joiner.form, "teamJoinButton");
  ASSERT_TRUE(stageIs(joiner.form, Kind::PendingSelf));
  ASSERT_TRUE(waitFor([&] { return joiner.form.sheet() == TeamSettingsForm::Sheet::None; }));
  EXPECT_TRUE(joiner.form.model().inviteField().isEmpty());
  shoot(joiner.form, "team-waiting");

  // A link opened elsewhere: the sheet says so and asks only for the name,
  // in the own-computer wording once the preview knows.
  Tab laptop(service, "laptop");
  ASSERT_TRUE(stageIs(laptop.form, Kind::NoTeam));
  pendingTeamInviteLink() = deviceLink;
  laptop.form.takePendingInviteLink();
  ASSERT_TRUE(waitFor([&] { return laptop.form.model().invitedOwnComputer(); }))
      << int(laptop.form.sheet()) << " " << laptop.form.model().inviteField().toStdString() << " "
      << laptop.form.model().invitedName().value_or("-").toStdString();
  auto* fromLink = find<QLabel>(laptop.form, "teamJoinFromLink");
  ASSERT_TRUE(fromLink);
  ASSERT_TRUE(waitFor([&] {
    return fromLink->text() == "You opened an invite link. Your other computer lets this one in on its own.";
  })) << fromLink->text().toStdString();
  EXPECT_EQ(laptop.form.findChild<QLineEdit*>("teamInviteField"), nullptr);
  EXPECT_EQ(find<SheetFrame>(laptop.form, "teamJoinSheet")->titleLabel()->text(), "Join Design Crew");
  shoot(laptop.form, "team-join-from-link");
  click(laptop.form, "sheetCancel");
  ASSERT_TRUE(waitFor([&] { return laptop.form.sheet() == TeamSettingsForm::Sheet::None; }));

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

// Escape in a sheet of the tab belongs to the sheet: the window's own Escape
// (which closes all of Settings) never sees it, and the sheet goes a step
// back the way its corner button does.
TEST_F(TeamSettingsFormTest, EscapeInTheCreateSheetsLeavesTheSheetNotSettings) {
  Tab admin(service, "admin");
  ASSERT_TRUE(stageIs(admin.form, Kind::NoTeam));
  click(admin.form, "teamCreate");
  type(admin.form, "teamNameField", "Design Crew");
  click(admin.form, "teamContinue");
  auto* name = find<QLineEdit>(admin.form, "memberNameField");
  ASSERT_TRUE(name);
  const auto escapeReachesTheWindow = [](QWidget* focused) {
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(focused, &override);
    return !override.isAccepted();
  };
  EXPECT_FALSE(escapeReachesTheWindow(name)) << "the window's Escape would close Settings";
  QTest::keyClick(name, Qt::Key_Escape);
  auto* teamName = find<QLineEdit>(admin.form, "teamNameField");
  ASSERT_TRUE(teamName) << "Escape on \"What's your name?\" did not go back";
  EXPECT_TRUE(admin.form.model().createStep().has_value());
  EXPECT_FALSE(escapeReachesTheWindow(teamName));
  QTest::keyClick(teamName, Qt::Key_Escape);
  EXPECT_TRUE(waitFor([&] { return !admin.form.model().createStep().has_value(); }));
  EXPECT_TRUE(stageIs(admin.form, Kind::NoTeam));
}

TEST_F(TeamSettingsFormTest, TheTeamServiceFieldChecksWhatIsTypedAndTheTabTakesTheAddressAtOnce) {
  TeamHome home(service, "admin");
  TeamSettingsForm form(nullptr);
  form.followServiceAddress([&home]() -> std::shared_ptr<TeamSettingsBackend> {
    if (!UserDefaults::standard().string(QString::fromLatin1(TeamSyncAPI::kBaseURLKey))) return nullptr;
    return std::make_shared<LiveTeamBackend>(home.store);
  });
  form.resize(640, 560);
  form.show();
  ASSERT_TRUE(stageIs(form, Kind::NoTeam));
  auto* field = find<TeamServiceField, QWidget>(form, "teamServiceField");
  ASSERT_TRUE(field);
  // With no address one sentence says what it is for and where it goes.
  EXPECT_EQ(field->captionText(), QStringLiteral("Teams share notes through a team service that you or your team "
                                                 "run: enter its address here, starting with https://."));
  EXPECT_FALSE(form.model().failure());
  shoot(form, "team-service-none");
  // Create without a service says where to give one.
  click(form, "teamCreate");
  ASSERT_TRUE(waitFor([&] { return form.model().failure().has_value(); }));
  EXPECT_EQ(form.model().failure()->line, QString::fromLatin1(kTeamServiceNeeded));
  // The caption gets all its lines.
  for (int round = 0; round < 5; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  bool shown = false;
  for (auto* line : form.findChildren<SettingCaption*>()) {
    if (!line->isVisible() || line->text() != QString::fromLatin1(kTeamServiceNeeded)) continue;
    shown = true;
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
  }
  EXPECT_TRUE(shown);
  shoot(form, "team-service-needed");
  const auto caption = [&] { return find<TeamServiceField, QWidget>(form, "teamServiceField")->captionText(); };
  type(form, "teamServiceAddress", "team.example.com");
  EXPECT_TRUE(caption().startsWith("Start the address with https://")) << caption().toStdString();
  type(form, "teamServiceAddress", "http://team.example.com");
  EXPECT_TRUE(caption().startsWith("Use https:// for a service on another computer")) << caption().toStdString();
  EXPECT_TRUE((find<TeamServiceField, QWidget>(form, "teamServiceField")->captionWarns()));
  shoot(form, "team-service-bad");
  // A bad address is never stored.
  emit find<QLineEdit>(form, "teamServiceAddress")->editingFinished();
  EXPECT_FALSE(defaults().hasStoredValue(QString::fromLatin1(TeamSyncAPI::kBaseURLKey)));
  // Nothing listens on the discard port: the caption says so in words.
  type(form, "teamServiceAddress", "http://127.0.0.1:9");
  EXPECT_EQ(caption(), QStringLiteral("Press Return to use this address."));
  emit find<QLineEdit>(form, "teamServiceAddress")->editingFinished();
  EXPECT_EQ(defaults().string(QString::fromLatin1(TeamSyncAPI::kBaseURLKey)), QStringLiteral("http://127.0.0.1:9"));
  ASSERT_TRUE(waitFor([&] { return caption().startsWith("Tavlin can't reach a team service at 127.0.0.1"); }, 30000))
      << caption().toStdString();
  shoot(form, "team-service-unreachable");
  // The tab took the address without a restart: creating a team now works.
  ASSERT_TRUE(waitFor([&] { return !form.model().failure(); }));
  click(form, "teamCreate");
  ASSERT_TRUE(waitFor([&] { return form.model().createStep() == TeamSettingsModel::CreateStep::Name; }));
}

TEST_F(TeamSettingsFormTest, TheTabLooksAgainWhenItsWindowComesToTheFront) {
  Tab tab(service, "admin");
  ASSERT_TRUE(stageIs(tab.form, Kind::NoTeam));
  int changes = 0;
  QObject::connect(&tab.form.model(), &TeamSettingsModel::changed, [&changes] { ++changes; });
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(tab.form.window(), &activate);
  EXPECT_TRUE(waitFor([&] { return changes > 0; })) << "no refresh on activation";
}

TEST(RecoveryKeyLines, GroupsGoFourToALineAndTheLineFeedsAreAllThatIsAdded) {
  struct Case {
    const char* key;
    const char* shown;
  };
  const Case cases[] = {
      {"AAAA-BBBB-CCCC-DDDD", "AAAA-BBBB-CCCC-DDDD"},  // fewer than five groups: as it is
      {"A-B-C-D-E", "A-B-C-D-\nE"},
      {"A-B-C-D-E-F-G-H-I", "A-B-C-D-\nE-F-G-H-\nI"},
      {"A-B-C-D-E-F-G-H", "A-B-C-D-\nE-F-G-H"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(recoveryKeyLines(QString::fromLatin1(c.key)), QString::fromLatin1(c.shown)) << c.key;
}

constexpr char kClosingWarning[] = "Without any device or this Recovery Kit, these notes cannot be recovered.";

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
    EXPECT_TRUE(lines.at(1).contains(item.sentence));
    EXPECT_EQ(lines.last(), QString::fromLatin1(kClosingWarning));
    const QString folder = test::makeTempFolder("kit");
    const QString path = folder + "/Tavlin Recovery Kit.pdf";
    // An older kit there is replaced.
    {
      QFile old(path);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write("an older kit");
    }
    ASSERT_TRUE(writeRecoveryKitPdf(kit, item.vocabulary, path));
    EXPECT_TRUE(isWholePdf(path));
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no staging file left behind";
    if (const std::string missing = test::missingPrograms({{"pdftotext", "poppler-utils"}}); !missing.empty()) FAIL() << missing;
    QProcess reader;
    reader.start("pdftotext", {path, "-"});
    ASSERT_TRUE(reader.waitForFinished(20000));
    const QString text = QString::fromUtf8(reader.readAllStandardOutput());
    EXPECT_TRUE(text.contains(kit.key)) << text.toStdString();
    EXPECT_TRUE(text.contains("Design Crew"));
    EXPECT_TRUE(text.contains(item.idLabel));
    EXPECT_TRUE(text.simplified().contains(QString::fromLatin1(kClosingWarning))) << text.toStdString();
  }
}

TEST_F(TeamSettingsFormTest, OnlyAWholePdfCountsAsAWrittenKit) {
  const RecoveryKitInfo kit{"Design Crew", "t-1", RecoveryKey::generate().text(), QDateTime::currentDateTime()};
  const QString folder = test::makeTempFolder("kit-check");
  const QString whole = folder + "/kit.pdf";
  ASSERT_TRUE(writeRecoveryKitPdf(kit, RecoveryKitVocabulary::team, whole));
  QFile file(whole);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const struct {
    const char* name;
    QByteArray content;
  } cases[] = {{"empty", {}},
               {"cut short", bytes.left(bytes.size() / 2)},
               {"not a PDF", QByteArray(2000, 'x')},
               {"no end marker", bytes.left(bytes.lastIndexOf("%%EOF"))}};
  for (const auto& item : cases) {
    const QString path = folder + "/" + item.name + ".pdf";
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(item.content);
    broken.close();
    EXPECT_FALSE(isWholePdf(path)) << item.name;
  }
  EXPECT_FALSE(isWholePdf(folder + "/missing.pdf"));
  // A folder that cannot take the file: nothing counts as saved.
  EXPECT_FALSE(writeRecoveryKitPdf(kit, RecoveryKitVocabulary::team, folder + "/no/such/folder/kit.pdf"));
}


