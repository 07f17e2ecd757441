#include "AnnounceFixture.h"

#include "dictation/pill/DictationHUDView.h"
#include "onboarding/announce/AnnounceModal.h"
#include "onboarding/announce/AppAnnounceCards.h"
#include "onboarding/announce/WhatsNewPanelCard.h"
#include "onboarding/announce/WhatsNewPillStage.h"
#include "ui/ButtonStyles.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>

namespace brevio::test {

namespace {

// Stands in for the library window behind the modal.
class FakeLibrary : public QWidget {
 public:
  explicit FakeLibrary(const QString& appearance) {
    Theme::setAppearanceName(this, appearance);
    setAttribute(Qt::WA_DontShowOnScreen);
    resize(1100, 800);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const bool dark = Theme::isDark(this);
    painter.fillRect(rect(), dark ? QColor::fromRgbF(0.055f, 0.055f, 0.065f) : QColor::fromRgbF(0.965f, 0.965f, 0.97f));
    painter.fillRect(QRect(0, 0, 260, height()), dark ? QColor(30, 30, 34) : QColor(232, 232, 236));
    painter.setPen(dark ? QColor(200, 200, 205) : QColor(60, 60, 66));
    for (int row = 0; row < 10; ++row) painter.drawText(24, 80 + row * 40, QStringLiteral("Weekly sync %1").arg(row + 1));
  }
};

QStringList buttonTitles(QWidget* card) {
  QStringList titles;
  for (QAbstractButton* button : card->findChildren<QAbstractButton*>()) {
    if (qobject_cast<PlacementTile*>(button) || button->text().isEmpty()) continue;
    titles << button->text();
  }
  return titles;
}

class AnnounceModalTest : public AnnounceTest {};

TEST_F(AnnounceModalTest, ExitPlaysOnceAndCallsOnlyTheFirstCompletion) {
  FakeLibrary host(QStringLiteral("light"));
  AnnounceExit registered;
  int registrations = 0;
  auto* card = new AnnounceCard(false, QStringLiteral("Title"), std::nullopt, [](std::optional<int>, QWidget* p) {
    return new AnnounceImage(QImage(), p);
  }, [](QWidget* p) { return new QWidget(p); });
  auto* modal = new AnnounceModal([] { return true; }, [&](AnnounceExit exit) {
    registered = std::move(exit);
    ++registrations;
  }, card, &host);
  modal->resize(host.size());
  host.show();
  ASSERT_TRUE(registered);
  EXPECT_FALSE(modal->confettiShowing());
  clock->advance(Milliseconds(170));
  EXPECT_TRUE(modal->confettiShowing());
  int first = 0;
  int second = 0;
  registered([&first] { ++first; });
  // The exit turns the confetti off at once.
  EXPECT_FALSE(modal->confettiShowing());
  registered([&second] { ++second; });
  clock->advance(Milliseconds(159));
  EXPECT_EQ(first, 0);
  clock->advance(Milliseconds(1));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  // Taking the modal away empties the host's slot.
  delete modal;
  EXPECT_FALSE(registered);
  EXPECT_EQ(registrations, 2);
}

TEST_F(AnnounceModalTest, AppearsWithARiseAndSettlesAtRest) {
  FakeLibrary host(QStringLiteral("light"));
  auto* modal = makeAppAnnounceModal(AppAnnounceKind::whatsNewMirror, &host);
  modal->resize(host.size());
  host.show();
  EXPECT_NEAR(modal->cardDrop(), 28, 0.5);
  EXPECT_NEAR(modal->cardScale(), 0.96, 0.005);
  clock->advance(Milliseconds(1000));
  EXPECT_NEAR(modal->cardDrop(), 0, 0.01);
  EXPECT_NEAR(modal->cardScale(), 1, 0.001);
  EXPECT_NEAR(modal->backdropOpacity(), 1, 0.001);
  EXPECT_FALSE(modal->confettiShowing());  // app announcements never celebrate
  EXPECT_TRUE(AppAnnounce::exitSlot());
}

TEST_F(AnnounceModalTest, ACompactCardTakesTheShortStageWhenTheWindowIsShort) {
  for (const auto& [height, stage] : QList<std::pair<int, int>>{{800, 320}, {480, 220}, {300, 220}}) {
    FakeLibrary host(QStringLiteral("light"));
    host.resize(1000, height);
    auto* modal = makeAppAnnounceModal(AppAnnounceKind::rename, &host);
    modal->resize(host.size());
    host.show();
    auto* card = qobject_cast<AnnounceCard*>(modal->card());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->stageHeight(), stage) << height;
  }
}

TEST_F(AnnounceModalTest, TheLargeDictationCardShowsThePillViewOfThePreviewState) {
  FakeLibrary host(QStringLiteral("light"));
  host.resize(1240, 838);
  auto* modal = makeDictationAnnounceModal(true, &host);
  modal->resize(host.size());
  host.show();
  const QList<DictationHUDView*> pills = modal->findChildren<DictationHUDView*>();
  ASSERT_EQ(pills.size(), 1);
  const DictationHUDState& preview = dictationAnnouncePreviewState();
  EXPECT_EQ(preview.displayedPhase, DictationHUDState::Phase::listening);
  EXPECT_FLOAT_EQ(preview.level, 0.6f);
  EXPECT_EQ(preview.levelAt, DictationHUDState::stillPicture());
  EXPECT_TRUE(preview.onScreen);
  // Drawn 2.6 times its own size, and still, so it runs no frames.
  EXPECT_EQ(pills.first()->width(), qRound(pills.first()->sizeHint().width() * 2.6));
  EXPECT_FALSE(pills.first()->isTicking());
}

TEST_F(AnnounceModalTest, EveryKindShowsItsTextsAndButtons) {
  struct Case {
    AppAnnounceKind kind;
    QStringList buttons;
  };
  const QList<Case> cases = {
      {AppAnnounceKind::rename, {"Got it", "Pick an icon"}},
      {AppAnnounceKind::productHuntWithRename, {"Not now", "Take a look"}},
      {AppAnnounceKind::productHunt, {"Not now", "Take a look"}},
      {AppAnnounceKind::whatsNewPanel, {"Skip", "Continue"}},
      {AppAnnounceKind::whatsNewPill, {"Done"}},
      {AppAnnounceKind::whatsNewMirror, {"Got it", "Try it"}},
      {AppAnnounceKind::whatsNewIPhone, {"Not now", "Connect iPhone", "Get it on the App Store"}},
      {AppAnnounceKind::whatsNewScreen, {"Not now", "Turn on"}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QWidget> card(makeAppAnnounceCard(c.kind, [] {}, [] {}, std::nullopt, nullptr));
    EXPECT_EQ(buttonTitles(card.get()), c.buttons) << appAnnounceLabel(c.kind).toStdString();
    auto* announce = qobject_cast<AnnounceCard*>(card.get());
    ASSERT_NE(announce, nullptr);
    const AppAnnounceTexts texts = AppAnnounce::texts(c.kind);
    EXPECT_EQ(announce->titleLabel()->text(), texts.title);
    if (c.kind != AppAnnounceKind::whatsNewPanel) {
      EXPECT_EQ(announce->messageLabel()->text(), texts.message);
    }
  }
  std::unique_ptr<QWidget> pill(makeAppAnnounceCard(AppAnnounceKind::whatsNewPill, [] {}, [] {}, std::nullopt, nullptr));
  EXPECT_NE(pill->findChild<WhatsNewPillStage*>(), nullptr);
}

TEST_F(AnnounceModalTest, TheMirrorMockKeepsItsProportions) {
  for (int height : {320, 220}) {
    WhatsNewMirrorStage stage;
    stage.resize(476, height);
    const QRectF mirror = stage.mirrorRect();
    EXPECT_NEAR(mirror.width() / mirror.height(), 300.0 / 372.0, 1e-9);
    EXPECT_NEAR(mirror.top() / mirror.height(), 20.0 / 372.0, 1e-9);
  }
  WhatsNewMirrorStage stage;
  stage.resize(476, 320);
  EXPECT_NEAR(stage.mirrorRect().width(), 240, 1e-9);
  EXPECT_NEAR(stage.mirrorRect().height(), 297.6, 1e-9);
  EXPECT_NEAR(stage.mirrorRect().top(), 16, 1e-9);
}

// Every card as the library shows it, in both appearances: open the
// pictures and look.
TEST_F(AnnounceModalTest, ScreenshotsOfEveryCard) {
  const QList<AppAnnounceKind> kinds = {AppAnnounceKind::rename,         AppAnnounceKind::productHuntWithRename,
                                        AppAnnounceKind::productHunt,    AppAnnounceKind::whatsNewPanel,
                                        AppAnnounceKind::whatsNewPill,   AppAnnounceKind::whatsNewMirror,
                                        AppAnnounceKind::whatsNewIPhone, AppAnnounceKind::whatsNewScreen};
  for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
    for (AppAnnounceKind kind : kinds) {
      FakeLibrary host(appearance);
      auto* modal = makeAppAnnounceModal(kind, &host);
      modal->resize(host.size());
      host.show();
      clock->advance(Milliseconds(1000));
      const QString path = announceScreenshot(&host, QStringLiteral("announce-%1-%2").arg(appAnnounceLabel(kind), appearance));
      EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
    }
    FakeLibrary host(appearance);
    auto* modal = makeDictationAnnounceModal(false, &host);
    modal->resize(host.size());
    host.show();
    clock->advance(Milliseconds(2000));
    announceScreenshot(&host, QStringLiteral("announce-dictation-%1").arg(appearance));
    FakeLibrary large(appearance);
    large.resize(1240, 838);
    auto* largeModal = makeDictationAnnounceModal(true, &large);
    largeModal->resize(large.size());
    large.show();
    clock->advance(Milliseconds(2000));
    announceScreenshot(&large, QStringLiteral("announce-dictation-large-%1").arg(appearance));
  }
}

}  // namespace

}  // namespace brevio::test
