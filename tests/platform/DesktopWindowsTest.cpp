#include "platform/desktop/DesktopWindows.h"
#include "platform/desktop/PrivatePrograms.h"

#include "support/PrivateBus.h"
#include "support/PrivateXServer.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace brevio {
namespace {

// A program of the test's own on the private display (and bus), ended with the test.
struct Program {
  Program(const QString& name, const QStringList& arguments, const QString& display, const QString& bus = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    if (!bus.isEmpty()) environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStandardPaths::findExecutable(name), arguments);
    process.waitForStarted(5000);
  }
  ~Program() {
    process.terminate();
    if (!process.waitForFinished(3000)) process.kill();
    process.waitForFinished(3000);
  }
  QProcess process;
};

Window plainWindow(Display* display, const QRect& at, const char* instance) {
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), at.x(), at.y(), unsigned(at.width()),
                                            unsigned(at.height()), 0, 0, 0xFFFFFF);
  XClassHint hint{const_cast<char*>(instance), const_cast<char*>("Plain")};
  XSetClassHint(display, window, &hint);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

const DesktopWindow* find(const QList<DesktopWindow>& windows, const QString& windowClass) {
  for (const DesktopWindow& window : windows)
    if (window.windowClass == windowClass) return &window;
  return nullptr;
}

// Once the window manager has come up, it lists the plain window, and
// shows it again once it has put it in its frame (the reparenting unmaps
// it for a moment, after the list may already name it).
bool managerListsThePlainWindow(Display* display) {
  return test::pumpUntil(
      [&] {
        const auto windows = DesktopWindows::shown(display);
        const DesktopWindow* plain = windows ? find(*windows, QStringLiteral("Plain")) : nullptr;
        return plain && plain->viewable;
      },
      15000);
}

// Without a window manager nothing says what is where; with one, the
// managed windows and the bubbles no window manager lists (a real
// notification daemon's) come bottom to top as the X server stacks them.
TEST(DesktopWindows, ListsManagedWindowsAndNotificationBubblesInTheServersOrder) {
  if (const std::string missing = test::missingPrograms({{"openbox", "openbox"}, {"dunst", "dunst"}, {"dunstify", "dunst"}});
      !missing.empty())
    FAIL() << missing;
  test::PrivateXServer server(QStringLiteral("1024x768x24"));
  test::PrivateBus bus;
  if (server.display.isEmpty() || bus.address().isEmpty()) FAIL() << server.problem() << bus.problem();
  Display* display = XOpenDisplay(server.display.toLocal8Bit().constData());
  ASSERT_TRUE(display);
  const Window editor = plainWindow(display, QRect(100, 100, 400, 300), "editor");
  EXPECT_EQ(DesktopWindows::shown(display), std::nullopt) << "no window manager publishes a list";

  Program manager(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, server.display);
  ASSERT_TRUE(managerListsThePlainWindow(display));
  Program notifier(QStringLiteral("dunst"), {}, server.display, bus.address());
  // Asked before it holds its name, the bus would start another one itself.
  QDBusConnection probe = bus.connection(QStringLiteral("probe"));
  ASSERT_TRUE(test::pumpUntil(
      [&] { return probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value(); },
      15000));
  // Shown until it is closed, so the list is read while it shows.
  Program notify(QStringLiteral("dunstify"),
                 {QStringLiteral("-t"), QStringLiteral("0"), QStringLiteral("Bank"), QStringLiteral("NIGHTJAR CODE 6060")},
                 server.display, bus.address());
  std::optional<QList<DesktopWindow>> windows;
  ASSERT_TRUE(test::pumpUntil(
      [&] {
        windows = DesktopWindows::shown(display);
        return windows && find(*windows, QStringLiteral("Dunst"));
      },
      15000));
  const DesktopWindow* bubble = find(*windows, QStringLiteral("Dunst"));
  EXPECT_TRUE(bubble->unmanaged);
  EXPECT_TRUE(bubble->notification);
  EXPECT_TRUE(bubble->viewable);
  EXPECT_GT(bubble->frame.width(), 0);
  const DesktopWindow* managed = find(*windows, QStringLiteral("Plain"));
  ASSERT_TRUE(managed);
  EXPECT_FALSE(managed->unmanaged);
  EXPECT_FALSE(managed->notification);
  EXPECT_EQ(managed->id, quint32(editor));
  EXPECT_LT(managed - windows->constData(), bubble - windows->constData()) << "the bubble shows above the editor";
  // The window manager's own list knows nothing of the bubble.
  const auto clients = DesktopWindows::stacking(display);
  ASSERT_TRUE(clients);
  EXPECT_FALSE(find(*clients, QStringLiteral("Dunst")));
  XCloseDisplay(display);
}

