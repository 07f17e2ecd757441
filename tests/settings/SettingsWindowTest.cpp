#include "settings/SettingsFixture.h"

#include "library/window/LibraryModalLayer.h"
#include "library/window/LibraryState.h"
#include "library/window/SettingsModal.h"
#include "platform/core/NotificationCenter.h"
#include "settings/FeedbackSheet.h"
#include "settings/GeneralPage.h"
#include "settings/SettingsNav.h"
#include "settings/SettingsSheet.h"
#include "settings/SettingsTabInfo.h"
#include "settings/SettingsView.h"
#include "ui/RoundIconButton.h"
#include "ui/SettingsFields.h"
#include "support/RenderedContrast.h"
#include "ui/Theme.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace brevio {
namespace {

using test::SettingsTest;

class SettingsWindow : public test::SettingsWindowTest {
 protected:
  SettingsTabBinding binding() {
    return {[this] { return state.settingsTab(); }, [this](SettingsTab tab) { state.setSettingsTab(tab); },
            [this](QObject* context, std::function<void()> changed) {
              QObject::connect(&state, &LibraryState::changed, context, [changed](LibraryState::Field field) {
                if (field == LibraryState::Field::settingsTab) changed();
              });
            }};
  }

};

TEST_F(SettingsWindow, TheLayerShowsTheModalWhileTheFlagIsSetAndTheScrimClosesIt) {
  auto* layer = new LibraryModalLayer(state, &host);
  host.show();
  EXPECT_FALSE(layer->isVisible());
  state.setSettingsTab(SettingsTab::Copilot);
  state.setShowingSettings(true);
  ASSERT_NE(layer->settingsModal(), nullptr);
  EXPECT_TRUE(layer->isVisible());
  EXPECT_EQ(layer->geometry(), host.rect());
  SettingsModal* modal = layer->settingsModal();
  EXPECT_EQ(modal->card()->size(), SettingsModal::kCardSize);
  EXPECT_NE(modal->pane()->findChild<QWidget*>(QStringLiteral("copilotPage")), nullptr);

  // A click beside the card closes the settings; the tab stays chosen.
  QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(state.showingSettings());
  EXPECT_EQ(layer->settingsModal(), nullptr);
  state.setShowingSettings(true);
  EXPECT_EQ(state.settingsTab(), SettingsTab::Copilot);
  // The close button does the same.
  layer->settingsModal()->closeButton()->click();
  EXPECT_FALSE(state.showingSettings());
}

TEST_F(SettingsWindow, ATabChangeBuildsANewPane) {
  auto* layer = new LibraryModalLayer(state, &host);
  host.show();
  state.setShowingSettings(true);
  SettingsModal* modal = layer->settingsModal();
  QPointer<QWidget> first = modal->pane();
  auto* nav = qobject_cast<SettingsNav*>(modal->nav());
  ASSERT_NE(nav, nullptr);
  nav->row(SettingsTab::Notes)->click();
  EXPECT_EQ(state.settingsTab(), SettingsTab::Notes);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  EXPECT_NE(modal->pane()->findChild<QWidget*>(QStringLiteral("notesPage")), nullptr);
  EXPECT_TRUE(nav->row(SettingsTab::Notes)->icon()->isSelected());
  EXPECT_FALSE(nav->row(SettingsTab::General)->icon()->isSelected());
}

TEST_F(SettingsWindow, ArrowsMoveThroughTheOfferedTabsAndStopAtTheEnds) {
  SettingsNav nav(binding());
  nav.show();
  const auto press = [&](Qt::Key key) { QTest::keyClick(&nav, key); };
  press(Qt::Key_Up);
  EXPECT_EQ(state.settingsTab(), SettingsTab::General);
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  // Dictation is not offered without its form, so Copilot is followed by Agents.
  EXPECT_EQ(state.settingsTab(), SettingsTab::Agents);
  for (int i = 0; i < 6; ++i) press(Qt::Key_Down);
  EXPECT_EQ(state.settingsTab(), SettingsTab::AppIcon);
  EXPECT_FALSE(nav.row(SettingsTab::Teams)->isVisibleTo(&nav));
}

TEST_F(SettingsWindow, TheSelectedGlyphPlaysOnlyWhenTheSelectionMovesToIt) {
  SettingsNav nav(binding());
  nav.show();
  SettingsNavIcon* general = nav.row(SettingsTab::General)->icon();
  SettingsNavIcon* notes = nav.row(SettingsTab::Notes)->icon();
  EXPECT_EQ(general->plays(), 0);
  EXPECT_EQ(general->shownGlyph(), AppIcon::gearFill);
  nav.row(SettingsTab::General)->click();
  EXPECT_EQ(general->plays(), 0);
  nav.row(SettingsTab::Notes)->click();
  EXPECT_EQ(notes->plays(), 1);
  EXPECT_EQ(general->plays(), 0);
  EXPECT_EQ(general->shownGlyph(), AppIcon::gear);
}

TEST_F(SettingsWindow, FeedbackOpenedOnATabCarriesItsSurface) {
  const std::vector<std::pair<SettingsTab, FeedbackSurface>> cases = {
      {SettingsTab::Dictation, FeedbackSurface::dictation}, {SettingsTab::Teams, FeedbackSurface::meetings},
      {SettingsTab::AppIcon, FeedbackSurface::general},     {SettingsTab::Notes, FeedbackSurface::meetings},
      {SettingsTab::Agents, FeedbackSurface::general},
  };
  for (const auto& [tab, surface] : cases) EXPECT_EQ(feedbackSurface(tab), surface);

  host.show();
  auto* nav = new SettingsNav(binding(), &host);
  state.setSettingsTab(SettingsTab::Copilot);
  nav->feedbackRow()->click();
  ASSERT_TRUE(nav->feedbackOpen());
  auto* sheet = qobject_cast<FeedbackSheet*>(nav->feedbackSheet()->content());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->form()->surface(), FeedbackSurface::meetings);
  nav->closeFeedback();
  EXPECT_FALSE(nav->feedbackOpen());
}

