// The iPhone tab over a personal space at the fake team service: each state
// of the tab and of its pairing card, pictured; a phone reads the code from
// the picture of the card and is connected.
#include "settings/devices/DevicesSettingsForm.h"

#include "platform/core/UserDefaults.h"
#include "settings/SettingsFixture.h"
#include "settings/devices/PairingCard.h"
#include "support/AwaitTask.h"
#include "support/RenderedContrast.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"
#include "support/FakePhone.h"
#include "support/FakeTeamService.h"
#include "ui/SettingsControlRows.h"
#include "ui/ThinScrollBar.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

namespace brevio {
namespace {

const QUrl kBase(QStringLiteral("https://team.example"));

class SilentAdvertiser final : public ServiceAdvertiser {
 public:
  void publish(const ServiceAdvertisement&, AdvertisementEvents) override {}
  void withdraw() override {}
};

template <typename Condition>
bool settle(Condition condition, int ms = 8000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::processEvents();
  return condition();
}

class DevicesSettingsFormTest : public test::SettingsTest {
 protected:
  DevicesSettingsFormTest()
      : service(std::make_shared<test::FakeTeamService>()),
        store(std::make_shared<TeamStore>(std::make_shared<TeamSyncAPI>(kBase, service),
                                          TeamPaths{test::makeTempFolder(QStringLiteral("personal")), true, {}})) {
    showForm();
  }

  // A fresh form over the same store, as Settings opens it.
  void showForm() {
    DevicesSettingsModel::Services services;
    services.advertiser = [] { return std::make_unique<SilentAdvertiser>(); };
    form = std::make_unique<DevicesSettingsForm>(
        std::make_unique<DevicesSettingsModel>(std::make_shared<PersonalSpace>(store), kBase, services));
    form->resize(620, 640);
    form->show();
  }

  QAbstractButton* button(const QString& name) const {
    return form->findChild<QAbstractButton*>(name);
  }
  QStringList texts() const {
    QStringList list;
    for (QLabel* label : form->findChildren<QLabel*>())
      if (label->isVisibleTo(form.get()) && !label->text().isEmpty()) list << label->text();
    return list;
  }

  std::shared_ptr<test::FakeTeamService> service;
  std::shared_ptr<TeamStore> store;
  std::unique_ptr<DevicesSettingsForm> form;
};

// The tab's Recovery Kit gate and its pairing card, opened in either
// appearance, are drawn in that appearance's colours: every text and button
// keeps 4.5:1 against what is behind it.
TEST_F(DevicesSettingsFormTest, TheKitGateAndThePairingCardAreReadableInBothAppearances) {
  for (const QString& appearance : {QStringLiteral("dark"), QStringLiteral("light")}) {
    Theme::setAppearanceName(form.get(), appearance);
    ASSERT_TRUE(settle([&] { return button(QStringLiteral("devicesConnect")); }));
    button(QStringLiteral("devicesConnect"))->click();
    ASSERT_TRUE(settle([&] {
      return form->findChild<QAbstractButton*>(QStringLiteral("devicesKitSaved")) || form->pairingCard();
    }));
    if (QAbstractButton* saved = form->findChild<QAbstractButton*>(QStringLiteral("devicesKitSaved"))) {
      auto* gate = form->findChild<QWidget*>(QStringLiteral("devicesOverlay"));
      ASSERT_TRUE(gate);
      const QStringList unreadable = test::unreadableTexts(*form, 4.5, Qt::transparent, gate);
      EXPECT_TRUE(unreadable.isEmpty()) << appearance.toStdString() << " kit:\n"
                                        << unreadable.join(u'\n').toStdString();
      test::saveScreenshot(form.get(), QStringLiteral("iphone-tab-recovery-kit-") + appearance);
      saved->click();
      ASSERT_TRUE(settle([&] {
        QAbstractButton* done = button(QStringLiteral("devicesKitDone"));
        return done && done->isEnabled();
      }));
      button(QStringLiteral("devicesKitDone"))->click();
    }
    ASSERT_TRUE(settle([&] { return form->findChild<QLabel*>(QStringLiteral("pairingQr")); }));
    PairingCard* card = form->pairingCard();
    ASSERT_TRUE(card);
    ASSERT_TRUE(button(QStringLiteral("pairingCancel")));
    const QStringList unreadable = test::unreadableTexts(*form, 4.5, Qt::transparent, card);
    EXPECT_TRUE(unreadable.isEmpty()) << appearance.toStdString() << " card:\n" << unreadable.join(u'\n').toStdString();
    test::saveScreenshot(form.get(), QStringLiteral("iphone-pairing-card-") + appearance);
    button(QStringLiteral("pairingCancel"))->click();
    ASSERT_TRUE(settle([&] { return !form->pairingCard(); }));
  }
}

TEST_F(DevicesSettingsFormTest, ConnectingAPhoneThroughTheCodeOnTheCard) {
  ASSERT_TRUE(settle([&] { return button(QStringLiteral("devicesConnect")); }));
  EXPECT_TRUE(texts().contains(QStringLiteral("Your iPhone")));
  EXPECT_FALSE(button(QStringLiteral("devicesGetApp"))) << "no store page is set: the button could do nothing";
  test::saveScreenshot(form.get(), QStringLiteral("iphone-tab-empty"));

  // Escape closes the gate, which has no cancel button, without letting the
  // user on: the next Connect asks for the kit again.
  button(QStringLiteral("devicesConnect"))->click();
  ASSERT_TRUE(settle([&] { return form->findChild<QAbstractButton*>(QStringLiteral("devicesKitSaved")); }));
  QTest::keyClick(button(QStringLiteral("devicesKitSaved")), Qt::Key_Escape);
  ASSERT_TRUE(settle([&] {
    for (QAbstractButton* tick : form->findChildren<QAbstractButton*>(QStringLiteral("devicesKitSaved")))
      if (tick->isVisibleTo(form.get())) return false;
    return true;
  }));
  EXPECT_FALSE(form->pairingCard());

  button(QStringLiteral("devicesConnect"))->click();
  ASSERT_TRUE(settle([&] { return form->findChild<QAbstractButton*>(QStringLiteral("devicesKitSaved")); }));
  EXPECT_FALSE(button(QStringLiteral("devicesKitDone"))->isEnabled()) << "only a saved kit lets the user on";
  test::saveScreenshot(form.get(), QStringLiteral("iphone-tab-recovery-kit"));
  form->findChild<QAbstractButton*>(QStringLiteral("devicesKitSaved"))->click();
  ASSERT_TRUE(settle([&] { return button(QStringLiteral("devicesKitDone")) && button(QStringLiteral("devicesKitDone"))->isEnabled(); }));
  button(QStringLiteral("devicesKitDone"))->click();

  ASSERT_TRUE(settle([&] { return form->findChild<QLabel*>(QStringLiteral("pairingQr")); }));
  PairingCard* card = form->pairingCard();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->title(), QStringLiteral("Point your iPhone at this code"));
  EXPECT_FALSE(card->findChild<QAbstractButton*>(QStringLiteral("pairingStore")));
  const QString picture = test::saveScreenshot(card, QStringLiteral("pairing-card-waiting"));
  test::saveScreenshot(form.get(), QStringLiteral("iphone-tab-pairing"));

