#include "panel/LiveTranscriptTab.h"
#include "panel/LiveTurnRowView.h"

#include "platform/core/Clock.h"
#include "platform/core/FeatureSwitch.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

void shoot(QWidget& widget, const QString& name) {
  QCoreApplication::processEvents();
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
  QDir().mkpath(folder);
  // Drawn over a light card, as the panel's backdrop lies behind it.
  widget.setAttribute(Qt::WA_TranslucentBackground);
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(QColor(246, 246, 248));
  QPainter painter(&image);
  painter.drawPixmap(0, 0, widget.grab());
  painter.end();
  EXPECT_TRUE(image.save(folder + QStringLiteral("/transcript-") + name + QStringLiteral(".png")));
}

LiveSpeakerLine line(const QString& speaker, const QString& text, double start, bool unsure = false) {
  return LiveSpeakerLine{speaker.isEmpty() ? std::nullopt : std::optional<QString>(speaker), text, std::nullopt,
                         unsure, start};
}

TEST(TranscriptParagraphs, GroupsThreeSentencesAParagraph) {
  struct Case {
    const char* in;
    const char* out;
  };
  const QList<Case> cases{
      {"One. Two? Three! Four\u2026 five", "One. Two? Three!\n\nFour\u2026 five"},
      {"a.  b", "a. b"},
      {"Wait...no", "Wait...no"},
      {"1. 2. 3. 4. 5. 6. 7.", "1. 2. 3.\n\n4. 5. 6.\n\n7."},
      {"no sentence end here", "no sentence end here"},
      {"Done. ", "Done."},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(transcriptParagraphs(QString::fromUtf8(c.in)).toStdString(), std::string(c.out)) << c.in;
}

TEST(LiveTurnRows, NumberEachListFromZeroWithTheLinesStart) {
  const QList<LiveTurnRow> rows = liveTurnRows({line(QStringLiteral("You"), QStringLiteral("Hi"), 1.5),
                                                LiveSpeakerLine{std::nullopt, QStringLiteral("Seed"), std::nullopt,
                                                                false, std::nullopt}});
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows.at(0).id, (LiveTurnRow::ID{0, 1.5}));
  EXPECT_EQ(rows.at(1).id, (LiveTurnRow::ID{1, std::nullopt}));
  EXPECT_NE(rows.at(0).id, (LiveTurnRow::ID{0, std::nullopt}));
  EXPECT_TRUE(liveTurnRows({}).isEmpty());
}

TEST(LiveTranscriptTab, ChoosesItsStateFromStatusAndText) {
  ScopedVirtualClock clock;
  BrevioModel model;
  LiveTranscriptTab tab(model, false);
  tab.resize(420, 300);
  tab.show();
  EXPECT_EQ(tab.shownContent(), LiveTranscriptTab::Content::waiting);
  EXPECT_EQ(tab.shownTexts(), QStringList{QStringLiteral("Listening…")});
  shoot(tab, QStringLiteral("listening"));

  model.setTranscriptionStatus(TranscriptionStatus::Seeding);
  EXPECT_EQ(tab.shownTexts(),
            QStringList{QStringLiteral("Catching up on what was said before you pressed record…")});
  shoot(tab, QStringLiteral("seeding"));

  model.setTranscriptionStatus(TranscriptionStatus::Loading);
  model.setTranscriptConfirmed(QStringLiteral("Text that loading still hides."));
  EXPECT_EQ(tab.shownContent(), LiveTranscriptTab::Content::preparing);
  shoot(tab, QStringLiteral("preparing"));

  model.setTranscriptionStatus(TranscriptionStatus::Error);
  EXPECT_EQ(tab.shownContent(), LiveTranscriptTab::Content::error);
  EXPECT_TRUE(tab.shownTexts().contains(QStringLiteral("Live transcription unavailable")));
  EXPECT_TRUE(tab.shownTexts().last().startsWith(QStringLiteral("The speech model failed to load.")));
  model.setTranscriptionError(QStringLiteral("The microphone stream ended."));
  EXPECT_EQ(tab.shownTexts().last(), QStringLiteral("The microphone stream ended."));
  shoot(tab, QStringLiteral("error"));

  model.setTranscriptionStatus(TranscriptionStatus::Ready);
  model.setTranscriptConfirmed(QStringLiteral("We ship on Friday. Anna owns the notes. Any questions? None."));
  model.setTranscriptVolatile(QStringLiteral("then we"));
  EXPECT_EQ(tab.shownContent(), LiveTranscriptTab::Content::plainText);
  EXPECT_EQ(tab.shownTexts().first(),
            QStringLiteral("We ship on Friday. Anna owns the notes. Any questions?\n\nNone. then we"));
  shoot(tab, QStringLiteral("plain"));

  // Lines but no text: still waiting.
  model.setTranscriptConfirmed({});
  model.setTranscriptVolatile({});
  model.setTranscriptLiveLines({line(QStringLiteral("You"), QStringLiteral("Hello"), 0)});
  EXPECT_EQ(tab.shownContent(), LiveTranscriptTab::Content::waiting);
}

