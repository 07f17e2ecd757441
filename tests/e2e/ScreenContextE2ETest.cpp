// Screen context in a real meeting: the app photographs the screen while it
// records (under a window manager, beside other programs' windows), keeps
// the frames whose text it reads and a frame of every new window, never
// keeps a password manager's window, a messenger's call or a notification
// bubble, shows the frames in the meeting's Screen tab and serves them to
// agents.

#include "e2e/ChildProcess.h"
#include "e2e/Desktop.h"
#include "e2e/McpSession.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "platform/media/HeicImage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kTitle = QStringLiteral("Revenue review");
const QString kReply = kTitle + QStringLiteral("\nRevenue grew.\n\n## Summary\nRevenue grew to forty two million.");

// Where the windows stand on the 1280x800 screen: the messenger's call lies
// partly under the notes.
const QRect kNotesWindow(40, 140, 700, 260);
const QRect kVaultWindow(800, 140, 440, 260);
const QRect kCallWindow(120, 370, 620, 300);
// A pop-up no window manager handles, of no known program, that says
// neither what it is nor whose.
const QRect kPopupWindow(800, 690, 440, 90);

// What no stored frame, index, agent tool or model request may ever hold:
// the password manager's, the messenger's and the notification's words.
const QStringList kPrivateWords{QStringLiteral("zebra"),    QStringLiteral("passphrase"), QStringLiteral("nightjar"),
                                QStringLiteral("6060"),     QStringLiteral("lovelace"),   QStringLiteral("safety"),
                                QStringLiteral("4417"),     QStringLiteral("heron"),      QStringLiteral("5151")};

std::optional<QString> privateWordIn(const QString& text) {
  for (const QString& word : kPrivateWords)
    if (text.contains(word, Qt::CaseInsensitive)) return word;
  return std::nullopt;
}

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

// A program window showing `lines` in large type, placed at `at`; `program`
// is the text window under another file name, `options` its own.
std::unique_ptr<ChildProcess> showWindow(World& world, const QString& name, const QRect& at, const QStringList& lines,
                                         const QString& program = QStringLiteral(TEXT_WINDOW_EXECUTABLE),
                                         const QStringList& options = {}) {
  QStringList arguments{QStringLiteral("-name"), name};
  arguments += options;
  arguments += {QString::number(at.x()), QString::number(at.y()), QString::number(at.width()),
                QString::number(at.height())};
  arguments += lines;
  auto window = world.startProgram(name, program, arguments);
  const QString log = world.outputFolder() + u'/' + name + QStringLiteral(".log");
  if (!window || !waitUntil([&] { return readAll(log).contains("ready"); }, 20000)) return nullptr;
  return window;
}

// A messenger in a call: the text window installed as the messenger's
// program, recording from the microphone as a call does, so call detection
// names it as the meeting's program.
std::unique_ptr<ChildProcess> startMessengerCall(World& world, const QRect& at, const QStringList& lines) {
  const QString folder = world.root() + QStringLiteral("/messenger");
  const QString program = folder + QStringLiteral("/signal-desktop");
  if (!QDir().mkpath(folder) || !QFile::copy(QStringLiteral(TEXT_WINDOW_EXECUTABLE), program)) return nullptr;
  QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
  return showWindow(world, QStringLiteral("signal"), at, lines, program, {QStringLiteral("--record")});
}

// A real notification daemon showing one bubble in large type until it is
// closed; gives where the bubble shows.
std::optional<QRect> showNotification(World& world, std::unique_ptr<ChildProcess>* daemon, const QString& summary,
                                      const QString& body) {
  const QString config = world.configHome() + QStringLiteral("/dunst");
  QDir().mkpath(config);
  QFile rc(config + QStringLiteral("/dunstrc"));
  if (!rc.open(QIODevice::WriteOnly)) return std::nullopt;
  rc.write("[global]\nfont = DejaVu Sans 22\nwidth = 560\nheight = 200\norigin = top-right\noffset = 40x420\n"
           "padding = 24\nframe_width = 2\n"
           "[urgency_normal]\nbackground = \"#ffffff\"\nforeground = \"#000000\"\ntimeout = 0\n");
  rc.close();
  *daemon = world.startProgram(QStringLiteral("dunst"), QStringLiteral("dunst"), {});
  if (!*daemon) return std::nullopt;
  std::optional<QRect> bubble;
  bool sent = false;
  waitUntil(
      [&] {
        // Refused until the daemon has taken its name on the bus.
        if (!sent) sent = world.run(QStringLiteral("dunstify"), {QStringLiteral("-t"), QStringLiteral("0"), summary, body}) == 0;
        if (!sent) return false;
        QByteArray tree;
        world.run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}, &tree);
        // 0x200002 "Dunst": ("Dunst" "Dunst")  560x120+680+420  +680+420
        static const QRegularExpression line(QStringLiteral(R"("Dunst"\).*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+))"));
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(tree));
        if (match.hasMatch())
          bubble = QRect(match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(),
                         match.captured(2).toInt());
        return bubble.has_value();
      },
      20000);
  return bubble;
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

