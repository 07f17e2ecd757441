#include "panel/CopilotTab.h"
#include "panel/LiveNotesTab.h"
#include "panel/RecordingTabsView.h"

#include "platform/core/Clock.h"
#include "ui/EmptyState.h"
#include "ui/NotesMarkdownView.h"
#include "ui/TranscriptActions.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace brevio {
namespace {

void shoot(QWidget& widget, const QString& name) {
  QCoreApplication::processEvents();
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
  QDir().mkpath(folder);
  widget.setAttribute(Qt::WA_TranslucentBackground);
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(QColor(246, 246, 248));
  QPainter painter(&image);
  painter.drawPixmap(0, 0, widget.grab());
  painter.end();
  EXPECT_TRUE(image.save(folder + QStringLiteral("/tab-") + name + QStringLiteral(".png")));
}

TEST(LivePictureSize, KeepsWithin150HighAndTheListWidth) {
  struct Case {
    QSizeF picture;
    double listWidth;
    QSizeF drawn;
  };
  const QList<Case> cases{
      {{800, 400}, 400, {300, 150}},   // the height limit wins
      {{100, 50}, 400, {300, 150}},    // small pictures grow
      {{2000, 100}, 400, {346, 17.3}}, // the width limit wins
      {{800, 400}, 0, {300, 150}},     // unmeasured: 400 of width assumed
      {{4000, 100}, 0, {400, 10}},
      {{0, 100}, 400, {0, 0}},
  };
  for (const Case& c : cases) {
    const QSizeF drawn = livePictureSize(c.picture, c.listWidth);
    EXPECT_NEAR(drawn.width(), c.drawn.width(), 1e-9) << c.picture.width() << "x" << c.picture.height();
    EXPECT_NEAR(drawn.height(), c.drawn.height(), 1e-9);
  }
}

TEST(LiveNotesTab, ShowsTheHintUntilTheFirstNoteThenTimestampedRows) {
  ScopedVirtualClock clock;
  BrevioModel model;
  model.setMode(BrevioModel::Mode::Recording);
  model.setRecordingTab(1);
  RecordingTabsView tabs(model, false);
  tabs.resize(560, 300);
  tabs.show();
  QCoreApplication::processEvents();
  LiveNotesTab* notes = tabs.notes();
  ASSERT_NE(notes, nullptr);
  EXPECT_FALSE(notes->emptyState()->isHidden());
  EXPECT_TRUE(notes->list()->isHidden());
  shoot(tabs, QStringLiteral("notes-empty"));

  QTemporaryDir dir;
  QImage picture(800, 400, QImage::Format_ARGB32);
  picture.fill(QColor(70, 130, 180));
  const QString path = dir.filePath(QStringLiteral("shot.png"));
  ASSERT_TRUE(picture.save(path));
  LiveNote typed;
  typed.at = 75.4;
  typed.text = QStringLiteral("Send Anna the revised budget");
  LiveNote image;
  image.at = 3725;
  image.imagePath = path;
  LiveNote gone;
  gone.at = 3800;
  gone.imagePath = dir.filePath(QStringLiteral("missing.png"));
  gone.text = QStringLiteral("Whiteboard photo");
  model.setLiveNotes({typed, image, gone});
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(notes->emptyState()->isHidden());
  const auto rows = notes->shownRows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows.at(0), std::make_pair(QStringLiteral("1:15"), QStringLiteral("Send Anna the revised budget")));
  EXPECT_EQ(rows.at(1).first, QStringLiteral("1:02:05"));
  EXPECT_EQ(rows.at(1).second, QString());
  // A picture that went away falls back to the note's text.
  EXPECT_EQ(rows.at(2).second, QStringLiteral("Whiteboard photo"));
  // Sized against the measured list: 560 less 36 of padding.
  EXPECT_GT(tabs.noteListWidth(), 400);
  ASSERT_EQ(notes->shownPictureSizes().size(), 1);
  EXPECT_NEAR(notes->shownPictureSizes().at(0).height(), 150, 1e-9);
  shoot(tabs, QStringLiteral("notes"));
}

class CopilotTabTest : public testing::Test {
 public:
  CopilotTabTest() {
    model.setMode(BrevioModel::Mode::Recording);
    model.setRecordingTab(2);
    question.role = ChatMessage::Role::User;
    question.text = QStringLiteral("What did we decide about the launch date?");
    first.role = ChatMessage::Role::Assistant;
    first.text = QStringLiteral("You agreed to **move the launch to May 12**:\n\n- Anna owns the checklist\n- Ben books the venue");
    second.role = ChatMessage::Role::Assistant;
    second.text = QStringLiteral("Nothing else was decided.");
  }

  ScopedVirtualClock clock;
  BrevioModel model;
  ChatMessage question;
  ChatMessage first;
  ChatMessage second;
};

