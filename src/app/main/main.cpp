// The program entry: chooses the agent server, the migration self-test or the
// application from the command line, before any window exists.

#include "agent/AgentServer.h"
#include "app/AppDelegate.h"
#include "app/BundleRenameMigration.h"
#include "app/CrashReporter.h"
#include "app/LaunchMode.h"
#include "app/SystemLaunchSteps.h"
#include "app/UnixSignals.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/RunningInstances.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace {

QStringList argumentList(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  return arguments;
}

// No window system is touched in this mode: it must run without a display.
int runAgentServerMode(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  brevio::installLogHandler();
  return QCoro::waitFor(brevio::runAgentServer());
}

int runApplication(int argc, char** argv, const QStringList& arguments) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavlin"));
  QApplication::setApplicationVersion(brevio::appVersion());
  QApplication::setDesktopFileName(QString::fromLatin1(brevio::kBundleIdentifier));
  QApplication::setQuitOnLastWindowClosed(false);
  brevio::installLogHandler();

  brevio::RunningInstances instances(brevio::appRuntimeFolder());
  instances.listen();

  brevio::AppDelegate delegate([&](brevio::AppDelegate& owner) {
    return std::make_unique<brevio::SystemLaunchSteps>(owner, instances, arguments);
  });
  QObject::connect(&instances, &brevio::RunningInstances::messageReceived, &app, [](const QByteArray& message) {
    if (message == "terminate") QCoreApplication::quit();
  });
  brevio::quitOnTerminationSignals();

  QTimer::singleShot(0, &delegate, [&delegate] { delegate.launch(); });
  app.exec();
  // A clean quit leaves no run marker behind, so the next launch reports nothing.
  brevio::CrashReporter::stopForTermination();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const QStringList arguments = argumentList(argc, argv);
  switch (brevio::launchModeFor(arguments)) {
    case brevio::LaunchMode::AgentServer:
      return runAgentServerMode(argc, argv);
    case brevio::LaunchMode::MigrationSelfTest:
      return brevio::BundleRenameMigration::runSelfTest();
    case brevio::LaunchMode::Application:
      break;
  }
  // A registration, so a value the user stored still wins; never written.
  brevio::UserDefaults::standard().registerDefaults({{QStringLiteral("NSAutoFillHeuristicsEnabled"), false}});
  return runApplication(argc, argv, arguments);
}
