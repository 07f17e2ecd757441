#include "e2e/World.h"

#include "e2e/Desktop.h"
#include "e2e/Waiting.h"

#include "support/OutsideRefused.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace brevio::e2e {

namespace {

QString currentTestName() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return QStringLiteral("outside-a-test");
  return QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info->name());
}

// The processor time a process and its waited-for children have used, in
// clock ticks; none once it is gone.
std::optional<qint64> processorTicks(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray line = stat.readAll();
  // The command name may hold spaces and parentheses; the fields follow its last ')'.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  // utime, stime, cutime and cstime: fields 14 to 17, so 12 to 15 after the name.
  if (fields.size() < 16) return std::nullopt;
  qint64 ticks = 0;
  for (int i = 11; i <= 14; ++i) ticks += fields[i].toLongLong();
  return ticks;
}

// Waits for `process` to end for as long as it keeps working (uses processor
// time or writes output): a busy machine makes an outside program slow, not
// stuck. Answers false once it has stood still for `stallMs`.
bool waitWhileProgressing(QProcess& process, QByteArray& output, int stallMs) {
  QElapsedTimer still;
  still.start();
  std::optional<qint64> lastTicks = processorTicks(process.processId());
  while (!process.waitForFinished(500)) {
    if (process.state() == QProcess::NotRunning) return true;
    const QByteArray more = process.readAll();
    const std::optional<qint64> ticks = processorTicks(process.processId());
    if (!more.isEmpty() || ticks != lastTicks) still.restart();
    output += more;
    lastTicks = ticks;
    if (still.elapsed() > stallMs) return false;
  }
  return true;
}

QString safeFileName(QString name) {
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
  return name.replace(unsafe, QStringLiteral("_"));
}

bool makePrivateFolder(const QString& path) {
  if (!QDir().mkpath(path)) return false;
  return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool writeText(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(text) == text.size();
}

// A session bus that only connects the programs of this world: no service
// files, so nothing outside (a keyring, a notifier) is ever activated.
QByteArray busConfig(const QString& socket) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path=" +
         socket.toUtf8() +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

// One panel along the whole edge, as a desktop's own: an expanding space
// and the status tray, whose icons gather at `align`.
QByteArray statusNotifierPanelSettings(bool top, const QString& align) {
  const QByteArray space =
      "    <property name=\"plugin-%1\" type=\"string\" value=\"separator\">\n"
      "      <property name=\"expand\" type=\"bool\" value=\"true\"/>\n"
      "      <property name=\"style\" type=\"uint\" value=\"0\"/>\n"
      "    </property>\n";
  QList<QByteArray> plugins;
  if (align != QLatin1String("left")) plugins.append(space);
  plugins.append("    <property name=\"plugin-%1\" type=\"string\" value=\"systray\"/>\n");
  if (align != QLatin1String("right")) plugins.append(space);
  QByteArray ids, definitions;
  for (qsizetype i = 0; i < plugins.size(); ++i) {
    ids += "        <value type=\"int\" value=\"" + QByteArray::number(i + 1) + "\"/>\n";
    definitions += QString::fromLatin1(plugins.at(i)).arg(i + 1).toLatin1();
  }
  // Snap positions of the panel's own numbering: 11 is the top edge, 12 the bottom.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
         "  <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
         "  <property name=\"panels\" type=\"array\">\n"
         "    <value type=\"int\" value=\"1\"/>\n"
         "    <property name=\"panel-1\" type=\"empty\">\n"
         "      <property name=\"position\" type=\"string\" value=\"p=" +
         QByteArray(top ? "11" : "12") +
         ";x=0;y=0\"/>\n"
         "      <property name=\"length\" type=\"uint\" value=\"100\"/>\n"
         "      <property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
         "      <property name=\"size\" type=\"uint\" value=\"26\"/>\n"
         "      <property name=\"plugin-ids\" type=\"array\">\n" +
         ids +
         "      </property>\n"
         "    </property>\n"
         "  </property>\n"
         "  <property name=\"plugins\" type=\"empty\">\n" +
         definitions +
         "  </property>\n"
         "</channel>\n";
}

QByteArray pulseScript(const QString& socket) {
  return "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket.toUtf8() +
         "\n"
         "load-module module-null-sink sink_name=" +
         World::kSystemSink +
         " rate=48000 channels=2\n"
         "load-module module-null-sink sink_name=" +
         World::kMicrophoneSink +
         " rate=48000 channels=1\n"
         "load-module module-remap-source source_name=microphone master=" +
         World::kMicrophoneSink +
         ".monitor\n"
         "set-default-sink " +
         World::kSystemSink +
         "\n"
         "set-default-source microphone\n";
}

}  // namespace

