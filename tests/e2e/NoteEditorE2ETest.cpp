// A note worked on in the library: opened from the tray, edited in the notes
// editor with synthetic typing (a typed Markdown shortcut among it), which
// lands in the note file and in the vault's git; then the transcript tab with
// its player over a real recording. A second note: a block changed from the
// right-click menu, a web link that opens only after its confirmation, and an
// attached picture drawn from its preview and shown in the preview window.
// A third: the screen frames a recording kept, listed on the Screen tab and
// opened large, then handed to the desktop's picture viewer.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/TextOnScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

QString readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

TEST(E2ENoteEditor, TypedEditsLandInTheNoteFileAndInGit) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();

  // A real recording for the transcript player: three seconds of tone.
  const QString audio = world.home() + QStringLiteral("/launch.m4a");
  ASSERT_EQ(world.run(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                                 "-ac", "1", "-c:a", "aac", audio}),
            0);

  const QString note = world.vault() + QStringLiteral("/meetings/2026/03/2026-03-02-0900-launch.md");
  QDir().mkpath(QFileInfo(note).absolutePath());
  {
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("---\ntitle: \"Launch sync\"\ndate: %1\nsummary: \"Dates and owners.\"\n"
                              "audio: %2\ntags: [\"product\"]\n---\n\n# Launch sync\n\n## Action items\n\n"
                              "- Ship the icons on Friday.\n\n## Transcript\n\n[0:00] You: Let's pick the date.\n"
                              "[0:02] Speaker 1: Friday works.\n")
                   .arg(QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate), audio)
                   .toUtf8());
  }
  ASSERT_TRUE(world.commitVaultAsIs());

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const QRect sidebar = librarySidebar(*window);
  const std::optional<QRect> row = waitForText(world, QStringLiteral("Launch"), sidebar);
  ASSERT_TRUE(row) << world.desktop().readText(*window).toStdString();
  ASSERT_TRUE(world.desktop().click(row->center()));

  const QRect card = libraryDetail(*window);
  const std::optional<QRect> line = waitForText(world, QStringLiteral("Friday."), card);
  ASSERT_TRUE(line) << world.desktop().readText(card).toStdString();
  world.screenshot(QStringLiteral("note-editor-opened"), *window);

  // The caret goes to the end of the item; Return continues the list, and a
  // typed "[x] " turns the new item into a ticked checkbox.
  ASSERT_TRUE(world.desktop().click(QPoint(line->right() + 2, line->center().y())));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("End")));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  ASSERT_TRUE(world.desktop().typeText(QStringLiteral("[x] Book the venue")));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  ASSERT_TRUE(world.desktop().typeText(QStringLiteral("Tell **everyone**")));

  ASSERT_TRUE(waitUntil([&] { return readFile(note).contains(QStringLiteral("Tell **everyone**")); }, 30000))
      << readFile(note).toStdString() << world.appLog().toStdString();
  world.screenshot(QStringLiteral("note-editor-edited"), *window);
  EXPECT_TRUE(readFile(note).contains(QStringLiteral(
      "## Action items\n\n- Ship the icons on Friday.\n- [x] Book the venue\n- [ ] Tell **everyone**\n\n## Transcript\n")))
      << readFile(note).toStdString();
  QByteArray subject;
  ASSERT_TRUE(waitUntil(
      [&] {
        world.run(QStringLiteral("git"), {"-C", world.vault(), "log", "-1", "--format=%s"}, &subject);
        return subject.trimmed() == "Edit meeting notes";
      },
      20000))
      << subject.toStdString();
  QByteArray status;
  world.run(QStringLiteral("git"), {"-C", world.vault(), "status", "--porcelain"}, &status);
  EXPECT_TRUE(status.trimmed().isEmpty()) << status.toStdString();

  // The transcript tab shows the turns and the player bar of the recording.
  const std::optional<QRect> tab = waitForText(world, QStringLiteral("Transcript"), card);
  ASSERT_TRUE(tab) << world.desktop().readText(card).toStdString();
  ASSERT_TRUE(world.desktop().click(tab->center()));
  ASSERT_TRUE(waitForText(world, QStringLiteral("works"), card)) << world.desktop().readText(card).toStdString();
  world.screenshot(QStringLiteral("note-editor-transcript-player"), *window);
}

