#include "panel/CommandBox.h"
#include "panel/ExpandedPanel.h"
#include "panel/MeetingControls.h"
#include "panel/PanelContent.h"
#include "panel/PanelHeader.h"
#include "panel/RecordingBody.h"
#include "panel/RecordingTabsView.h"

#include "platform/core/Clock.h"
#include "platform/core/FeatureSwitch.h"
#include "ui/ErrorBanner.h"
#include "ui/RoundIconButton.h"
#include "ui/TranscriptActions.h"
#include "ui/UiEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

// Saves what the panel shows over the floating card's light backdrop (or the
// notch's black), for looking at.
void shoot(QWidget& widget, const QString& name, QColor backdrop = QColor(246, 246, 248)) {
  QCoreApplication::processEvents();
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
  QDir().mkpath(folder);
  widget.setAttribute(Qt::WA_TranslucentBackground);
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(backdrop);
  QPainter painter(&image);
  painter.drawPixmap(0, 0, widget.grab());
  painter.end();
  EXPECT_TRUE(image.save(folder + QStringLiteral("/panel-") + name + QStringLiteral(".png")));
}

// The open panel as the floating card hosts it, on a stepped clock.
class PanelContentTest : public testing::Test {
 public:
  PanelContentTest() {
    model.setOnClose([this](std::optional<QString> reason) { closes.append(reason.value_or(QString())); });
    model.setOnToggleRecording([this] { ++toggles; });
    model.setOnTogglePause([this] { model.setPaused(!model.isPaused()); });
    model.setOnDiscardRecording([this] { ++discards; });
    model.setOnAddNote([this](QString text) { notes.append(text); });
    model.setOnChat([this](QString text) { questions.append(text); });
  }
  ~PanelContentTest() override { setPanelLibraryLinks({}); }

  void startRecording() {
    model.setMode(BrevioModel::Mode::Recording);
    model.setRecordingStart(clock->now());
  }
  std::unique_ptr<PanelContent> makePanel(PanelTheme theme = PanelTheme::glass, std::optional<bool> inset = true) {
    auto panel = std::make_unique<PanelContent>(model, theme, false, inset);
    panel->resize(560 + 2 * int(panel->reach()), 360 + int(panel->reach()));
    panel->show();
    QCoreApplication::processEvents();
    return panel;
  }

  ScopedVirtualClock clock;
  BrevioModel model;
  QStringList closes;
  int toggles = 0;
  int discards = 0;
  QStringList notes;
  QStringList questions;
};

TEST_F(PanelContentTest, IdleHeaderOpensTheLibraryAndStartsARecording) {
  int libraries = 0;
  setPanelLibraryLinks({[&] { ++libraries; }, {}, {}});
  auto panel = makePanel();
  panel->resize(574, panel->sizeHint().height());
  PanelHeader* header = panel->header();
  ASSERT_FALSE(header->isRecordingForm());
  EXPECT_EQ(panel->recordingBody(), nullptr);
  EXPECT_EQ(header->openWindowButton()->accessibleName(), QStringLiteral("Open the Tavlin window"));
  EXPECT_EQ(header->startButton()->accessibleName(), QStringLiteral("Start recording"));
  shoot(*panel, QStringLiteral("idle"));

  QTest::mouseClick(header->openWindowButton(), Qt::LeftButton);
  EXPECT_EQ(libraries, 1);
  EXPECT_EQ(closes, QStringList{QStringLiteral("library")});
  QTest::mouseClick(header->startButton(), Qt::LeftButton);
  EXPECT_EQ(toggles, 1);
  // Without an installed action the press does nothing.
  model.setOnToggleRecording({});
  QTest::mouseClick(header->startButton(), Qt::LeftButton);
  EXPECT_EQ(toggles, 1);
}