QString tavlinExecutable() { return QStringLiteral(TAVLIN_EXECUTABLE); }

World::World() : World(Options{}) {}

World::World(Options options) : m_options(options), m_root(QDir::tempPath() + QStringLiteral("/e2e-XXXXXX")) {
  m_output = QStringLiteral(BREVIO_E2E_OUTPUT_DIR) + QLatin1Char('/') + safeFileName(currentTestName());
  // Emptied by a test's first world only: a second world (a second
  // computer) keeps the first one's pictures.
  static QString emptiedFor;
  if (emptiedFor != m_output) QDir(m_output).removeRecursively();
  emptiedFor = m_output;
  QDir().mkpath(m_output);
  if (!m_root.isValid()) {
    fail(QStringLiteral("no temporary folder: ") + m_root.errorString());
    return;
  }
  for (const QString& folder : {home(), configHome(), dataHome(), cacheHome()}) QDir().mkpath(folder);
  if (!m_options.freshHome) QDir().mkpath(vault());
  makePrivateFolder(runtimeFolder());

  setDefault(QStringLiteral("didOnboardV1"), true);
  if (!m_options.freshHome) setDefault(QStringLiteral("vaultPath"), vault());
  // Model downloads go to a closed loopback port: nothing leaves the machine,
  // and a test that needs a model serves one itself.
  setDefault(QStringLiteral("modelHubBaseURL"), QString::fromLatin1(test::kClosedModelHub));
  startServices();
}

World::~World() {
  stopApp(5000);
  for (auto it = m_services.rbegin(); it != m_services.rend(); ++it) (*it)->stop();
  m_services.clear();
  m_modelServer.reset();
  // A test may leave a note whose name is no UTF-8 text, which QDir cannot remove.
  test::removeFolder(root());
}

bool World::killDisplay() {
  if (!m_displayServer || !m_displayServer->running()) return false;
  return ::kill(pid_t(m_displayServer->pid()), SIGKILL) == 0;
}

QString World::home() const { return root() + QStringLiteral("/home"); }
QString World::configHome() const { return home() + QStringLiteral("/.config"); }
QString World::dataHome() const { return home() + QStringLiteral("/.local/share"); }
QString World::cacheHome() const { return home() + QStringLiteral("/.cache"); }
QString World::runtimeFolder() const { return root() + QStringLiteral("/run"); }
QString World::vault() const { return home() + QStringLiteral("/vault"); }
QString World::pulseServer() const { return QStringLiteral("unix:") + runtimeFolder() + QStringLiteral("/pulse/native"); }

bool World::fail(const QString& problem) {
  if (m_problem.isEmpty()) m_problem = problem;
  return false;
}

bool World::commitVaultAsIs() {
  for (const QStringList& args : {QStringList{"init", "-q"}, QStringList{"add", "-A"},
                                  QStringList{"-c", "user.name=t", "-c", "user.email=t@e", "commit", "-qm", "Seed"}}) {
    if (run(QStringLiteral("git"), QStringList{"-C", vault()} + args) != 0) return false;
  }
  return true;
}

QProcessEnvironment World::environment() const {
  // Built from nothing so no address of the developer's own session leaks in.
  QProcessEnvironment environment;
  const QProcessEnvironment outside = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("PATH"), root() + QStringLiteral("/bin:") +
                                                 outside.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")));
  environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
  environment.insert(QStringLiteral("HOME"), home());
  environment.insert(QStringLiteral("USER"), outside.value(QStringLiteral("USER"), QStringLiteral("tester")));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
  environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome());
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
  // The machine's own git configuration stays out, as on a fresh install.
  environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
  if (!m_display.isEmpty()) {
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
  } else {
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  }
  if (m_options.audio) environment.insert(QStringLiteral("PULSE_SERVER"), pulseServer());
  if (!m_busAddress.isEmpty()) environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
  // Every program of the world, and every one they start, is refused
  // outside this machine (a test may still name its own proxy).
  test::refuseHostsOutsideThisMachine(environment);
  for (auto it = m_extraEnvironment.cbegin(); it != m_extraEnvironment.cend(); ++it) environment.insert(it.key(), it.value());
  return environment;
}