// Starts the app and a recording from the tray, and waits until screen
// context runs beside it.
bool startRecordingWithScreen(World& world) {
  if (!world.startApp()) return false;
  const qint64 pid = world.app()->pid();
  return world.desktop().waitForTrayIcon(pid, 60000) &&
         world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")) &&
         world.waitForLog(QStringLiteral("screen-context: start, screen recording granted"), 60000);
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
  // A messenger's call, under the notes: as the meeting's program it would
  // be photographed on its own while covered, were it not private.
  const auto call = startMessengerCall(
      world, kCallWindow, {QStringLiteral("Ada Lovelace"), QStringLiteral("Safety number 4417"), QStringLiteral("On call")});
  ASSERT_TRUE(call);
  const auto notes = showWindow(world, QStringLiteral("notes"), kNotesWindow,
                                {QStringLiteral("Quarterly revenue grew"), QStringLiteral("to forty two million")});
  const auto vault = showWindow(world, QStringLiteral("keepassxc"), kVaultWindow,
                                {QStringLiteral("Vault passphrase"), QStringLiteral("zebra orchid")});
  ASSERT_TRUE(notes && vault);
  std::unique_ptr<ChildProcess> notifier;
  const std::optional<QRect> bubble =
      showNotification(world, &notifier, QStringLiteral("Bank"), QStringLiteral("NIGHTJAR CODE 6060"));
  ASSERT_TRUE(bubble) << "dunst showed no bubble";
  const auto popup = showWindow(world, QStringLiteral("courier"), kPopupWindow, {QStringLiteral("heron 5151")},
                                QStringLiteral(TEXT_WINDOW_EXECUTABLE), {QStringLiteral("--unmanaged")});
  ASSERT_TRUE(popup);
  const std::optional<QRect> vaultShown = shownAt(world, *vault);
  const std::optional<QRect> notesShown = shownAt(world, *notes);
  const std::optional<QRect> callShown = shownAt(world, *call);
  ASSERT_TRUE(vaultShown && notesShown && callShown);
  // The part of the call's window that the notes leave in view.
  const QRect callInView(callShown->left(), notesShown->bottom() + 1, callShown->width(),
                         callShown->bottom() - notesShown->bottom());
  ASSERT_GT(callInView.height(), 100);
  world.screenshot(QStringLiteral("screen-context-private-windows"));
  ASSERT_TRUE(startRecordingWithScreen(world)) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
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
  // The call was heard: the messenger is the meeting's program, and private.
  EXPECT_TRUE(world.waitForLog(QStringLiteral("screen-context: meeting window private"), 60000))
      << world.appLog().toStdString();
  // A tick or two more with the call as the source.
  pause(12000);
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));

  // Nothing of the password manager, the call, the bubble or the pop-up:
  // not in the text, not in the picture, and no picture of the call's window
  // alone.
  const auto frames = keptFrames(world);
  ASSERT_FALSE(frames.isEmpty());
  for (const auto& [folder, frame] : frames) {
    const QString text = frame.value("ocr").toString() + frame.value("description").toString();
    EXPECT_EQ(privateWordIn(text), std::nullopt) << text.toStdString();
    EXPECT_EQ(frame.value("source").toString(), QStringLiteral("Screen"));
    const QImage picture = decodeHeic(readAll(folder + u'/' + frame.value("file").toString()));
    ASSERT_EQ(picture.size(), QSize(1280, 800)) << frame.value("file").toString().toStdString();
    EXPECT_TRUE(paintedOver(picture, *vaultShown)) << frame.value("id").toString().toStdString();
    EXPECT_TRUE(paintedOver(picture, callInView)) << frame.value("id").toString().toStdString();
    EXPECT_TRUE(paintedOver(picture, *bubble)) << frame.value("id").toString().toStdString();
    EXPECT_TRUE(paintedOver(picture, kPopupWindow)) << frame.value("id").toString().toStdString();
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
  EXPECT_EQ(privateWordIn(QString::fromUtf8(served)), std::nullopt) << served.left(2000).toStdString();
  for (const ModelRequest& request : world.modelServer().completionRequests())
    EXPECT_EQ(privateWordIn(QString::fromUtf8(request.body)), std::nullopt) << request.body.left(2000).toStdString();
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

// Slides shown one after another over a light notes page on a 1920x1080
// desktop, each a frameless window of new large text that leaves the notes
// in focus (so no title bar changes colour): every one is kept, with its
// text in the index. Then another workspace, and the screen split in two:
// each time the display is chosen afresh.
TEST(E2EScreenContext, KeepsAFrameOfEachNewWindowOpenedInTurn) {
  World::Options options;
  options.screen = QSize(1920, 1080);
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("screenContextEnabled"), true);
  std::unique_ptr<ChildProcess> manager;
  ASSERT_TRUE(startWindowManager(world, &manager));
  const auto page = showWindow(world, QStringLiteral("notes"), QRect(0, 0, 1900, 1000),
                               {QStringLiteral("Weekly planning notes")});
  ASSERT_TRUE(page);
  ASSERT_TRUE(startRecordingWithScreen(world)) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  const auto indexed = [&](const QString& word) {
    for (const auto& [folder, frame] : keptFrames(world))
      if (frame.value("ocr").toString().contains(word, Qt::CaseInsensitive)) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil([&] { return indexed(QStringLiteral("planning")); }, 120000)) << world.appLog().toStdString();

  struct Slide {
    QString name;
    QRect at;
    QStringList lines;
    QString word;  // one of its words that only it shows
  };
  const QList<Slide> slides{
      {QStringLiteral("slide2"), QRect(300, 360, 700, 300),
       {QStringLiteral("SECOND SLIDE"), QStringLiteral("ORION MILESTONES"), QStringLiteral("LAUNCH MARCH")},
       QStringLiteral("milestones")},
      {QStringLiteral("slide3"), QRect(500, 480, 1100, 380),
       {QStringLiteral("THIRD SLIDE"), QStringLiteral("VEGA BUDGET"), QStringLiteral("HIRING IN APRIL")},
       QStringLiteral("budget")},
      {QStringLiteral("slide4"), QRect(200, 300, 640, 260),
       {QStringLiteral("FOURTH SLIDE"), QStringLiteral("RISKS AND OWNERS"), QStringLiteral("NEXT STEPS")},
       QStringLiteral("owners")},
  };
  std::vector<std::unique_ptr<ChildProcess>> shown;
  for (const Slide& slide : slides) {
    shown.push_back(showWindow(world, slide.name, slide.at, slide.lines, QStringLiteral(TEXT_WINDOW_EXECUTABLE),
                               {QStringLiteral("--slide")}));
    ASSERT_TRUE(shown.back()) << slide.name.toStdString();
    EXPECT_TRUE(waitUntil([&] { return indexed(slide.word); }, 90000))
        << slide.name.toStdString() << "\n" << world.appLog().toStdString();
    world.screenshot(QStringLiteral("screen-context-") + slide.name);
  }
  const qsizetype kept = keptFrames(world).size();
  EXPECT_GE(kept, 1 + slides.size());

  // Another workspace, then back: the display pinned so far is let go.
  ASSERT_EQ(world.run(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QStringLiteral("1")}), 0);
  EXPECT_TRUE(world.waitForLog(QStringLiteral("screen-context: display unpinned, displays or space changed"), 30000))
      << world.appLog().toStdString();
  world.run(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QStringLiteral("0")});
  const QString unpinned = QStringLiteral("screen-context: display unpinned");
  const QString pinned = QStringLiteral("screen-context: display pinned");
  // Pinned again since.
  ASSERT_TRUE(waitUntil(
      [&] {
        const QString log = world.appLog();
        return log.mid(log.lastIndexOf(unpinned)).contains(pinned);
      },
      30000))
      << world.appLog().toStdString();
  // The screen split in two: the display is chosen afresh again.
  ASSERT_EQ(world.run(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                                                 QStringLiteral("960/254x1080/286+0+0"), QStringLiteral("screen")}),
            0);
  ASSERT_EQ(world.run(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                                                 QStringLiteral("960/254x1080/286+960+0"), QStringLiteral("none")}),
            0);
  EXPECT_TRUE(waitUntil([&] { return world.appLog().count(unpinned) >= 2; }, 30000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  for (const auto& [folder, frame] : keptFrames(world)) {
    const QImage picture = decodeHeic(readAll(folder + u'/' + frame.value("file").toString()));
    picture.save(world.outputFolder() + QStringLiteral("/kept-") + frame.value("id").toString() + QStringLiteral(".png"));
  }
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
  pause(15000);  // some ticks of the screen's clock pass, in which no picture may be taken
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
    waitUntilStill(world, QStringLiteral("the settings scrolled a notch"), pane, 2000);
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