TEST(LiveTranscriptTab, SpeakerTurnsMarkProvisionalAndUnsureLines) {
  ScopedVirtualClock clock;
  BrevioModel model;
  LiveTranscriptTab tab(model, false);
  tab.resize(420, 320);
  tab.show();
  model.setTranscriptConfirmed(QStringLiteral("x"));
  model.setTranscriptLiveLines({line(QStringLiteral("You"), QStringLiteral("Shall we start with the budget?"), 1),
                                line(QStringLiteral("Speaker 1"), QStringLiteral("Yes, the numbers are in."), 4),
                                line(QString(), QStringLiteral("I think so."), 8, true)});
  model.setTranscriptLiveVolatile({line(QStringLiteral("Speaker 1"), QStringLiteral("and the second"), 11)});
  EXPECT_EQ(tab.shownContent(), LiveTranscriptTab::Content::speakers);
  EXPECT_EQ(tab.shownTexts(),
            (QStringList{QStringLiteral("You"), QStringLiteral("Shall we start with the budget?"),
                         QStringLiteral("Speaker 1"), QStringLiteral("Yes, the numbers are in."),
                         QStringLiteral("I think so."), QStringLiteral("Speaker 1"), QStringLiteral("and the second")}));
  shoot(tab, QStringLiteral("speakers"));

  setFeatureSwitchEntry(featureSwitchKey(FeatureSwitch::LiveSpeakers), false);
  model.setTranscriptVolatile(QStringLiteral("y"));
  EXPECT_EQ(tab.shownContent(), LiveTranscriptTab::Content::plainText);
  clearFeatureSwitchEntries();
}

TEST(LiveTranscriptTab, FollowsItsEndUntilTheUserScrollsAway) {
  ScopedVirtualClock clock;
  BrevioModel model;
  LiveTranscriptTab tab(model, false);
  tab.resize(360, 160);
  tab.show();
  QString text;
  for (int i = 0; i < 40; ++i) text += QStringLiteral("Sentence number %1 of the meeting. ").arg(i);
  model.setTranscriptConfirmed(text);
  QCoreApplication::processEvents();
  QScrollBar* bar = tab.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 200);
  EXPECT_LT(bar->value(), bar->maximum()) << "new words glide to the end, they do not jump";
  clock->advance(300ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(tab.followsBottom());

  bar->setValue(bar->maximum() - 120);  // the user scrolls up
  EXPECT_FALSE(tab.followsBottom());
  const int held = bar->value();
  model.setTranscriptConfirmed(text + QStringLiteral("More words arrive."));
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), held);

  bar->setValue(bar->maximum() - 20);  // back to within 40 points
  EXPECT_TRUE(tab.followsBottom());
  model.setTranscriptConfirmed(text + QStringLiteral("More words arrive. And more."));
  QCoreApplication::processEvents();
  clock->advance(300ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(LiveTranscriptTab, RowsKeepTheirPlaceAndOnlyWhatChangedFades) {
  ScopedVirtualClock clock;
  BrevioModel model;
  LiveTranscriptTab tab(model, false);
  tab.resize(420, 320);
  tab.show();
  model.setTranscriptConfirmed(QStringLiteral("x"));
  model.setTranscriptLiveLines({line(QStringLiteral("You"), QStringLiteral("Shall we start?"), 1),
                                line(QString(), QStringLiteral("Yes"), 4)});
  const QList<LiveTurnRowView*> opened = tab.turnRows();
  ASSERT_EQ(opened.size(), 2);
  EXPECT_DOUBLE_EQ(opened[1]->rowOpacity(), 1) << "the rows the view opens with do not fade";

  // The second line grows and gets its speaker; a third line arrives.
  model.setTranscriptLiveLines({line(QStringLiteral("You"), QStringLiteral("Shall we start?"), 1),
                                line(QStringLiteral("Speaker 1"), QStringLiteral("Yes, the numbers are in."), 4),
                                line(QStringLiteral("You"), QStringLiteral("Good."), 9)});
  model.setTranscriptLiveVolatile({line(QStringLiteral("Speaker 1"), QStringLiteral("and the"), 11)});
  const QList<LiveTurnRowView*> grown = tab.turnRows();
  ASSERT_EQ(grown.size(), 4);
  EXPECT_EQ(grown[0], opened[0]);
  EXPECT_EQ(grown[1], opened[1]) << "a line that kept its place and start keeps its row";
  EXPECT_EQ(grown[1]->text(), QStringLiteral("Yes, the numbers are in."));
  EXPECT_DOUBLE_EQ(grown[1]->rowOpacity(), 1);
  EXPECT_LT(grown[1]->labelOpacity(), 1) << "the arriving name fades in";
  EXPECT_LT(grown[2]->rowOpacity(), 0.5) << "the new row fades in";
  EXPECT_DOUBLE_EQ(grown[3]->rowOpacity(), 1) << "provisional words show at once";
  clock->advance(100ms);
  QCoreApplication::processEvents();
  EXPECT_GT(grown[2]->rowOpacity(), 0);
  EXPECT_LT(grown[2]->rowOpacity(), 1);
  shoot(tab, QStringLiteral("speakers-fading"));
  clock->advance(150ms);
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(grown[2]->rowOpacity(), 1);
  EXPECT_DOUBLE_EQ(grown[1]->labelOpacity(), 1);
  EXPECT_EQ(tab.shownTexts(),
            (QStringList{QStringLiteral("You"), QStringLiteral("Shall we start?"), QStringLiteral("Speaker 1"),
                         QStringLiteral("Yes, the numbers are in."), QStringLiteral("You"), QStringLiteral("Good."),
                         QStringLiteral("Speaker 1"), QStringLiteral("and the")}));

  // A line that now starts elsewhere is another line: its row is new.
  model.setTranscriptLiveLines({line(QStringLiteral("You"), QStringLiteral("Shall we start now?"), 2)});
  model.setTranscriptLiveVolatile({});
  ASSERT_EQ(tab.turnRows().size(), 1);
  EXPECT_NE(tab.turnRows()[0], opened[0]);
}

}  // namespace
}  // namespace brevio