void World::startServices() {
  if (m_options.display && !startDisplay()) return;
  if (m_options.display && !m_options.monitors.isEmpty() && !splitIntoMonitors()) return;
  if (m_options.display && m_options.dotsPerInch > 0 && !setDotsPerInch()) return;
  const bool statusNotifierPanel = m_options.display && m_options.trayHost == Options::TrayHost::StatusNotifier;
  if (statusNotifierPanel && !m_options.bus)
    return void(fail(QStringLiteral("the status notifier panel needs the session bus")));
  if (m_options.display && m_options.trayHost == Options::TrayHost::XEmbed && !startTrayHost()) return;
  // A desktop with a panel has a window manager beside it, which also tells
  // every program the work area the panel leaves.
  if ((m_options.windowManager || statusNotifierPanel) && m_options.display && !startWindowManager()) return;
  if (m_options.bus && !startBus()) return;
  if (statusNotifierPanel && !startStatusNotifierPanel()) return;
  if (m_options.bus && m_options.accessibility && !startAccessibility()) return;
  if (m_options.audio && !startAudio()) return;
  if (m_options.modelServer) {
    m_modelServer = std::make_unique<FakeModelServer>();
    if (!m_modelServer->listen()) {
      fail(QStringLiteral("the loopback model server could not listen"));
      return;
    }
    setDefault(QStringLiteral("brainProvider"), QStringLiteral("custom"));
    setDefault(QStringLiteral("customBrainBaseURL"), m_modelServer->baseUrl());
    setDefault(QStringLiteral("customBrainModel"), FakeModelServer::modelName());
  }
}

// Starts a program the world runs for the app (a display, a bus, a sound
// server...), logging to `logName` in the output folder; null when it did
// not start. The world stops it at its end.
ChildProcess* World::startService(const QString& program, const QStringList& arguments, const QString& logName,
                                  const QProcessEnvironment& environment) {
  auto service = std::make_unique<ChildProcess>(
      ChildProcess::Options{program, arguments, environment, root(), m_output + u'/' + logName});
  if (!service->start()) return nullptr;
  m_services.push_back(std::move(service));
  return m_services.back().get();
}

ChildProcess* World::startService(const QString& program, const QStringList& arguments, const QString& logName) {
  return startService(program, arguments, logName, environment());
}

bool World::startDisplay() {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) return fail(QStringLiteral("Xvfb is not installed"));
  const QString size = QStringLiteral("%1x%2x24").arg(m_options.screen.width()).arg(m_options.screen.height());
  // -displayfd picks a free display and writes its number once it accepts clients.
  ChildProcess* started = startService(xvfb,
                                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), size,
                                        QStringLiteral("-noreset")},
                                       QStringLiteral("xvfb.log"));
  if (!started) return fail(QStringLiteral("Xvfb did not start"));
  QByteArray number;
  const bool announced = waitUntil(
      [&] {
        const QByteArray first = started->output().split('\n').value(0).trimmed();
        bool isNumber = false;
        first.toInt(&isNumber);
        if (isNumber && started->output().contains('\n')) number = first;
        return !number.isEmpty() || !started->running();
      },
      20000);
  if (!announced || number.isEmpty())
    return fail(QStringLiteral("Xvfb did not announce a display: ") + QString::fromLocal8Bit(started->output()));
  m_display = QStringLiteral(":") + QString::fromLatin1(number);
  m_displayServer = started;
  m_desktop = std::make_unique<Desktop>(*this);
  return true;
}