bool sameColour(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
}

TEST(E2ENoteEditor, RightClickMenuLinkConfirmationAndAttachedPicture) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.interceptProgram(QStringLiteral("xdg-open"));

  const QString stem = QStringLiteral("2026-03-02-0900-review");
  const QString note = world.vault() + QStringLiteral("/meetings/2026/03/") + stem + QStringLiteral(".md");
  const QString board = world.vault() + QStringLiteral("/attachments/") + stem + QStringLiteral("/board.png");
  QDir().mkpath(QFileInfo(note).absolutePath());
  QDir().mkpath(QFileInfo(board).absolutePath());
  const QColor boardColour(30, 140, 90);
  QImage picture(900, 600, QImage::Format_RGB32);
  picture.fill(boardColour);
  ASSERT_TRUE(picture.save(board));
  {
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("---\ntitle: \"Design review\"\ndate: %1\nsummary: \"Boards and links.\"\n---\n\n"
                              "# Design review\n\nWe keep the green board.\n\nRead [the brief](https://example.com/brief) first.\n\n"
                              "[board.png](attachments/%2/board.png)\n\n## Transcript\n\n[0:00] You: Green it is.\n")
                   .arg(QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate), stem)
                   .toUtf8());
  }
  ASSERT_TRUE(world.commitVaultAsIs());

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  const QRect sidebar = librarySidebar(*window);
  ASSERT_TRUE(clickText(world, QStringLiteral("Design"), sidebar)) << world.desktop().readText(sidebar).toStdString();
  const QRect card = libraryDetail(*window);

  // The picture's card shows the picture itself once its preview is made.
  const std::optional<QRect> label = waitForText(world, QStringLiteral("board.png"), card);
  ASSERT_TRUE(label) << world.desktop().readText(card).toStdString();
  // A landscape picture fills the top of its card.
  const QPoint cardMiddle(label->center().x(), label->top() - 180);
  ASSERT_TRUE(waitUntil(
      [&] {
        const QImage shot(world.screenshot(QStringLiteral("note-editor-picture-chip"), *window));
        return !shot.isNull() && sameColour(shot.pixelColor(cardMiddle - window->topLeft()), boardColour);
      },
      20000))
      << "the attachment's card never showed its preview";

  // A right click offers the block kinds; "Quote" turns the line into a quote.
  const std::optional<QRect> line = waitForText(world, QStringLiteral("green"), card);
  ASSERT_TRUE(line) << world.desktop().readText(card).toStdString();
  ASSERT_TRUE(world.desktop().click(line->center(), Desktop::Button::Right));
  ASSERT_TRUE(waitUntil([&] { return world.desktop().openMenu(pid).has_value(); }, 10000));
  const std::optional<QRect> menu = world.desktop().openMenu(pid);
  ASSERT_TRUE(menu);
  world.screenshot(QStringLiteral("note-editor-context-menu"), menu->united(*line));
  ASSERT_TRUE(world.desktop().chooseMenuEntry(pid, QStringLiteral("Quote")));
  ASSERT_TRUE(waitUntil([&] { return readFile(note).contains(QStringLiteral("\n> We keep the green board.\n")); }, 30000))
      << readFile(note).toStdString();
  QByteArray subject;
  ASSERT_TRUE(waitUntil(
      [&] {
        world.run(QStringLiteral("git"), {"-C", world.vault(), "log", "-1", "--format=%s"}, &subject);
        return subject.trimmed() == "Edit meeting notes";
      },
      20000))
      << subject.toStdString();
  world.screenshot(QStringLiteral("note-editor-quoted"), *window);

  // A web link asks first and names where it goes; only "Open" hands it on.
  ASSERT_TRUE(clickText(world, QStringLiteral("brief"), card)) << world.desktop().readText(card).toStdString();
  const std::optional<QRect> question = waitForText(world, QStringLiteral("outside"), std::nullopt);
  ASSERT_TRUE(question) << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("note-editor-link-confirmation"));
  EXPECT_TRUE(world.interceptedCalls(QStringLiteral("xdg-open")).isEmpty());
  // The buttons sit under the address, below the question that also says "Open".
  const QRect buttons(question->left() - 200, question->bottom() + 40, 700, 220);
  ASSERT_TRUE(clickText(world, QStringLiteral("Open"), buttons)) << world.desktop().readText(buttons).toStdString();
  ASSERT_TRUE(waitUntil([&] { return !world.interceptedCalls(QStringLiteral("xdg-open")).isEmpty(); }, 10000));
  EXPECT_EQ(world.interceptedCalls(QStringLiteral("xdg-open")), QStringList{QStringLiteral("https://example.com/brief\t")});

  // The picture's card opens the preview window, not another program.
  ASSERT_TRUE(world.desktop().click(cardMiddle));
  ASSERT_TRUE(waitForText(world, QStringLiteral("PNG"), std::nullopt)) << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("note-editor-preview-window"));
  EXPECT_EQ(world.interceptedCalls(QStringLiteral("xdg-open")).size(), 1);
}

