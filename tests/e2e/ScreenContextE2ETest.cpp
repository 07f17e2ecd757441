// Screen context in a real meeting: the app photographs the screen while it
// records (under a window manager, beside other programs' windows), keeps
// the frames whose text it reads, never keeps a password manager's window,
// shows the frames in the meeting's Screen tab and serves them to agents.

#include "e2e/ChildProcess.h"
#include "e2e/Desktop.h"
#include "e2e/McpSession.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "platform/media/HeicImage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kTitle = QStringLiteral("Revenue review");
const QString kReply = kTitle + QStringLiteral("\nRevenue grew.\n\n## Summary\nRevenue grew to forty two million.");

// Where the two windows stand on the 1280x800 screen.
const QRect kNotesWindow(40, 140, 700, 260);
const QRect kVaultWindow(800, 140, 440, 260);

// How the sidebar starts the note's title: the model's title, or, when a busy
// machine heard too little to summarise, the first words of what it heard.
QString sidebarTitleStart(const QByteArray& note) {
  for (const QByteArray& line : note.split('\n')) {
    if (!line.startsWith("title:")) continue;
    QString title = QString::fromUtf8(line.mid(6)).trimmed();
    if (title.startsWith(u'"') && title.endsWith(u'"') && title.size() >= 2) title = title.mid(1, title.size() - 2);
    const QStringList words = title.split(u' ', Qt::SkipEmptyParts);
    if (!words.isEmpty()) return words.mid(0, 3).join(u' ');
  }
  return kTitle;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every kept frame of every session under the screens folder.
QList<std::pair<QString, QJsonObject>> keptFrames(World& world) {
  QList<std::pair<QString, QJsonObject>> frames;
  QDirIterator it(world.dataHome() + QStringLiteral("/Brevio/screens"), {QStringLiteral("index.json")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString index = it.next();
    for (const QJsonValue& frame : QJsonDocument::fromJson(readAll(index)).array())
      frames.append({QFileInfo(index).absolutePath(), frame.toObject()});
  }
  return frames;
}

// Where a program's window shows on the screen (its first visible one).
std::optional<QRect> shownAt(World& world, ChildProcess& program) {
  const QList<ScreenWindow> windows = world.desktop().visibleWindows(program.pid());
  if (windows.isEmpty()) return std::nullopt;
  return windows.first().geometry;
}

// A program window showing `lines` in large type, placed at `at`.
std::unique_ptr<ChildProcess> showWindow(World& world, const QString& name, const QRect& at, const QStringList& lines) {
  QStringList arguments{QStringLiteral("-name"), name, QString::number(at.x()), QString::number(at.y()),
                        QString::number(at.width()), QString::number(at.height())};
  arguments += lines;
  auto window = world.startProgram(name, QStringLiteral(TEXT_WINDOW_EXECUTABLE), arguments);
  const QString log = world.outputFolder() + u'/' + name + QStringLiteral(".log");
  if (!window || !waitUntil([&] { return readAll(log).contains("ready"); }, 20000)) return nullptr;
  return window;
}

bool startWindowManager(World& world, std::unique_ptr<ChildProcess>* manager) {
  *manager = world.startProgram(QStringLiteral("openbox"), QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  if (!*manager) return false;
  QByteArray output;
  // Up once the root window names its supporting window manager.
  return waitUntil(
      [&] {
        world.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                  &output);
        return output.contains("window id");
      },
      20000);
}

// The frame's picture in the area of a window, sampled on a grid: true when
// every sample is the plain grey that private windows are painted with.
bool paintedOver(const QImage& frame, const QRect& window) {
  for (int y = window.top() + 20; y < window.bottom() - 20; y += 20)
    for (int x = window.left() + 20; x < window.right() - 20; x += 20) {
      const QColor colour = frame.pixelColor(x, y);
      if (std::abs(colour.red() - 128) > 12 || std::abs(colour.green() - 128) > 12 || std::abs(colour.blue() - 128) > 12)
        return false;
    }
  return true;
}

TEST(E2EScreenContext, KeepsWhatAMeetingShowedAndNeverAPrivateWindow) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setReply(kReply);
  world.setDefault(QStringLiteral("screenContextEnabled"), true);
  std::unique_ptr<ChildProcess> manager;
  ASSERT_TRUE(startWindowManager(world, &manager));
  const auto notes = showWindow(world, QStringLiteral("notes"), kNotesWindow,
                                {QStringLiteral("Quarterly revenue grew"), QStringLiteral("to forty two million")});
  const auto vault = showWindow(world, QStringLiteral("keepassxc"), kVaultWindow,
                                {QStringLiteral("Vault passphrase"), QStringLiteral("zebra orchid")});
  ASSERT_TRUE(notes && vault);
  const std::optional<QRect> vaultShown = shownAt(world, *vault);
  const std::optional<QRect> notesShown = shownAt(world, *notes);
  ASSERT_TRUE(vaultShown && notesShown);
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("screen-context: start, screen recording granted"), 60000))
      << world.appLog().toStdString();
  // Something said, so the meeting gets a note to link the frames from.
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, QStringLiteral("Let us look at the quarterly revenue.")));
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, QStringLiteral("Revenue grew to forty two million this quarter."),
                               QStringLiteral("en-gb+m3")));

  // The notes stay put: the second settled picture is read and kept.
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& [folder, frame] : keptFrames(world))
          if (frame.value("ocr").toString().contains(QStringLiteral("revenue"))) return true;
        return false;
      },
      120000))
      << world.appLog().toStdString();
  world.screenshot(QStringLiteral("screen-context-desktop"));
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("screen-context: left out")));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));

  // Nothing of the password manager: not in the text, not in the picture.
  const auto frames = keptFrames(world);
  ASSERT_FALSE(frames.isEmpty());
  for (const auto& [folder, frame] : frames) {
    const QString text = frame.value("ocr").toString() + frame.value("description").toString();
    EXPECT_FALSE(text.contains(QStringLiteral("zebra"), Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("passphrase"), Qt::CaseInsensitive)) << text.toStdString();
    const QImage picture = decodeHeic(readAll(folder + u'/' + frame.value("file").toString()));
    ASSERT_EQ(picture.size(), QSize(1280, 800)) << frame.value("file").toString().toStdString();
    EXPECT_TRUE(paintedOver(picture, *vaultShown)) << frame.value("id").toString().toStdString();
    EXPECT_FALSE(paintedOver(picture, *notesShown));
    picture.save(world.outputFolder() + QStringLiteral("/kept-") + frame.value("id").toString() + QStringLiteral(".png"));
  }
  const QString session = QFileInfo(frames.first().first).fileName();
  EXPECT_EQ(readAll(world.dataHome() + QStringLiteral("/Brevio/screens/.live")).trimmed(), session.toUtf8());

  // The meeting's note links the recording whose name is the session's.
  const std::optional<QString> note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
  ASSERT_TRUE(note) << world.appLog().toStdString();
  EXPECT_TRUE(waitUntil([&] { return readAll(*note).contains(session.toUtf8()); }, 60000))
      << session.toStdString() << "\n" << readAll(*note).toStdString();

  // An agent reads the live meeting's frames through the screen tool.
  McpSession mcp(world);
  ASSERT_TRUE(mcp.start());
  const QJsonObject screen = mcp.call(QStringLiteral("get_screen"), {{"id", "live"}});
  ASSERT_FALSE(screen["isError"].toBool()) << QJsonDocument(screen).toJson().toStdString();
  const QByteArray served = QJsonDocument(screen).toJson();
  EXPECT_TRUE(served.contains("revenue")) << served.left(2000).toStdString();
  EXPECT_FALSE(served.contains("zebra"));
  bool image = false;
  for (const QJsonValue& part : screen["content"].toArray()) image = image || part["type"].toString() == "image";
  EXPECT_TRUE(image) << served.left(2000).toStdString();
  EXPECT_TRUE(mcp.finish());

  // The note's Screen tab lists the frame with its picture.
  const std::optional<QRect> window = openLibraryFromTray(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  ASSERT_TRUE(clickText(world, sidebarTitleStart(readAll(*note)), librarySidebar(*window)))
      << world.desktop().readText(*window).toStdString();
  const QRect card = libraryDetail(*window);
  ASSERT_TRUE(clickText(world, QStringLiteral("Screen"), card)) << world.desktop().readText(card).toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Quarterly revenue"), card))
      << world.desktop().readText(card).toStdString();
  world.screenshot(QStringLiteral("screen-tab-after-meeting"), *window);
}