bool World::splitIntoMonitors() {
  for (qsizetype i = 0; i < m_options.monitors.size(); ++i) {
    const QRect& area = m_options.monitors.at(i);
    // Sizes in millimetres at about 96 dots per inch; the first monitor keeps
    // the server's one output, the others have none (a virtual monitor).
    const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                                 .arg(area.width())
                                 .arg(area.width() * 254 / 960)
                                 .arg(area.height())
                                 .arg(area.height() * 254 / 960)
                                 .arg(area.x())
                                 .arg(area.y());
    const QString name = QStringLiteral("MONITOR-%1").arg(i + 1);
    const QString output = i == 0 ? QStringLiteral("screen") : QStringLiteral("none");
    if (run(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), name, geometry, output}) != 0)
      return fail(QStringLiteral("xrandr could not set up the monitor ") + name);
  }
  return true;
}

bool World::setDotsPerInch() {
  // Loaded on the server before any program connects, as a session loads
  // ~/.Xresources at login.
  const QString resources = root() + QStringLiteral("/Xresources");
  if (!writeText(resources, QStringLiteral("Xft.dpi: %1\n").arg(m_options.dotsPerInch).toUtf8()))
    return fail(QStringLiteral("cannot write the X resources"));
  QByteArray output;
  if (run(QStringLiteral("xrdb"), {QStringLiteral("-merge"), QStringLiteral("-nocpp"), resources}, &output) != 0)
    return fail(QStringLiteral("xrdb could not set Xft.dpi: ") + QString::fromLocal8Bit(output));
  return true;
}

bool World::startTrayHost() {
  const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
  if (trayer.isEmpty()) return fail(QStringLiteral("trayer is not installed"));
  if (!startService(
          trayer,
          {QStringLiteral("--edge"), m_options.trayEdge, QStringLiteral("--align"), m_options.trayAlign,
           QStringLiteral("--monitor"), QString::number(m_options.trayMonitor), QStringLiteral("--widthtype"),
           QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
           QStringLiteral("true")},
          QStringLiteral("trayer.log")))
    return fail(QStringLiteral("trayer did not start"));
  // The host owns the tray selection once its window is mapped.
  if (!waitUntil([this] { return m_desktop->trayHostGeometry().has_value(); }, 15000))
    return fail(QStringLiteral("the tray host never showed its window"));
  return true;
}

bool World::startStatusNotifierPanel() {
  const bool top = m_options.trayEdge == QLatin1String("top");
  if (!top && m_options.trayEdge != QLatin1String("bottom"))
    return fail(QStringLiteral("the status notifier panel stands at the top or the bottom, not at the ") +
                m_options.trayEdge);
  if (!m_options.monitors.isEmpty() || m_options.trayMonitor != 0)
    return fail(QStringLiteral("the status notifier panel stands on a screen of one monitor"));
  const QString panel = QStandardPaths::findExecutable(QStringLiteral("xfce4-panel"));
  if (panel.isEmpty()) return fail(QStringLiteral("xfce4-panel is not installed"));
  // The panel keeps its settings in xfconfd, which the bus would start on
  // demand on a desktop; this bus starts nothing, so the world starts it.
  QString settingsDaemon;
  for (const QString& folder : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString candidate = QStringLiteral("/usr/lib/%1/xfce4/xfconf/xfconfd").arg(folder);
    if (QFileInfo(candidate).isExecutable()) settingsDaemon = candidate;
  }
  if (settingsDaemon.isEmpty()) return fail(QStringLiteral("xfconfd (xfconf) is not installed"));
  const QString settings = configHome() + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml");
  if (!writeText(settings, statusNotifierPanelSettings(top, m_options.trayAlign)))
    return fail(QStringLiteral("cannot write the panel's settings"));
  ChildProcess* settingsService = startService(settingsDaemon, {}, QStringLiteral("xfconfd.log"));
  if (!settingsService) return fail(QStringLiteral("xfconfd did not start"));
  if (!waitUntil([&] { return busNameHasOwner(QStringLiteral("org.xfce.Xfconf")) || !settingsService->running(); },
                 60000) ||
      !settingsService->running())
    return fail(QStringLiteral("xfconfd never took its name on the session bus: ") +
                QString::fromLocal8Bit(settingsService->output()));
  if (!startService(panel, {}, QStringLiteral("xfce4-panel.log")))
    return fail(QStringLiteral("xfce4-panel did not start"));
  // Only a watcher with a host registered makes Qt export the item over the
  // bus; before that the app would embed a window as in an XEmbed tray.
  const bool hosting = waitUntil(
      [this] {
        QByteArray output;
        run(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"),
             QStringLiteral("--dest=org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
             QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("string:org.kde.StatusNotifierWatcher"),
             QStringLiteral("string:IsStatusNotifierHostRegistered")},
            &output);
        return output.contains("boolean true") && m_desktop->trayHostGeometry().has_value();
      },
      30000);
  return hosting || fail(QStringLiteral("the panel never showed itself with a status notifier host"));
}

