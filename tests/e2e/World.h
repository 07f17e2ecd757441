#pragma once

#include "e2e/ChildProcess.h"
#include "e2e/FakeModelServer.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace brevio::e2e {

class Desktop;

// How long an outside program the tests lean on (screen capture, text
// recognition, a reference script) may stand still before it counts as hung.
inline constexpr int kOutsideProgramStallMs = 3 * 60 * 1000;

// A sealed world for running the real `tavlin` executable as a user would:
// its own HOME and XDG folders, an X server (Xvfb) with a tray host, a
// PulseAudio daemon with a null-sink microphone and a null-sink speaker, a
// D-Bus session bus that activates nothing, a language-model server on
// loopback, the user defaults written before the start, and an empty vault
// (none at all in a fresh home).
// Everything it starts ends with it, also when the test fails.
class World {
 public:
  struct Options {
    QSize screen{1280, 800};
    // What shows the app's tray item: an XEmbed tray (trayer), which embeds
    // the app's own window and lets the app draw its menu; a panel that hosts
    // StatusNotifierItems (xfce4-panel's status tray, with openbox beside it
    // as on a desktop), which reads the item and its menu over the session
    // bus and draws and places the menu itself; or nothing at all.
    enum class TrayHost { None, XEmbed, StatusNotifier };
    bool display = true;       // Xvfb and the tray host
    TrayHost trayHost = TrayHost::XEmbed;
    bool audio = true;         // the private PulseAudio
    bool bus = true;           // the private session bus
    bool modelServer = true;   // the loopback provider, stored as the chosen model
    bool windowManager = false;  // openbox, publishing the active window (EWMH)
    bool accessibility = false;  // an accessibility (AT-SPI) bus on the session bus
    // The home as a user's is: no notes folder made and no `vaultPath`
    // stored, so the app meets its default folder, ~/vault, missing.
    bool freshHome = false;
    // Splits the one X screen into these monitors (RandR), which the app sees
    // as separate screens; `screen` must hold them all. Empty: one screen.
    QList<QRect> monitors;
    // Where the tray host stands: its screen edge ("top", "bottom", "left",
    // "right"; the status notifier panel stands at the top or the bottom) and
    // where along it the icons gather ("right", "left", "center").
    QString trayEdge = QStringLiteral("top");
    QString trayAlign = QStringLiteral("right");
    // The monitor (of `monitors`) the tray host stands on.
    int trayMonitor = 0;
    // The X resource Xft.dpi as a user's session sets it for a dense screen
    // (192: every program draws at twice the size); 0 leaves it unset.
    int dotsPerInch = 0;
  };

  // The sink whose monitor the application records as the system audio (the
  // other people), and the sink that feeds the default source (the user).
  static constexpr char kSystemSink[] = "speaker";
  static constexpr char kMicrophoneSink[] = "microphone_in";

  World();
  explicit World(Options options);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // False when a service did not start; `problem()` says which and why.
  bool ready() const { return m_problem.isEmpty(); }
  QString problem() const { return m_problem; }

  // Folders; all but outputFolder() are removed when the world ends.
  QString root() const { return m_root.path(); }
  QString home() const;
  QString configHome() const;
  QString dataHome() const;
  QString cacheHome() const;
  QString runtimeFolder() const;
  QString vault() const;
  // Commits whatever the vault holds now as its first commit, as a user's
  // notes folder already under git would be; false when git refused.
  bool commitVaultAsIs();
  // Where this test's screenshots and logs stay after it ends:
  // <build>/e2e-output/<Suite>.<Test>/
  QString outputFolder() const { return m_output; }

  // The environment every program in the world runs with.
  QProcessEnvironment environment() const;
  // A variable added to that environment, as a user's session sets one for
  // the app (e.g. a file of other model pins). Set before startApp().
  void setEnvironmentVariable(const QString& name, const QString& value) { m_extraEnvironment.insert(name, value); }
  QString display() const { return m_display; }
  // Ends the X server at once, as its crash would; false without one.
  bool killDisplay();
  const Options& options() const { return m_options; }
  QString pulseServer() const;
  QString busAddress() const { return m_busAddress; }
  // Whether a program holds `name` on the world's session bus now.
  bool busNameHasOwner(const QString& name) const;

  FakeModelServer& modelServer() { return *m_modelServer; }
  Desktop& desktop() { return *m_desktop; }