TEST(E2EScreenContext, IncludeScreenOffTakesNoPicture) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setReply(kReply);
  std::unique_ptr<ChildProcess> manager;
  ASSERT_TRUE(startWindowManager(world, &manager));
  const auto notes = showWindow(world, QStringLiteral("notes"), kNotesWindow,
                                {QStringLiteral("Quarterly revenue grew"), QStringLiteral("to forty two million")});
  ASSERT_TRUE(notes);
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("Recording started"), 60000)) << world.appLog().toStdString();
  pause(15000);
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  EXPECT_TRUE(keptFrames(world).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(world.dataHome() + QStringLiteral("/Brevio/screens/.live")));
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("screen-context: start")));

  // Turned on in the settings: the switch is stored and the rows that only
  // matter while it is on appear.
  const std::optional<QRect> card = openSettings(world, pid);
  ASSERT_TRUE(card) << world.appLog().toStdString();
  const QRect pane(card->left() + 170, card->top(), card->width() - 170, card->height());
  // Scrolled a notch at a time, over the page's margin where no control
  // takes the wheel, until the row stands in the card's upper half, so the
  // rows it opens below it show too.
  std::optional<QRect> row;
  for (int notch = 0; notch < 20; ++notch) {
    row = world.desktop().findText(QStringLiteral("Include screen"), pane);
    if (row && row->bottom() < pane.center().y()) break;
    row.reset();
    world.desktop().moveTo(QPoint(pane.left() + 12, pane.center().y()));
    world.desktop().xdotool({QStringLiteral("click"), QStringLiteral("5")});
    pause(700);
  }
  ASSERT_TRUE(row) << world.desktop().readText(pane).toStdString();
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("Keep screenshots"), pane));
  world.screenshot(QStringLiteral("settings-include-screen-off"), card->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(world.desktop().click(QPoint(card->right() - 66, row->center().y() + 8)));
  ASSERT_TRUE(waitForText(world, QStringLiteral("Keep screenshots"), pane)) << world.desktop().readText(pane).toStdString();
  EXPECT_TRUE(waitUntil([&] { 
    return world.adoptStoredDefaults() && world.defaults().value("screenContextEnabled").toBool();
   }, 10000));
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("Describe screenshots"), pane));
  world.screenshot(QStringLiteral("settings-include-screen-on"), card->adjusted(-20, -20, 20, 20));
}

}  // namespace
}  // namespace brevio::e2e