bool World::busNameHasOwner(const QString& name) const {
  QByteArray output;
  run(QStringLiteral("dbus-send"),
      {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
       QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
       QStringLiteral("string:") + name},
      &output);
  return output.contains("boolean true");
}

bool World::startBus() {
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (daemon.isEmpty()) return fail(QStringLiteral("dbus-daemon is not installed"));
  const QString socket = runtimeFolder() + QStringLiteral("/bus");
  const QString config = root() + QStringLiteral("/session-bus.conf");
  if (!writeText(config, busConfig(socket))) return fail(QStringLiteral("cannot write the bus configuration"));
  // The daemon prints its address once it listens. Its socket file is no such
  // sign: it is made before the daemon listens on it, and a client that
  // connects in between (the panel's settings daemon, on a busy machine) is
  // refused.
  ChildProcess* started = startService(daemon,
                                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")},
                                       QStringLiteral("dbus.log"));
  if (!started) return fail(QStringLiteral("dbus-daemon did not start"));
  const QByteArray address = (QStringLiteral("unix:path=") + socket).toLocal8Bit();
  if (!waitUntil([&] { return started->output().contains(address) || !started->running(); }, 60000) ||
      !started->running())
    return fail(QStringLiteral("the session bus did not start: ") + QString::fromLocal8Bit(started->output()));
  m_busAddress = QStringLiteral("unix:path=") + socket;
  return true;
}

bool World::startWindowManager() {
  const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
  if (openbox.isEmpty()) return fail(QStringLiteral("openbox is not installed"));
  if (!startService(openbox, {}, QStringLiteral("openbox.log"))) return fail(QStringLiteral("openbox did not start"));
  // A manager that publishes EWMH names itself on the root window.
  const bool published = waitUntil(
      [this] {
        QByteArray output;
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, &output);
        return output.contains("window id");
      },
      15000);
  return published || fail(QStringLiteral("openbox never published itself on the root window"));
}

bool World::startAccessibility() {
  const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
  if (!QFileInfo::exists(launcher)) return fail(QStringLiteral("at-spi2-core is not installed"));
  if (!startService(launcher, {QStringLiteral("--launch-immediately")}, QStringLiteral("atspi.log")))
    return fail(QStringLiteral("the accessibility bus did not start"));
  const bool answering = waitUntil(
      [this] {
        return run(QStringLiteral("dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                    QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus.GetAddress")}) == 0;
      },
      15000);
  return answering || fail(QStringLiteral("the accessibility bus never answered"));
}

bool World::startAudio() {
  const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  if (pulseaudio.isEmpty()) return fail(QStringLiteral("pulseaudio is not installed"));
  const QString folder = runtimeFolder() + QStringLiteral("/pulse");
  makePrivateFolder(folder);
  const QString socket = folder + QStringLiteral("/native");
  const QString script = root() + QStringLiteral("/audio.pa");
  if (!writeText(script, pulseScript(socket))) return fail(QStringLiteral("cannot write the audio set-up"));
  QProcessEnvironment environment = this->environment();
  environment.remove(QStringLiteral("PULSE_SERVER"));
  environment.remove(QStringLiteral("DISPLAY"));  // no X11 bell or publishing modules
  ChildProcess* started = startService(
      pulseaudio,
      {QStringLiteral("-n"), QStringLiteral("-F"), script, QStringLiteral("--daemonize=no"),
       QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
       QStringLiteral("--log-target=stderr")},
      QStringLiteral("pulseaudio.log"), environment);
  if (!started) return fail(QStringLiteral("pulseaudio did not start"));
  const bool answering = waitUntil(
      [&] {
        if (!started->running()) return true;
        return QFileInfo::exists(socket) && run(QStringLiteral("pactl"), {QStringLiteral("info")}, nullptr, 5000) == 0;
      },
      20000);
  if (!answering || !started->running())
    return fail(QStringLiteral("pulseaudio did not answer: ") + QString::fromLocal8Bit(started->output()));
  return true;
}