// A note whose recording kept screen frames: three pictures in the screens
// folder the capture fills, named after the recording, with their index.
struct SeededFrames {
  QString folder;
  QList<QColor> colours;
};

SeededFrames seedScreenFrames(World& world) {
  const QString stem = QStringLiteral("2026-03-02-1000-roadmap");
  const QString note = world.vault() + QStringLiteral("/meetings/2026/03/") + stem + QStringLiteral(".md");
  QDir().mkpath(QFileInfo(note).absolutePath());
  QFile file(note);
  file.open(QIODevice::WriteOnly);
  file.write(QStringLiteral("---\ntitle: \"Roadmap review\"\ndate: %1\nsummary: \"What ships when.\"\n"
                            "audio: %2/recordings/%3.m4a\n---\n\n# Roadmap review\n\n- The beta ships in May.\n\n"
                            "## Transcript\n\n[0:00] You: Let's walk the roadmap.\n[0:04] Speaker 1: Slides are up.\n")
                 .arg(QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate), world.home(), stem)
                 .toUtf8());
  file.close();

  SeededFrames seeded{world.dataHome() + QStringLiteral("/Brevio/screens/") + stem,
                      {QColor(40, 90, 170), QColor(190, 110, 40), QColor(50, 150, 100)}};
  QDir().mkpath(seeded.folder);
  const QStringList texts{QStringLiteral("Quarterly roadmap overview"), QStringLiteral("Beta milestones for May"),
                          QStringLiteral("Hiring plan and budget")};
  QJsonArray index;
  for (int i = 0; i < 3; ++i) {
    QImage picture(1280, 800, QImage::Format_RGB32);
    picture.fill(seeded.colours[i]);
    const QString name = QStringLiteral("f000%1-00%2.png").arg(i + 1).arg(150 * (i + 1), 4, 10, QLatin1Char('0'));
    picture.save(seeded.folder + u'/' + name);
    index.append(QJsonObject{{"id", QFileInfo(name).completeBaseName()},
                             {"elapsed", 15.0 * (i + 1)},
                             {"observedAt", QDateTime::currentDateTimeUtc().addSecs(-3600 + 15 * (i + 1)).toString(Qt::ISODate)},
                             {"source", i == 1 ? QStringLiteral("Meeting window") : QStringLiteral("Screen")},
                             {"ocr", texts[i]},
                             {"description", texts[i]},
                             {"describedBy", QStringLiteral("ocr")},
                             {"file", name}});
  }
  QFile indexFile(seeded.folder + QStringLiteral("/index.json"));
  indexFile.open(QIODevice::WriteOnly);
  indexFile.write(QJsonDocument(index).toJson());
  return seeded;
}

