// The program entry: chooses the agent server, the migration self-test or the
// application from the command line, before any window exists.

#include "agent/AgentServer.h"
#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "app/BundleRenameMigration.h"
#include "app/CrashReporter.h"
#include "app/LaunchMode.h"
#include "app/QuitCause.h"
#include "app/SystemLaunchSteps.h"
#include "app/UnixSignals.h"
#include "library/window/AppIcon.h"
#include "ui/PopupAppearance.h"
#include "platform/core/AppPaths.h"
#include "platform/core/DownloadNetwork.h"
#include "platform/core/Log.h"
#include "platform/core/ProcessHeap.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/LostDisplay.h"
#include "platform/desktop/RunningInstances.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace {

BREVIO_LOG_CATEGORY(lcMain, "General")

QStringList argumentList(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  return arguments;
}

// No window system is touched in this mode: it must run without a display.
int runAgentServerMode(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  brevio::installLogHandler();
  brevio::UserDefaults::standard().watchForOutsideEdits();
  return QCoro::waitFor(brevio::runAgentServer());
}

QList<QUrl> linkArguments(const QStringList& arguments) {
  QList<QUrl> links;
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (arguments.at(i).startsWith(QStringLiteral("tavlin:"), Qt::CaseInsensitive)) links.append(QUrl(arguments.at(i)));
  return links;
}

int runApplication(int argc, char** argv, const QStringList& arguments) {
  // The desktop's own file dialogs keep the desktop's colours: ours follow
  // the app's appearance.
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QApplication app(argc, argv);
  brevio::installPopupAppearance(app);
  QApplication::setApplicationName(QStringLiteral("Tavlin"));
  QApplication::setApplicationVersion(brevio::appVersion());
  QApplication::setDesktopFileName(QString::fromLatin1(brevio::kBundleIdentifier));
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(brevio::ownAppIcon());
  brevio::installLogHandler();
  brevio::endAtOnceWhenTheDisplayGoesAway();
  brevio::QuitCause::watchApplication();
  // Settings edited in defaults.json while the app runs are taken in.
  brevio::UserDefaults::standard().watchForOutsideEdits();

  brevio::RunningInstances instances(brevio::appRuntimeFolder());
  // A link opened while a copy runs goes to that copy; this process ends.
  const QList<QUrl> links = linkArguments(arguments);
  if (!links.isEmpty()) {
    for (const qint64 pid : instances.otherInstances()) {
      bool delivered = true;
      for (const QUrl& link : links)
        delivered = delivered && instances.send(pid, "open-url " + link.toString(QUrl::FullyEncoded).toUtf8());
      if (delivered) return 0;
    }
  }
  instances.listen();

  brevio::wireApplicationHooks();
  brevio::AppDelegate delegate([&](brevio::AppDelegate& owner) {
    return std::make_unique<brevio::SystemLaunchSteps>(owner, instances, arguments);
  });
  QObject::connect(&instances, &brevio::RunningInstances::messageReceived, &app, [&delegate](const QByteArray& message,
                                                                                             qint64 sender) {
    if (message == "terminate") {
      const QString cause = brevio::QuitCause::terminateText(sender, brevio::QuitCause::commandLineOf(sender));
      // A copy started for another home has notes of its own: it ends its own copies, not this one.
      if (brevio::QuitCause::keepsAnotherDataFolder(sender)) {
        qCInfo(lcMain).noquote() << QStringLiteral("%1 is ignored: that copy keeps another data folder").arg(cause);
        return;
      }
      // The same path as a quit the user asks for: a recording asks first.
      if (delegate.shouldTerminateDecision() == brevio::QuitGuard::Reply::TerminateNow) {
        brevio::QuitCause::record(cause);
        QCoreApplication::quit();
      } else {
        qCInfo(lcMain).noquote() << QStringLiteral("%1 waits on the running work").arg(cause);
      }
    } else if (message.startsWith("open-url ")) {
      delegate.openURLs({QUrl(QString::fromUtf8(message.mid(9)))});
    } else if (message == "reopen") {
      delegate.handleReopen(false);
    }
  });
  brevio::quitOnTerminationSignals();

  QTimer::singleShot(0, &delegate, [&delegate, links] {
    delegate.launch();
    if (!links.isEmpty()) delegate.openURLs(links);
  });
  app.exec();
  // Downloads still running end here, while everything they report to is
  // alive, so no transfer thread outlives the application object.
  brevio::DownloadNetwork::abortAllAndWait(std::chrono::seconds(10));
  delegate.willTerminate();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Capture, recognition and model loading run on many short-lived threads.
  brevio::limitHeapArenas();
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