  // The phone reads the code from the picture of the card.
  const auto text = test::FakePhone::readQrCode(picture);
  ASSERT_TRUE(text) << picture.toStdString();
  test::FakePhone phone(std::make_shared<TeamSyncAPI>(kBase, service));
  phone.enrol(PairingPayload::fromText(*text));

  ASSERT_TRUE(settle([&] { return card->state() == PairingCard::State::connected; }));
  EXPECT_EQ(card->message(), QStringLiteral("«Ada's iPhone» is connected. It syncs from now on, with nothing else to set up."));
  test::saveScreenshot(card, QStringLiteral("pairing-card-connected"));
  button(QStringLiteral("pairingDone"))->click();
  ASSERT_TRUE(settle([&] { return !form->model().showingPairing() && !form->pairingCard(); }));
  EXPECT_FALSE(form->model().beacon()) << "closing the card ends the pairing";

  ASSERT_TRUE(settle([&] { return texts().contains(QStringLiteral("Ada's iPhone")); }));
  EXPECT_TRUE(texts().contains(QStringLiteral("● 1 device connected")));
  test::saveScreenshot(form.get(), QStringLiteral("iphone-tab-one-phone"));

  // On a short card the list scrolls with the slim bar, clear of the card's
  // corners, not with the stock one and its arrows.
  form->resize(620, 150);
  QCoreApplication::processEvents();
  const QStringList stock = test::stockScrollBarsShown(form.get());
  EXPECT_TRUE(stock.isEmpty()) << stock.join(u',').toStdString();
  QList<ThinScrollBar*> slim = form->findChildren<ThinScrollBar*>();
  slim.removeIf([&](const ThinScrollBar* bar) { return !bar->isVisibleTo(form.get()); });
  ASSERT_EQ(slim.size(), 1);
  EXPECT_GT(slim.front()->maximum(), 0);
  test::saveScreenshot(form.get(), QStringLiteral("iphone-tab-one-phone-short"));
  form->resize(620, 640);