// The sheet lies on a window painted for the desktop, not on the settings
// card: its message field still takes the appearance's colours, as the
// card's own fields do.
TEST_F(SettingsWindow, TheFeedbackMessageFieldFollowsTheAppearance) {
  host.show();
  for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
    const bool dark = appearance == QLatin1String("dark");
    Theme::setAppearanceName(&host, appearance);
    auto* nav = new SettingsNav(binding(), &host);
    nav->feedbackRow()->click();
    ASSERT_TRUE(nav->feedbackOpen());
    auto* sheet = qobject_cast<FeedbackSheet*>(nav->feedbackSheet()->content());
    ASSERT_NE(sheet, nullptr);
    sheet->messageEditor()->setPlainText(QStringLiteral("The export stops halfway."));
    sheet->emailField()->lineEdit()->setText(QStringLiteral("ana@example.com"));
    QCoreApplication::processEvents();
    test::saveScreenshot(nav->feedbackSheet()->card(), QStringLiteral("feedback-sheet-") + appearance);

    const QImage field = sheet->messageEditor()->grab().toImage();
    const int ground = qGray(field.pixel(field.width() / 2, field.height() - 12));
    if (dark) EXPECT_LT(ground, 90) << "the message field stays light in the dark";
    else EXPECT_GT(ground, 200);
    const double ink = sheet->messageEditor()->palette().color(QPalette::Text).lightnessF();
    EXPECT_EQ(ink > 0.5, dark) << "the message is written in the wrong ink in " << appearance.toStdString();
    nav->closeFeedback();
    delete nav;
  }
}