// A window no window manager handles, as pop-ups and bubbles are; a type
// and an owner only when given.
Window unmanagedWindow(Display* display, const QRect& at, const char* instance, const char* type, Window owner) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = 0xFFFFFF;
  const Window window =
      XCreateWindow(display, DefaultRootWindow(display), at.x(), at.y(), unsigned(at.width()), unsigned(at.height()), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XClassHint hint{const_cast<char*>(instance), const_cast<char*>("Popup")};
  XSetClassHint(display, window, &hint);
  if (type) {
    const Atom typeAtom = XInternAtom(display, type, False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&typeAtom), 1);
  }
  if (owner) XSetTransientForHint(display, window, owner);
  XMapRaised(display, window);
  XSync(display, False);
  return window;
}

const DesktopWindow* findById(const QList<DesktopWindow>& windows, Window id) {
  for (const DesktopWindow& window : windows)
    if (window.id == quint32(id)) return &window;
  return nullptr;
}

// What a frame keeps of the windows no window manager lists: a menu that
// says whose it is, of a window that shows; every other one is painted over.
TEST(DesktopWindows, OnlyATypedPopUpOfAShownWindowIsNotPrivate) {
  if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) GTEST_SKIP() << "needs openbox";
  test::PrivateXServer server(QStringLiteral("1024x768x24"));
  if (server.display.isEmpty()) GTEST_SKIP() << "needs Xvfb";
  Display* display = XOpenDisplay(server.display.toLocal8Bit().constData());
  ASSERT_TRUE(display);
  const Window editor = plainWindow(display, QRect(100, 100, 400, 300), "editor");
  Program manager(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, server.display);
  ASSERT_TRUE(managerListsThePlainWindow(display));
  const Window menu = unmanagedWindow(display, QRect(150, 150, 120, 80), "menu", "_NET_WM_WINDOW_TYPE_POPUP_MENU", editor);
  const Window bare = unmanagedWindow(display, QRect(600, 20, 280, 60), "bare", nullptr, 0);
  const Window untypedOfEditor = unmanagedWindow(display, QRect(600, 200, 200, 60), "untyped", nullptr, editor);
  const Window orphanTooltip =
      unmanagedWindow(display, QRect(600, 400, 200, 40), "tooltip", "_NET_WM_WINDOW_TYPE_TOOLTIP", 0);

  const std::optional<QList<DesktopWindow>> windows = DesktopWindows::shown(display);
  ASSERT_TRUE(windows);
  const struct {
    const char* what;
    Window id;
    bool isPrivate;
  } cases[] = {
      {"the editor's menu", menu, false},
      {"a pop-up with no type and no owner", bare, true},
      {"an untyped pop-up of the editor", untypedOfEditor, true},
      {"a tooltip that names no window", orphanTooltip, true},
  };
  for (const auto& item : cases) {
    const DesktopWindow* window = findById(*windows, item.id);
    ASSERT_TRUE(window) << item.what << " is not listed";
    EXPECT_TRUE(window->unmanaged) << item.what;
    EXPECT_EQ(isPrivateUnmanagedWindow(*window, *windows), item.isPrivate) << item.what;
  }
  const DesktopWindow* managed = findById(*windows, editor);
  ASSERT_TRUE(managed);
  EXPECT_FALSE(isPrivateUnmanagedWindow(*managed, *windows)) << "the window manager's own windows are judged by name";
  XCloseDisplay(display);
}