  button(QStringLiteral("devicesDisconnect"))->click();
  ASSERT_TRUE(settle([&] { return texts().contains(QStringLiteral("Disconnect Ada's iPhone?")); }));
  test::saveScreenshot(form.get(), QStringLiteral("iphone-tab-disconnect"));
  // Escape is the confirmation's Cancel.
  QTest::keyClick(button(QStringLiteral("devicesConfirmDisconnect")), Qt::Key_Escape);
  ASSERT_TRUE(settle([&] { return !texts().contains(QStringLiteral("Disconnect Ada's iPhone?")); }));
  button(QStringLiteral("devicesDisconnect"))->click();
  ASSERT_TRUE(settle([&] { return texts().contains(QStringLiteral("Disconnect Ada's iPhone?")); }));
  button(QStringLiteral("devicesConfirmDisconnect"))->click();
  ASSERT_TRUE(settle([&] { return texts().contains(QStringLiteral("○ No phone connected yet")); }));
  // With no phone there is no "another" to connect.
  ASSERT_TRUE(settle([&] { return button(QStringLiteral("devicesConnectAnother")); }));
  EXPECT_EQ(button(QStringLiteral("devicesConnectAnother"))->text(), QStringLiteral("Connect iPhone"));
  test::saveScreenshot(form.get(), QStringLiteral("iphone-tab-no-phone-left"));
}

// With the phone app's store page set, the tab and the card offer it.
TEST_F(DevicesSettingsFormTest, AStorePageIsOfferedOnlyWhenOneIsSet) {
  UserDefaults::standard().set(QString::fromLatin1(kIPhoneAppPageKey), QStringLiteral("https://apps.example.com/tavlin"));
  showForm();
  ASSERT_TRUE(settle([&] { return button(QStringLiteral("devicesGetApp")); }));
  EXPECT_EQ(button(QStringLiteral("devicesGetApp"))->text(), QStringLiteral("Get Tavlin for iPhone"));
  UserDefaults::standard().remove(QString::fromLatin1(kIPhoneAppPageKey));
}

TEST_F(DevicesSettingsFormTest, APhoneThatAskedShowsItsWordsOnTheCard) {
  auto& model = form->model();
  test::awaitTask(model.connectPhone());
  test::awaitTask(model.confirmRecoveryKit());
  ASSERT_TRUE(model.pairing());
  const InviteResponse invite =
      test::awaitTask(store->api().createInvite(model.pairing()->teamId, InvitePurpose::Pairing, std::nullopt));
  test::FakePhone asking(std::make_shared<TeamSyncAPI>(kBase, service), QStringLiteral("Grace's iPhone"));
  const QStringList words = asking.enrol(PersonalSpace::beaconPayload(*model.pairing(), invite.inviteToken));
  ASSERT_TRUE(settle([&] { return form->pairingCard() && form->pairingCard()->state() == PairingCard::State::request; }));
  ASSERT_TRUE(settle([&] { return form->findChild<QLabel*>(QStringLiteral("pairingWords")); }));
  const QLabel* shown = form->findChild<QLabel*>(QStringLiteral("pairingWords"));
  EXPECT_EQ(shown->text().simplified(), words.join(u' '));
  EXPECT_EQ(shown->text().count(u'\n'), 1) << "two rows of three";
  // The person can select the words and copy them.
  EXPECT_TRUE(shown->textInteractionFlags() & Qt::TextSelectableByMouse);
  test::saveScreenshot(form->pairingCard(), QStringLiteral("pairing-card-request"));
  button(QStringLiteral("pairingConnect"))->click();
  ASSERT_TRUE(settle([&] { return form->pairingCard()->state() == PairingCard::State::connected; }));
  EXPECT_FALSE(service->device(model.pairing()->teamId, asking.deviceId())->pending);
}

TEST_F(DevicesSettingsFormTest, AStrangerWhoAsksLeavesTheCodeToThePhoneThatIsReadingIt) {
  auto& model = form->model();
  test::awaitTask(model.connectPhone());
  test::awaitTask(model.confirmRecoveryKit());
  ASSERT_TRUE(model.pairing());
  const InviteResponse invite =
      test::awaitTask(store->api().createInvite(model.pairing()->teamId, InvitePurpose::Pairing, std::nullopt));
  test::FakePhone stranger(std::make_shared<TeamSyncAPI>(kBase, service), QStringLiteral("Stranger"));
  stranger.enrol(PersonalSpace::beaconPayload(*model.pairing(), invite.inviteToken));
  ASSERT_TRUE(settle([&] { return form->pairingCard() && form->pairingCard()->state() == PairingCard::State::request; }));
  // The code stays on the card while the user decides.
  ASSERT_TRUE(settle([&] { return form->findChild<QLabel*>(QStringLiteral("pairingQr")); }));
  EXPECT_TRUE(form->findChild<QLabel*>(QStringLiteral("pairingQr"))->isVisibleTo(form->pairingCard()));
  test::saveScreenshot(form->pairingCard(), QStringLiteral("pairing-card-request-with-code"));

  // The user's phone reads it and is let in by its proof; the stranger is not.
  test::FakePhone own(std::make_shared<TeamSyncAPI>(kBase, service), QStringLiteral("Ada's iPhone"));
  own.enrol(PersonalSpace::qrPayload(*model.pairing()));
  ASSERT_TRUE(settle([&] { return form->pairingCard()->state() == PairingCard::State::connected; }, 15000));
  EXPECT_EQ(model.pairedName(), QStringLiteral("Ada's iPhone"));
  EXPECT_FALSE(service->device(model.pairing()->teamId, own.deviceId())->pending);
  EXPECT_TRUE(service->device(model.pairing()->teamId, stranger.deviceId())->pending);
}

}  // namespace
}  // namespace brevio