void World::setDefault(const QString& key, const QJsonValue& value) { m_defaults.insert(key, value); }

void World::removeDefault(const QString& key) { m_defaults.remove(key); }

bool World::writeDefaults() const {
  const QString path = configHome() + QStringLiteral("/Brevio/defaults.json");
  if (!writeText(path, QJsonDocument(m_defaults).toJson(QJsonDocument::Indented))) return false;
  return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QJsonObject World::storedDefaults() const {
  QFile file(configHome() + QStringLiteral("/Brevio/defaults.json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

bool World::adoptStoredDefaults() {
  QFile file(configHome() + QStringLiteral("/Brevio/defaults.json"));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QJsonDocument stored = QJsonDocument::fromJson(file.readAll());
  if (!stored.isObject()) return false;
  m_defaults = stored.object();
  return true;
}

bool World::startApp(const QStringList& arguments, const QString& logName) {
  if (!ready()) return false;
  if (!writeDefaults()) return fail(QStringLiteral("cannot write the user defaults"));
  ChildProcess::Options options{tavlinExecutable(), arguments, environment(), home(),
                                m_output + u'/' + safeFileName(logName) + QStringLiteral(".log")};
  options.terminal = true;
  // Replacing the previous run would stop it; stopped first, it is judged.
  if (m_app) m_app->stop(5000);
  judgeFinishedRun();
  m_app = std::make_unique<ChildProcess>(std::move(options));
  m_appRunJudged = false;
  return m_app->start();
}

QString World::appLog() const { return m_app ? QString::fromUtf8(m_app->output()) : QString(); }

void World::stopApp(int graceMs) {
  if (m_app) m_app->stop(graceMs);
  judgeFinishedRun();
}

// Every run of the app is judged once it has ended, whatever the test drives.
void World::judgeFinishedRun() {
  if (!m_app || m_app->running() || m_appRunJudged) return;
  m_appRunJudged = true;
  expectNoKeyringCallOnTheInterfacesThread();
  expectEndByExitOrSentSignal();
}

// A keyring call on the interface's thread could have held every window
// until the keyring answered.
void World::expectNoKeyringCallOnTheInterfacesThread() {
  QStringList calls;
  for (const QString& line : appLog().split(QLatin1Char('\n')))
    if (line.contains(QStringLiteral("made on the interface's thread"))) calls.append(line);
  EXPECT_TRUE(calls.isEmpty()) << "the app asked the keyring on its interface's thread:\n"
                               << calls.join(QLatin1Char('\n')).toStdString();
}

// The app ends by exiting, or by the TERM or KILL that the world or the test
// sent it; any other signal is a fault of the app, also one at quit after
// every check of the test has passed.
void World::expectEndByExitOrSentSignal() {
  if (m_app->exitStatus() != QProcess::CrashExit) return;
  const int signal = m_app->exitCode();  // a signal's number when it crashed
  if (signal == SIGTERM || signal == SIGKILL) return;
  const QStringList lines = appLog().split(QLatin1Char('\n'));
  ADD_FAILURE() << "tavlin died of signal " << signal << " (" << ::strsignal(signal)
                 << "); the end of its log:\n"
                 << lines.mid(std::max<qsizetype>(0, lines.size() - 20)).join(QLatin1Char('\n')).toStdString();
}

std::unique_ptr<ChildProcess> World::startProgram(const QString& name, const QString& program,
                                                  const QStringList& arguments, bool keepStdin) {
  ChildProcess::Options options{program, arguments, environment(), home(),
                                m_output + QLatin1Char('/') + safeFileName(name) + QStringLiteral(".log")};
  options.keepStdin = keepStdin;
  auto child = std::make_unique<ChildProcess>(std::move(options));
  if (!child->start()) return nullptr;
  return child;
}

int World::run(const QString& program, const QStringList& arguments, QByteArray* output, int stallMs) const {
  QProcess process;
  process.setProcessEnvironment(environment());
  process.setWorkingDirectory(home());
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, arguments);
  if (!process.waitForStarted(stallMs)) return -1;
  QByteArray collected;
  const bool finished = waitWhileProgressing(process, collected, stallMs);
  if (!finished) {
    process.kill();
    process.waitForFinished(5000);
  }
  collected += process.readAll();
  if (output) *output = collected;
  if (!finished) return -1;
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void World::interceptProgram(const QString& name) {
  const QString script = root() + QStringLiteral("/bin/") + name;
  const QString calls = root() + QStringLiteral("/calls/") + name;
  QDir().mkpath(QFileInfo(calls).absolutePath());
  const QByteArray text = "#!/bin/sh\n"
                          "line=''\n"
                          "for argument in \"$@\"; do line=\"$line$argument\t\"; done\n"
                          "printf '%s\\n' \"$line\" >> '" +
                          calls.toUtf8() + "'\n";
  writeText(script, text);
  QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList World::interceptedCalls(const QString& name) const {
  QFile file(root() + QStringLiteral("/calls/") + name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool World::waitForLog(const QString& text, int timeoutMs) {
  return waitUntil([&] { return appLog().contains(text); }, timeoutMs);
}

std::optional<QString> World::waitForFile(const QString& folder, const QString& pattern, int timeoutMs) {
  const QRegularExpression expression(pattern);
  std::optional<QString> found;
  waitUntil(
      [&] {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
          const QString path = it.next();
          if (expression.match(QDir(folder).relativeFilePath(path)).hasMatch()) {
            found = path;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return found;
}

bool World::writeSpokenRecording(const QString& text, const QString& path) {
  static int counter = 0;
  const QString spoken = root() + QStringLiteral("/spoken-%1.wav").arg(++counter);
  QByteArray output;
  if (run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, text}, &output) != 0) {
    ADD_FAILURE() << "espeak-ng failed: " << output.toStdString();
    return false;
  }
  if (run(QStringLiteral("sox"), {spoken, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                   QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), path},
          &output) != 0) {
    ADD_FAILURE() << "sox failed: " << output.toStdString();
    return false;
  }
  return true;
}

bool World::playSpeech(const QString& sink, const QString& text, const QString& voice, int wordGap) {
  static int counter = 0;
  const QString wav = root() + QStringLiteral("/speech-%1.wav").arg(++counter);
  QByteArray output;
  QStringList arguments{QStringLiteral("-v"), voice, QStringLiteral("-s"), QStringLiteral("150")};
  if (wordGap > 0) arguments << QStringLiteral("-g") << QString::number(wordGap);
  arguments << QStringLiteral("-w") << wav << text;
  if (run(QStringLiteral("espeak-ng"), arguments, &output) != 0) {
    ADD_FAILURE() << "espeak-ng failed: " << output.toStdString();
    return false;
  }
  if (run(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, wav}, &output, 120000) != 0) {
    ADD_FAILURE() << "paplay failed: " << output.toStdString();
    return false;
  }
  return true;
}

QString World::screenshotCopyFolder() {
  const QString chosen = qEnvironmentVariable("BREVIO_SCREENSHOT_DIR");
  if (!chosen.isEmpty()) return chosen;
  const QString checkout = QFileInfo(QStringLiteral(BREVIO_SOURCE_DIR)).fileName();
  const QString folder = QStringLiteral("/work/screens/") + checkout;
  return QFileInfo(folder).isDir() ? folder : QString();
}

QString World::screenshot(const QString& name, std::optional<QRect> area) {
  if (!m_desktop) return {};
  const QString path = m_output + QLatin1Char('/') + safeFileName(name) + QStringLiteral(".png");
  if (!m_desktop->capture(path, area)) return {};
  const QString copies = screenshotCopyFolder();
  if (!copies.isEmpty()) {
    const QString copy = copies + QLatin1Char('/') + QFileInfo(m_output).fileName() + QLatin1Char('-') +
                         QFileInfo(path).fileName();
    QFile::remove(copy);
    QFile::copy(path, copy);
  }
  return path;
}

}  // namespace brevio::e2e