// Debian's one-time-code app, run for real: its window is private, and the
// installed desktop entry it is found by says so too, whatever the names.
TEST(DesktopWindows, AOneTimeCodeAppsWindowIsPrivateByItsDesktopEntry) {
  if (const std::string missing = test::missingPrograms({{"openbox", "openbox"}, {"otpclient", "otpclient"}});
      !missing.empty())
    FAIL() << missing;
  test::PrivateXServer server(QStringLiteral("1024x768x24"));
  test::PrivateBus bus;
  if (server.display.isEmpty() || bus.address().isEmpty()) FAIL() << server.problem() << bus.problem();
  Display* display = XOpenDisplay(server.display.toLocal8Bit().constData());
  ASSERT_TRUE(display);
  plainWindow(display, QRect(100, 100, 400, 300), "editor");
  Program manager(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, server.display);
  ASSERT_TRUE(managerListsThePlainWindow(display));
  const QList<ProgramEntry> installed = installedProgramEntries();
  const struct {
    const char* program;
    const char* desktopID;
  } apps[] = {{"otpclient", "com.github.paolostivanin.OTPClient"}};
  for (const auto& app : apps) {
    SCOPED_TRACE(app.program);
    // A home of its own: the first run sets up its store there.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", test::makeTempFolder(QStringLiteral("home")).toLocal8Bit());
    Program running(QLatin1String(app.program), {}, server.display, bus.address());
    qputenv("HOME", home);
    std::optional<DesktopWindow> window;
    QStringList seen;
    const bool shown = test::pumpUntil(
        [&] {
          const std::optional<QList<DesktopWindow>> windows = DesktopWindows::shown(display);
          seen.clear();
          for (const DesktopWindow& each : windows.value_or(QList<DesktopWindow>())) {
            seen << each.instance + u'/' + each.windowClass;
            if (each.instance == QLatin1String(app.program)) window = each;
          }
          return window.has_value();
        },
        30000);
    ASSERT_TRUE(shown) << "windows: " << seen.join(u' ').toStdString();
    const std::optional<ProgramEntry> entry = entryOfWindow(window->instance, window->windowClass, std::nullopt, installed);
    ASSERT_TRUE(entry) << window->instance.toStdString() << " " << window->windowClass.toStdString();
    EXPECT_EQ(entry->desktopID, QLatin1String(app.desktopID));
    EXPECT_TRUE(entry->isPrivate);
    EXPECT_TRUE(isPrivateProgram(window->instance, window->windowClass, std::nullopt));
  }
  XCloseDisplay(display);
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

DesktopWindow client(quint32 id, qint64 pid, std::optional<quint32> userTime) {
  DesktopWindow window;
  window.id = id;
  window.pid = pid;
  window.userTime = userTime;
  return window;
}

// A window asked for on a busy machine shows late: the program the user
// pressed into meanwhile keeps the keyboard; one that only got the focus
// back when ours went away does not count as the user's choice.
TEST(DesktopWindows, TheUserMovedOnOnlyByPressingIntoAnotherProgram) {
  constexpr qint64 own = 100;
  const QList<DesktopWindow> asked{client(1, 200, 5000), client(2, 300, std::nullopt), client(3, own, 6000)};
  struct Case {
    const char* what;
    std::optional<DesktopWindow> activeNow;
    bool movedOn;
  };
  const std::vector<Case> cases = {
      {"nothing in front", std::nullopt, false},
      {"one of ours in front", client(9, own, 9000), false},
      {"the window under ours got the focus back", client(1, 200, 5000), false},
      {"a window that never tells its user time", client(2, 300, std::nullopt), false},
      {"pressed into since", client(1, 200, 7000), true},
      {"a program started since", client(4, 400, 8000), true},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopWindows::userMovedOnSince(asked, c.activeNow, own), c.movedOn) << c.what;
}

}  // namespace
}  // namespace brevio