TEST_F(PanelContentTest, RecordingHeaderShowsTimePauseAndStop) {
  auto panel = makePanel();
  startRecording();
  QCoreApplication::processEvents();
  PanelHeader* header = panel->header();
  ASSERT_TRUE(header->isRecordingForm());
  ASSERT_NE(panel->recordingBody(), nullptr);
  ASSERT_NE(panel->commandBox(), nullptr);

  clock->advance(61s);
  EXPECT_EQ(header->timeLabel()->text(), QStringLiteral("1:01"));
  EXPECT_EQ(header->timeLabel()->accessibleName(), QStringLiteral("Recording duration"));
  EXPECT_EQ(header->pauseButton()->text(), QStringLiteral("Pause"));
  EXPECT_EQ(header->stopButton()->accessibleName(), QStringLiteral("Stop recording"));
  EXPECT_FALSE(header->scope()->isHidden());
  model.setTranscriptConfirmed(QStringLiteral("Let's start with the budget. Anna, you first."));
  model.setTranscriptVolatile(QStringLiteral("Thanks, so the"));
  shoot(*panel, QStringLiteral("recording"));

  // A pause toggled elsewhere turns the label at once and freezes the time.
  model.setPaused(true);
  model.setPausedSince(clock->now());
  QCoreApplication::processEvents();
  EXPECT_EQ(header->pauseButton()->text(), QStringLiteral("Resume"));
  EXPECT_FALSE(header->pausedLabel()->isHidden());
  EXPECT_TRUE(header->scope()->isHidden());
  clock->advance(30s);
  EXPECT_EQ(header->timeLabel()->text(), QStringLiteral("1:01"));
  EXPECT_EQ(header->timeLabel()->accessibleName(), QStringLiteral("Paused"));
  shoot(*panel, QStringLiteral("paused"));

  QTest::mouseClick(header->pauseButton(), Qt::LeftButton);
  EXPECT_FALSE(model.isPaused());
  QTest::mouseClick(header->stopButton(), Qt::LeftButton);
  EXPECT_EQ(toggles, 1);
  // The end of the recording brings back the idle face.
  model.setMode(BrevioModel::Mode::Idle);
  QCoreApplication::processEvents();
  EXPECT_FALSE(header->isRecordingForm());
  EXPECT_EQ(panel->recordingBody(), nullptr);
}