TEST_F(SettingsWindow, APendingTabIsTakenOnceByTheHostOrTheViewItself) {
  pendingSettingsTab() = SettingsTab::Agents;
  SettingsView hosted(binding());
  hosted.show();
  EXPECT_EQ(state.settingsTab(), SettingsTab::Agents);
  EXPECT_FALSE(pendingSettingsTab().has_value());

  pendingSettingsTab() = SettingsTab::Notes;
  SettingsView own;
  own.show();
  EXPECT_EQ(own.currentTab(), SettingsTab::Notes);
  EXPECT_EQ(own.pane()->objectName(), QStringLiteral("notesPage"));
  EXPECT_EQ(state.settingsTab(), SettingsTab::Agents);

  SettingsView again(binding());
  again.show();
  EXPECT_EQ(state.settingsTab(), SettingsTab::Agents);
}

// The speech model's "Open Settings" opens General at its Speech section,
// not at the page's top.
TEST_F(SettingsWindow, APendingSectionIsScrolledToTheTopOnce) {
  pendingSettingsTab() = SettingsTab::General;
  pendingSettingsSection() = QString::fromLatin1(kSpeechSettingsSection);
  SettingsView view;
  view.resize(700, 500);
  view.show();
  auto* page = qobject_cast<QScrollArea*>(view.pane());
  ASSERT_TRUE(page);
  QWidget* speech = page->findChild<QWidget*>(QString::fromLatin1(kSpeechSettingsSection));
  ASSERT_TRUE(speech);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->verticalScrollBar()->value() > 0; }, 3000));
  const int top = speech->mapTo(page->viewport(), QPoint(0, 0)).y();
  EXPECT_GE(top, 0);
  EXPECT_LT(top, 40);
  EXPECT_FALSE(pendingSettingsSection().has_value());
}

TEST_F(SettingsWindow, TheBrainSetupOfferRaisesTheSheetOverTheSettings) {
  LibraryModalHooks& hooks = libraryModalHooks();
  const LibraryModalHooks savedHooks = hooks;
  int built = 0;
  std::function<void()> closeSheet;
  hooks.makeBrainSetup = [&](std::function<void()> onClose, QWidget* parent) -> QWidget* {
    ++built;
    closeSheet = std::move(onClose);
    return new QWidget(parent);
  };
  auto* layer = new LibraryModalLayer(state, &host);
  host.show();
  state.setShowingSettings(true);
  NotificationCenter::shared().post(QLatin1String(kOfferBrainSetupNotification));
  NotificationCenter::shared().post(QLatin1String(kOfferBrainSetupNotification));
  EXPECT_EQ(built, 1);
  ASSERT_NE(layer->brainSetup(), nullptr);
  const QList<QWidget*> order = layer->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  EXPECT_EQ(order.last(), layer->brainSetup());
  closeSheet();
  EXPECT_FALSE(state.showingBrainSetup());
  EXPECT_TRUE(state.showingSettings());
  hooks = savedHooks;
}

// Every pane scrolls, if it must, with the slim bar clear of the card's
// corners, and its texts keep 4.5:1 against the card, in light as in dark.
TEST_F(SettingsWindow, ScreenshotsOfEveryPaneInLightAndDark) {
  forEveryPane([](SettingsTab tab, const QString& appearance, QWidget* modal) {
    const QString name = QStringLiteral("settings-") + settingsTabTitle(tab).toLower().replace(' ', '-') +
                         QLatin1Char('-') + appearance;
    const QString path = test::saveScreenshot(modal, name);
    EXPECT_FALSE(QImage(path).isNull()) << name.toStdString();
    const QStringList stock = test::stockScrollBarsShown(modal);
    EXPECT_TRUE(stock.isEmpty()) << name.toStdString() << ": " << stock.join(u',').toStdString();
    const QStringList unreadable = test::unreadableTexts(*modal);
    EXPECT_TRUE(unreadable.isEmpty()) << name.toStdString() << ":\n" << unreadable.join(u'\n').toStdString();
    // Measured at all: no text reaches the greatest contrast there is.
    EXPECT_FALSE(test::unreadableTexts(*modal, 21.0).isEmpty()) << name.toStdString();
  });
}

}  // namespace
}  // namespace brevio