  // User defaults as $XDG_CONFIG_HOME/Brevio/defaults.json holds them; set
  // before startApp(). The world presets: onboarding done, the vault (not
  // in a fresh home), and
  // (with the model server) the custom endpoint as the chosen model.
  void setDefault(const QString& key, const QJsonValue& value);
  void removeDefault(const QString& key);
  QJsonObject defaults() const { return m_defaults; }
  bool writeDefaults() const;
  // The defaults file as the app has it now; empty when it is unreadable.
  QJsonObject storedDefaults() const;
  // The defaults file as the app left it, which the next startApp() writes
  // back: a restart keeps what the user changed in the app.
  bool adoptStoredDefaults();

  // The real application. Its standard output and error are a terminal, so
  // it logs there; the log is in the output folder as app.log, or as
  // <logName>.log for a later start of the same world (a restart).
  bool startApp(const QStringList& arguments = {}, const QString& logName = QStringLiteral("app"));
  ChildProcess* app() { return m_app.get(); }
  QString appLog() const;
  // Asks the application to end (TERM) and waits; KILL after `graceMs`.
  void stopApp(int graceMs = 10000);

  // Runs another program in the world (any executable, e.g. `tavlin --mcp`
  // with input on a pipe). Its output goes to <outputFolder>/<name>.log.
  std::unique_ptr<ChildProcess> startProgram(const QString& name, const QString& program,
                                             const QStringList& arguments, bool keepStdin = false);
  // Runs a program to its end; its exit code, -1 when it failed to run or
  // stood still (no processor time used, no output) for `stallMs`: on a busy
  // machine an outside program is slow, so only a hang ends it early.
  // `output` gets standard output and error.
  int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
          int stallMs = 30000) const;

  // Puts a stand-in for the program `name` first on the world's PATH: it
  // records each call's arguments (one call a line, arguments tab-separated)
  // and succeeds. For programs the application hands work to, such as
  // xdg-open. Call before startApp().
  void interceptProgram(const QString& name);
  QStringList interceptedCalls(const QString& name) const;

  // Bounded waits.
  bool waitForLog(const QString& text, int timeoutMs);
  // The first file below `folder` whose path relative to it matches
  // `pattern` (a regular expression), once one exists.
  std::optional<QString> waitForFile(const QString& folder, const QString& pattern, int timeoutMs);

  // Speech made by espeak-ng, played into a sink (kSystemSink or
  // kMicrophoneSink), with `wordGap` tens of milliseconds between words.
  // Blocks until the sound has been played.
  bool playSpeech(const QString& sink, const QString& text, const QString& voice = QStringLiteral("en-us"),
                  int wordGap = 0);
  // Speech made by espeak-ng, kept at `path` as a 16 kHz mono 16-bit WAV:
  // the recording a person would drag in from the file manager.
  bool writeSpokenRecording(const QString& text, const QString& path);

  // A PNG of the whole screen, or of `area`, saved as <outputFolder>/<name>.png
  // and copied to the screenshot folder of this checkout when that exists.
  // Returns the saved path, empty on failure.
  QString screenshot(const QString& name, std::optional<QRect> area = std::nullopt);

  // Where screenshots are also copied: $BREVIO_SCREENSHOT_DIR, else
  // /work/screens/<this checkout's folder name> when that folder exists.
  static QString screenshotCopyFolder();

 private:
  void startServices();
  ChildProcess* startService(const QString& program, const QStringList& arguments, const QString& logName,
                             const QProcessEnvironment& environment);
  ChildProcess* startService(const QString& program, const QStringList& arguments, const QString& logName);
  bool startDisplay();
  bool splitIntoMonitors();
  bool setDotsPerInch();
  bool startTrayHost();
  bool startStatusNotifierPanel();
  bool startBus();
  bool startWindowManager();
  bool startAccessibility();
  bool startAudio();
  bool fail(const QString& problem);  // keeps the first problem; always false
  void judgeFinishedRun();
  void expectNoKeyringCallOnTheInterfacesThread();
  void expectEndByExitOrSentSignal();

  Options m_options;
  QTemporaryDir m_root;
  QString m_output;
  QString m_problem;
  QString m_display;
  ChildProcess* m_displayServer = nullptr;
  QString m_busAddress;
  QJsonObject m_defaults;
  QHash<QString, QString> m_extraEnvironment;
  std::unique_ptr<FakeModelServer> m_modelServer;
  std::unique_ptr<Desktop> m_desktop;
  // Stopped in reverse order of starting.
  std::vector<std::unique_ptr<ChildProcess>> m_services;
  std::unique_ptr<ChildProcess> m_app;
  bool m_appRunJudged = false;
};

// The real executable the application folder builds.
QString tavlinExecutable();

}  // namespace brevio::e2e