// Starts the app, opens the seeded note in the library and its Screen tab;
// answers the detail card's area.
std::optional<QRect> openScreenTab(World& world, QRect* windowOut) {
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  if (!window) return std::nullopt;
  *windowOut = *window;
  if (!clickText(world, QStringLiteral("Roadmap"), librarySidebar(*window))) return std::nullopt;
  const QRect card = libraryDetail(*window);
  if (!clickText(world, QStringLiteral("Screen"), card)) return std::nullopt;
  return card;
}

TEST(E2ENoteEditor, TheScreenTabListsTheRecordingsFramesAndOpensOneLarge) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.interceptProgram(QStringLiteral("xdg-open"));
  const SeededFrames frames = seedScreenFrames(world);
  ASSERT_TRUE(world.commitVaultAsIs());

  QRect window;
  const std::optional<QRect> card = openScreenTab(world, &window);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString() << world.appLog().toStdString();

  // One row per frame, in the order kept, with its time, source and text.
  const std::optional<QRect> second = waitForText(world, QStringLiteral("Beta milestones"), *card);
  ASSERT_TRUE(second) << world.desktop().readText(*card).toStdString();
  const std::optional<QRect> first = world.desktop().findText(QStringLiteral("Quarterly roadmap"), *card);
  const std::optional<QRect> third = world.desktop().findText(QStringLiteral("Hiring plan"), *card);
  ASSERT_TRUE(first && third) << world.desktop().readText(*card).toStdString();
  EXPECT_LT(first->top(), second->top());
  EXPECT_LT(second->top(), third->top());
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("Meeting window"), *card)) << world.desktop().readText(*card).toStdString();
  // The thumbnail beside the row shows the frame's picture.
  const QImage list(world.screenshot(QStringLiteral("screen-tab-list"), window));
  ASSERT_FALSE(list.isNull());
  const QPoint thumbnail(second->left() - 12 - 60 - window.left(), second->top() + 30 - window.top());
  EXPECT_TRUE(sameColour(list.pixelColor(thumbnail), frames.colours[1])) << list.pixelColor(thumbnail).name().toStdString();

  // A click on the row shows that frame large, with its place in the list.
  ASSERT_TRUE(world.desktop().click(second->center()));
  ASSERT_TRUE(waitForText(world, QStringLiteral("2 of 3"), *card)) << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(world.desktop().findText(QStringLiteral("Previous"), *card));
  const QImage large(world.screenshot(QStringLiteral("screen-tab-viewer"), window));
  const QPoint middle = card->center() - window.topLeft();
  EXPECT_TRUE(sameColour(large.pixelColor(middle), frames.colours[1])) << large.pixelColor(middle).name().toStdString();

  // The arrow key steps on; "Open" hands that frame's picture to the desktop.
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Right")));
  ASSERT_TRUE(waitForText(world, QStringLiteral("3 of 3"), *card)) << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Open"), *card)) << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(waitUntil([&] { return !world.interceptedCalls(QStringLiteral("xdg-open")).isEmpty(); }, 10000));
  const QStringList calls = world.interceptedCalls(QStringLiteral("xdg-open"));
  ASSERT_EQ(calls.size(), 1);
  EXPECT_TRUE(calls[0].contains(frames.folder + QStringLiteral("/f0003-000450.png"))) << calls[0].toStdString();

  // Escape goes back to the list.
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
  ASSERT_TRUE(waitForText(world, QStringLiteral("Hiring plan"), *card)) << world.desktop().readText(*card).toStdString();
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("Previous"), *card));
}

TEST(E2ENoteEditor, TheScreenTabInTheDarkAppearance) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  seedScreenFrames(world);
  ASSERT_TRUE(world.commitVaultAsIs());
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("dark"));
  QRect window;
  const std::optional<QRect> card = openScreenTab(world, &window);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString() << world.appLog().toStdString();
  const std::optional<QRect> row = waitForText(world, QStringLiteral("Quarterly roadmap"), *card);
  ASSERT_TRUE(row) << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("screen-tab-list-dark"), window);
  ASSERT_TRUE(world.desktop().click(row->center()));
  ASSERT_TRUE(waitForText(world, QStringLiteral("1 of 3"), *card)) << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("screen-tab-viewer-dark"), window);
}

}  // namespace
}  // namespace brevio::e2e