TEST_F(CopilotTabTest, EmptyThenThinkingThenAnswersWithCopyButtons) {
  RecordingTabsView tabs(model, false);
  tabs.resize(560, 320);
  tabs.show();
  QCoreApplication::processEvents();
  CopilotTab* chat = tabs.copilot();
  ASSERT_NE(chat, nullptr);
  EXPECT_FALSE(chat->emptyState()->isHidden());
  shoot(tabs, QStringLiteral("chat-empty"));

  ChatMessage pending;
  pending.role = ChatMessage::Role::Assistant;
  model.setChatting(true);
  model.setChatMessages({question, pending});
  QCoreApplication::processEvents();
  EXPECT_TRUE(chat->emptyState()->isHidden());
  EXPECT_EQ(chat->copyButtonOf(pending.id), nullptr);
  shoot(tabs, QStringLiteral("chat-thinking"));

  // Streaming: the last answer offers no copy yet, earlier ones do.
  ChatMessage followUp = question;
  followUp.id = QUuid::createUuid();
  followUp.text = QStringLiteral("Anything else?");
  model.setChatMessages({question, first, followUp, second});
  QCoreApplication::processEvents();
  EXPECT_NE(chat->copyButtonOf(first.id), nullptr);
  EXPECT_EQ(chat->copyButtonOf(second.id), nullptr);
  EXPECT_EQ(chat->copyButtonOf(question.id), nullptr);
  model.setChatting(false);
  QCoreApplication::processEvents();
  ASSERT_NE(chat->copyButtonOf(second.id), nullptr);

  // Hover moves straight from one answer to the next.
  chat->hoverRow(first.id, true);
  EXPECT_EQ(tabs.copilotState().hoveredAnswer, first.id);
  chat->hoverRow(second.id, true);
  chat->hoverRow(first.id, false);  // the late exit leaves the new row alone
  EXPECT_EQ(tabs.copilotState().hoveredAnswer, second.id);
  chat->hoverRow(question.id, true);  // questions ignore the pointer
  EXPECT_EQ(tabs.copilotState().hoveredAnswer, second.id);
  chat->hoverRow(second.id, false);
  EXPECT_FALSE(tabs.copilotState().hoveredAnswer.has_value());
  chat->hoverRow(first.id, true);
  shoot(tabs, QStringLiteral("chat"));
}

// Answers were shown as Qt's own Markdown: raw HTML from the model was
// rendered and pictures were loaded from disk. They go through the notes
// renderer now, and a link goes to the application's opener, which asks.
TEST_F(CopilotTabTest, AnswersAreRenderedAsNotesWithoutMarkupOrPictures) {
  RecordingTabsView tabs(model, false);
  tabs.resize(560, 320);
  tabs.show();
  QCoreApplication::processEvents();
  ChatMessage risky;
  risky.role = ChatMessage::Role::Assistant;
  risky.text = QStringLiteral(
      "See **this** <b onmouseover=x>raw</b> ![chart](/etc/hostname.png) [site](https://example.com)\n\n- one point");
  model.setChatMessages({question, risky});
  QCoreApplication::processEvents();
  QWidget* row = tabs.copilot()->rowOf(risky.id);
  ASSERT_TRUE(row);
  auto* rendered = row->findChild<NotesMarkdownView*>();
  ASSERT_TRUE(rendered);
  EXPECT_EQ(rendered->blocks().size(), 2);
  QString html;
  for (QLabel* label : rendered->findChildren<QLabel*>()) html += label->text();
  EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;b onmouseover=x&gt;"))) << html.toStdString();
  QStringList opened;
  NotesMarkdownView::setLinkOpener([&](const QString& href, QWidget*) { opened << href; });
  for (QLabel* label : rendered->findChildren<QLabel*>()) {
    EXPECT_FALSE(label->openExternalLinks());
    if (label->text().contains(QStringLiteral("example.com")))
      Q_EMIT label->linkActivated(QStringLiteral("https://example.com"));
  }
  NotesMarkdownView::setLinkOpener({});
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.com")});
  shoot(tabs, QStringLiteral("chat-rendered-answer"));
}

TEST_F(CopilotTabTest, AnEmptyFinishedAnswerHasNoCopyButton) {
  RecordingTabsView tabs(model, false);
  tabs.show();
  ChatMessage empty;
  empty.role = ChatMessage::Role::Assistant;
  model.setChatMessages({question, empty});
  QCoreApplication::processEvents();
  EXPECT_EQ(tabs.copilot()->copyButtonOf(empty.id), nullptr);
}

TEST_F(CopilotTabTest, StreamingFollowsTheEndUntilTheUserScrollsAway) {
  RecordingTabsView tabs(model, false);
  tabs.resize(560, 240);
  tabs.show();
  QList<ChatMessage> messages;
  for (int i = 0; i < 6; ++i) {
    messages.append(question);
    messages.last().id = QUuid::createUuid();
    messages.append(first);
    messages.last().id = QUuid::createUuid();
  }
  model.setChatting(true);
  model.setChatMessages(messages);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  QScrollBar* bar = tabs.copilot()->list()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 200);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(tabs.copilotState().followsBottom);

  bar->setValue(0);  // scrolled far up
  EXPECT_FALSE(tabs.copilotState().followsBottom);
  model.editChatMessages([](QList<ChatMessage>& m) { m.last().text += QStringLiteral(" More text."); });
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), 0);

  // A new message brings the end back and follows again.
  messages = model.chatMessages();
  messages.append(question);
  messages.last().id = QUuid::createUuid();
  model.setChatMessages(messages);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(tabs.copilotState().followsBottom);
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace brevio