TEST_F(PanelContentTest, ToolButtonsFollowNotchPinAndScreenContext) {
  startRecording();
  auto panel = makePanel();
  PanelHeader* header = panel->header();
  struct Case {
    bool notch;
    bool pinned;
    std::optional<ScreenContextLive> screen;
    bool placementShown;
    QString pinLabel;
    bool screenshotsShown;
    QString screenshotsLabel;
  };
  const QList<Case> cases{
      {false, false, std::nullopt, false, QStringLiteral("Keep Tavlin open"), false, {}},
      {true, true, ScreenContextLive{ScreenContextState::Running, false}, true, QStringLiteral("Unpin panel"), true,
       QStringLiteral("Pause screenshots")},
      {true, false, ScreenContextLive{ScreenContextState::NoAccess, false}, true, QStringLiteral("Keep Tavlin open"),
       false, {}},
      {false, false, ScreenContextLive{ScreenContextState::SourceNotFound, true}, false,
       QStringLiteral("Keep Tavlin open"), true, QStringLiteral("Resume screenshots")},
  };
  for (const Case& c : cases) {
    model.setNotchAvailable(c.notch);
    model.setPinned(c.pinned);
    model.setScreenContext(c.screen);
    QCoreApplication::processEvents();
    EXPECT_EQ(!header->placementButton()->isHidden(), c.placementShown);
    EXPECT_EQ(header->pinButton()->accessibleName(), c.pinLabel);
    EXPECT_EQ(!header->screenshotsButton()->isHidden(), c.screenshotsShown);
    if (c.screenshotsShown) {
      EXPECT_EQ(header->screenshotsButton()->accessibleName(), c.screenshotsLabel);
    }
  }
  model.setPanelTheme(PanelTheme::glass);
  model.setNotchAvailable(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(header->placementButton()->accessibleName(), QStringLiteral("Move back into the notch"));
  setFeatureSwitchEntry(featureSwitchKey(FeatureSwitch::PanelPlacement), false);
  model.setPinned(!model.pinned());
  QCoreApplication::processEvents();
  EXPECT_TRUE(header->placementButton()->isHidden());
  clearFeatureSwitchEntries();

  // The agent chip shows only while an agent reads; the nudge changes its words.
  model.setAgentFollowNudge(true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(header->agentChip()->isHidden());
  model.setAgentReadingLive(true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(header->agentChip()->isHidden());
  EXPECT_EQ(header->agentChipLabel()->text(), QStringLiteral("Agents \u00B7 try \"follow the meeting\""));
  EXPECT_EQ(header->agentChip()->accessibleName(),
            QStringLiteral("An agent is reading this meeting. Say 'follow the meeting' in Claude Code or Codex to "
                           "have it stay on it."));
  model.setAgentFollowNudge(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(header->agentChipLabel()->text(), QStringLiteral("Agents"));
  shoot(*panel, QStringLiteral("tools-agent"));
}

TEST_F(PanelContentTest, DiscardShrinksIntoTheTrashOnceAndComesBack) {
  startRecording();
  auto panel = makePanel();
  DiscardControl* trash = panel->header()->discardControl();
  ASSERT_NE(trash, nullptr);
  QCoreApplication::processEvents();
  // The shrink aims at the trash button's centre.
  const QPointF centre = QRectF(trash->mapTo(panel->column(), QPoint()), QSizeF(trash->size())).center();
  EXPECT_NEAR(panel->binPoint().x(), centre.x() / panel->column()->width(), 1e-6);
  EXPECT_NEAR(panel->binPoint().y(), centre.y() / panel->column()->height(), 1e-6);
  EXPECT_GT(model.binAnchor().width, 0);

  QTest::mouseClick(trash->deleteAction()->button(), Qt::LeftButton);
  QTest::mouseClick(trash->deleteAction()->button(), Qt::LeftButton);
  EXPECT_EQ(discards, 1);
  EXPECT_TRUE(panel->isBinning());
  clock->advance(100ms);
  EXPECT_DOUBLE_EQ(panel->presentedScale(), 1);  // the shrink waits a moment
  clock->advance(150ms);
  shoot(*panel, QStringLiteral("binning"));
  clock->advance(200ms);
  EXPECT_NEAR(panel->presentedScale(), 0.04, 1e-9);
  EXPECT_NEAR(panel->presentedOpacity(), 0, 1e-9);

  // Undone: the column comes back; a second discard works again.
  model.setDiscardPending(true);
  EXPECT_TRUE(panel->isBinning());
  model.setDiscardPending(false);
  EXPECT_FALSE(panel->isBinning());
  EXPECT_DOUBLE_EQ(panel->presentedScale(), 1);

  // Without the action installed the column still shrinks, until the mode changes.
  model.setOnDiscardRecording({});
  QTest::mouseClick(trash->deleteAction()->button(), Qt::LeftButton);
  EXPECT_TRUE(panel->isBinning());
  model.setMode(BrevioModel::Mode::Idle);
  EXPECT_FALSE(panel->isBinning());
}

TEST_F(PanelContentTest, ReducedMotionOnlyFadesTheColumn) {
  startRecording();
  auto panel = makePanel();
  UiEnvironment::setReduceMotion(panel.get(), true);
  panel->header()->discardControl()->discard();
  clock->advance(500ms);
  EXPECT_DOUBLE_EQ(panel->presentedScale(), 1);
  EXPECT_NEAR(panel->presentedOpacity(), 0, 1e-9);
}

TEST_F(PanelContentTest, EscapeAsksToCloseAndCtrlCommaOpensSettings) {
  int settings = 0;
  setPanelLibraryLinks({{}, [&] { ++settings; }, {}});
  startRecording();
  auto panel = makePanel();
  panel->activateWindow();
  panel->commandBox()->field()->setFocus();
  QTest::keyClick(panel->commandBox()->field(), Qt::Key_Escape);
  EXPECT_EQ(closes, QStringList{QStringLiteral("esc")});
  model.setOnClose({});
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(panel.get(), &escape);
  EXPECT_TRUE(escape.isAccepted());  // consumed even with nothing to call
  panel->openSettings();
  EXPECT_EQ(settings, 1);
}

TEST_F(PanelContentTest, ABannerSitsUnderTheDividerAndDismissesIntoTheModel) {
  startRecording();
  auto panel = makePanel();
  int acted = 0;
  model.setBanner(BrevioModel::Banner{QStringLiteral("Couldn't save the pasted image. Check free disk space, then try again."),
                                      BrevioModel::Banner::Kind::Problem, QStringLiteral("Retry"), [&] { ++acted; }});
  QCoreApplication::processEvents();
  ASSERT_NE(panel->banner(), nullptr);
  EXPECT_LT(panel->banner()->geometry().bottom(), panel->recordingBody()->geometry().top() + 1);
  EXPECT_GT(panel->banner()->geometry().top(), panel->header()->geometry().bottom());
  shoot(*panel, QStringLiteral("banner"));
  QTest::mouseClick(panel->banner()->actionButton(), Qt::LeftButton);
  EXPECT_EQ(acted, 1);
  QTest::mouseClick(panel->banner()->dismissButton(), Qt::LeftButton);
  EXPECT_FALSE(model.banner().has_value());
  EXPECT_EQ(panel->banner(), nullptr);
}

TEST_F(PanelContentTest, TheNotchThemeIsDarkOnBlack) {
  startRecording();
  auto panel = makePanel(PanelTheme::notch, std::nullopt);
  EXPECT_TRUE(panel->isInset());  // inset by default at the notch
  EXPECT_TRUE(Theme::isDark(panel.get()));
  const QImage image = panel->grab().toImage();
  EXPECT_EQ(image.pixelColor(3, image.height() / 2), QColor(Qt::black));
  shoot(*panel, QStringLiteral("notch"), Qt::black);
  auto card = std::make_unique<PanelContent>(model, PanelTheme::glass, false);
  EXPECT_FALSE(card->isInset());
  EXPECT_DOUBLE_EQ(card->reach(), 0);
}

// The command box, typed into as a user does.
TEST_F(PanelContentTest, CommandBoxAddsNotesAndAsksQuestionsFromTheKeyboard) {
  startRecording();
  auto panel = makePanel();
  CommandBox* box = panel->commandBox();
  QLineEdit* field = box->field();
  field->setFocus();

  // Ask mode on the transcript: the question goes out and the chat opens.
  EXPECT_EQ(box->placeholder()->text(), QStringLiteral("Ask about this meeting\u2026"));
  EXPECT_FALSE(box->sparkle()->isHidden());
  EXPECT_TRUE(box->imageButton()->isHidden());
  EXPECT_TRUE(box->returnSymbol()->isHidden());
  QTest::keyClicks(field, QStringLiteral("What did Anna decide?"));
  EXPECT_EQ(model.draftQuery(), QStringLiteral("What did Anna decide?"));
  EXPECT_FALSE(box->returnSymbol()->isHidden());
  EXPECT_TRUE(box->placeholder()->isHidden());
  shoot(*panel, QStringLiteral("command-typing"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(questions, QStringList{QStringLiteral("What did Anna decide?")});
  EXPECT_EQ(model.draftQuery(), QString());
  EXPECT_EQ(field->text(), QString());
  EXPECT_EQ(model.recordingTab(), 2);

  // Notes mode keeps its own draft across tab switches.
  model.setRecordingTab(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(box->placeholder()->text(), QStringLiteral("Add a note\u2026"));
  EXPECT_FALSE(box->imageButton()->isHidden());
  QTest::keyClicks(field, QStringLiteral("Send the deck"));
  model.setRecordingTab(2);
  QTest::keyClicks(field, QStringLiteral("And the dates?"));
  EXPECT_EQ(field->text(), QStringLiteral("And the dates?"));
  model.setRecordingTab(1);
  EXPECT_EQ(field->text(), QStringLiteral("Send the deck"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(notes, QStringList{QStringLiteral("Send the deck")});
  EXPECT_EQ(model.draftNote(), QString());
  EXPECT_EQ(model.recordingTab(), 1);
  EXPECT_EQ(model.draftQuery(), QStringLiteral("And the dates?"));

  // Return on an empty note adds nothing of its own: the handler sees "".
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(notes, (QStringList{QStringLiteral("Send the deck"), QString()}));
  // Emptying the field hides the return symbol again.
  QTest::keyClicks(field, QStringLiteral("x"));
  EXPECT_FALSE(box->returnSymbol()->isHidden());
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_TRUE(box->returnSymbol()->isHidden());

  // An empty question from the transcript still opens the chat.
  model.setRecordingTab(0);
  model.setDraftQuery({});
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(model.recordingTab(), 2);
  EXPECT_EQ(questions.last(), QString());
}

TEST_F(PanelContentTest, TheInsetBoxReachesIntoTheMargin) {
  startRecording();
  auto inset = makePanel(PanelTheme::glass, true);
  const QRect body = inset->recordingBody()->geometry();
  const QRectF box = inset->commandBox()->boxRect().translated(
      inset->commandBox()->mapTo(inset.get(), QPoint()));
  // The tabs keep 7 points clear on each side; the box uses them.
  EXPECT_DOUBLE_EQ(box.left(), 0);
  EXPECT_DOUBLE_EQ(box.right(), inset->width());
  EXPECT_DOUBLE_EQ(box.bottom(), body.bottom() + 1);
  auto card = std::make_unique<PanelContent>(model, PanelTheme::glass, false, false);
  card->resize(560, 360);
  card->show();
  QCoreApplication::processEvents();
  const QRectF padded = card->commandBox()->boxRect().translated(card->commandBox()->mapTo(card.get(), QPoint()));
  EXPECT_DOUBLE_EQ(padded.left(), 8);
  EXPECT_DOUBLE_EQ(card->width() - padded.right(), 8);
  EXPECT_DOUBLE_EQ(card->height() - padded.bottom(), 8);
}

TEST_F(PanelContentTest, TheExpandedPanelHostsTheContent) {
  ExpandedPanel panel(model, PanelTheme::glass, false);
  auto* content = qobject_cast<PanelContent*>(panel.content());
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(content->isInset());
  startRecording();
  EXPECT_EQ(panel.sizeHint(), QSize(560, 360));
  panel.resize(panel.sizeHint());
  panel.show();
  QCoreApplication::processEvents();
  ASSERT_NE(content->commandBox(), nullptr);
  EXPECT_EQ(content->geometry(), panel.rect());
}

}  // namespace
}  // namespace brevio
