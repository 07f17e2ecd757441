#include "app/FeedUpdateFramework.h"

#include "app/QuitCause.h"
#include "app/UpdateFeed.h"
#include "app/UpdateSignature.h"
#include "platform/core/AppPaths.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QPushButton>

#include <qcoro/qcoronetworkreply.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcUpdater, "Updater")

namespace {

constexpr int kTransferTimeoutMs = 60000;

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// Feeds and downloads travel over https; plain http only to this machine.
bool isAllowedAddress(const QUrl& url) {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

std::optional<QUrl> feedAddress() {
  const std::optional<QString> text = UserDefaults::standard().string(QLatin1String(kUpdateFeedURLKey));
  if (!text || text->trimmed().isEmpty()) return std::nullopt;
  return QUrl(text->trimmed(), QUrl::StrictMode);
}

// Why `bytes` may not be installed; none when they carry a build newer than
// the running one.
std::optional<QString> notNewerError(const QByteArray& bytes, const UpdateItem& item, const QString& runningVersion) {
  const std::optional<QString> built = buildVersionIn(bytes);
  if (built && compareVersions(*built, runningVersion) > 0) return std::nullopt;
  qCWarning(lcUpdater).noquote() << "brevio updater: the download offered as" << item.displayVersion << "is build"
                                 << built.value_or(QStringLiteral("(unknown)")) << "and was discarded";
  return QStringLiteral("The update offered as Tavlin %1 is not newer than the version you have (%2), so it was not "
                        "installed. Tavlin is unchanged.")
      .arg(item.displayVersion, runningVersion);
}

class DialogUpdateWindows final : public UpdateWindows {
 public:
  Choice offerUpdate(const UpdateItem& item, const QString& runningVersion) override {
    QMessageBox box;
    dress(box, QStringLiteral("A new version of Tavlin is available"),
                                QStringLiteral("Tavlin %1 is available; you have %2. Install it now? Tavlin will "
                                               "restart when the update is installed.")
                                    .arg(item.displayVersion, runningVersion));
    QPushButton* install = box.addButton(QStringLiteral("Install Update"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Remind Me Later"), QMessageBox::RejectRole);
    box.setDefaultButton(install);
    box.exec();
    return box.clickedButton() == install ? Choice::Install : Choice::Later;
  }

  void announceUpdate(const UpdateItem& item, const QString& runningVersion) override {
    QMessageBox box;
    dress(box, QStringLiteral("A new version of Tavlin is available"),
                                QStringLiteral("Tavlin %1 is available; you have %2. Tavlin was installed by your "
                                               "system's package manager: update it there.")
                                    .arg(item.displayVersion, runningVersion));
    box.addButton(QMessageBox::Ok);
    box.exec();
  }

  void showUpToDate(const QString& runningVersion) override {
    QMessageBox box;
    dress(box, QStringLiteral("You're up to date"),
                                QStringLiteral("Tavlin %1 is the newest version available.").arg(runningVersion));
    box.addButton(QMessageBox::Ok);
    box.exec();
  }

  void showError(const QString& message) override {
    QMessageBox box;
    dress(box, QStringLiteral("Update failed"), message);
    box.setIcon(QMessageBox::Warning);
    box.addButton(QMessageBox::Ok);
    box.exec();
  }

 private:
  static void dress(QMessageBox& box, const QString& title, const QString& text) {
    box.setWindowTitle(QStringLiteral("Software Update"));
    box.setText(title);
    box.setInformativeText(text);
    // A tray application has no window in front: this one must come forward.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
  }
};

void relaunchExecutable(const QString& executablePath) {
  qCInfo(lcUpdater).noquote() << "brevio updater: relaunching" << Private(executablePath);
  QProcess::startDetached(executablePath, {});
  QuitCause::record(QStringLiteral("the update was installed and the app starts again"));
  QCoreApplication::quit();
}

}  // namespace

std::unique_ptr<UpdateWindows> UpdateWindows::dialogs() { return std::make_unique<DialogUpdateWindows>(); }

FeedUpdateFramework::FeedUpdateFramework(UpdaterDelegate& updaterDelegate, UserDriverDelegate& userDriver,
                                         QObject* parent)
    : QObject(parent),
      windows(UpdateWindows::dialogs()),
      install(ExecutableInstall::running()),
      runningVersion(appVersion()),
      updateKey(installedUpdateKey(QCoreApplication::applicationFilePath())),
      relaunch(&relaunchExecutable),
      applicationHasFocus([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }),
      m_updaterDelegate(updaterDelegate),
      m_userDriver(userDriver),
      m_network(std::make_unique<QNetworkAccessManager>()) {
  if (QCoreApplication* application = QCoreApplication::instance())
    connect(application, &QCoreApplication::aboutToQuit, this, &FeedUpdateFramework::installWaitingUpdateAtQuit);
}

FeedUpdateFramework::~FeedUpdateFramework() = default;

std::optional<QString> FeedUpdateFramework::start() {
  if (m_started) return std::nullopt;
  const std::optional<QUrl> feed = feedAddress();
  if (!feed) return QStringLiteral("Updates are off because no update feed address is set.");
  if (!isAllowedAddress(*feed))
    return QStringLiteral("Updates are off because the update feed address is not a valid https address.");
  if (!isEd25519PublicKey(publicKey()))
    return QStringLiteral("Updates are off because this build carries no valid key for checking update signatures.");
  m_started = true;
  QPointer<FeedUpdateFramework> self(this);
  m_schedule = Clock::shared().schedule(
      kFirstCheckDelay,
      [self] {
        if (self && self->m_phase == Phase::Idle) QCoro::connect(self->runScheduledCheck(), self.data(), [] {});
      },
      kCheckInterval);
  return std::nullopt;
}

bool FeedUpdateFramework::canCheckForUpdates() const {
  return m_started && (m_phase == Phase::Idle || m_phase == Phase::Waiting);
}

void FeedUpdateFramework::checkForUpdates() {
  if (!canCheckForUpdates()) return;
  QCoro::connect(runUserCheck(), this, [] {});
}

bool FeedUpdateFramework::allowsAutomaticUpdates() const {
  return install.kind() == ExecutableInstall::Kind::UserWritable;
}

bool FeedUpdateFramework::automaticallyDownloadsUpdates() const {
  return UserDefaults::standard().boolean(QLatin1String(kUpdateAutomaticallyDownloadsKey));
}

void FeedUpdateFramework::setAutomaticallyDownloadsUpdates(bool on) {
  UserDefaults::standard().set(QLatin1String(kUpdateAutomaticallyDownloadsKey), on);
}

QCoro::Task<void> FeedUpdateFramework::runScheduledCheck() {
  if (!m_started || m_phase != Phase::Idle) co_return;
  co_await runCheck(false);
}

QCoro::Task<void> FeedUpdateFramework::runUserCheck() {
  if (!canCheckForUpdates()) co_return;
  if (m_phase == Phase::Waiting && m_found) {
    // An update found earlier and held back: the user now asks for it.
    co_await present(*m_found);
    co_return;
  }
  co_await runCheck(true);
}

QCoro::Task<void> FeedUpdateFramework::runCheck(bool userInitiated) {
  QPointer<FeedUpdateFramework> self(this);
  m_phase = Phase::Working;
  const std::optional<QUrl> feed = feedAddress();
  if (!feed || !isAllowedAddress(*feed)) {
    if (userInitiated) showError(QStringLiteral("Tavlin can't check for updates because the update feed address "
                                                "is not a valid https address. Correct it in the settings."));
    finishSession();
    co_return;
  }
  const std::variant<QByteArray, QString> fetched = co_await fetch(*feed, kMaxFeedBytes);
  if (!self) co_return;
  if (const QString* error = std::get_if<QString>(&fetched)) {
    qCWarning(lcUpdater).noquote() << "brevio updater: the feed could not be fetched (" + *error + ")";
    if (userInitiated)
      showError(QStringLiteral("Tavlin couldn't check for updates (%1). Check your internet connection and try "
                               "again.")
                    .arg(*error));
    finishSession();
    co_return;
  }
  const auto parsed = parseUpdateFeed(std::get<QByteArray>(fetched));
  if (const UpdateFeedError* error = std::get_if<UpdateFeedError>(&parsed)) {
    qCWarning(lcUpdater).noquote() << "brevio updater: the feed could not be read (" + error->message + ")";
    if (userInitiated)
      showError(QStringLiteral("Tavlin couldn't read the update feed (%1). Try again later.").arg(error->message));
    finishSession();
    co_return;
  }
  const std::optional<UpdateItem> newest = newestUpdate(std::get<QList<UpdateItem>>(parsed), runningVersion);
  if (!newest) {
    if (userInitiated) showModal([this] { windows->showUpToDate(runningVersion); });
    finishSession();
    co_return;
  }
  qCInfo(lcUpdater).noquote() << "brevio updater: found" << newest->displayVersion;
  m_found = newest;
  if (!userInitiated) {
    if (automaticallyDownloadsUpdates() && allowsAutomaticUpdates()) {
      const std::optional<QString> error = co_await downloadAndStage(*newest);
      if (!self) co_return;
      if (error) {
        qCWarning(lcUpdater).noquote() << "brevio updater: the background download failed (" + *error + ")";
        finishSession();
      } else {
        m_phase = Phase::Waiting;
      }
      co_return;
    }
    if (m_userDriver.supportsGentleScheduledUpdateReminders() &&
        !m_userDriver.shouldHandleShowingScheduledUpdate(*newest, applicationHasFocus && applicationHasFocus())) {
      m_phase = Phase::Waiting;
      co_return;
    }
  }
  co_await present(*newest);
}

QCoro::Task<void> FeedUpdateFramework::present(UpdateItem item) {
  QPointer<FeedUpdateFramework> self(this);
  m_phase = Phase::Working;
  m_userDriver.willHandleShowingUpdate(true, item);
  if (install.kind() == ExecutableInstall::Kind::SystemPackage) {
    showModal([this, &item] { windows->announceUpdate(item, runningVersion); });
    finishSession();
    co_return;
  }
  UpdateWindows::Choice choice = UpdateWindows::Choice::Later;
  showModal([this, &item, &choice] { choice = windows->offerUpdate(item, runningVersion); });
  if (choice == UpdateWindows::Choice::Later) {
    finishSession();
    co_return;
  }
  if (!m_staged) {
    const std::optional<QString> error = co_await downloadAndStage(item);
    if (!self) co_return;
    if (error) {
      showError(*error);
      finishSession();
      co_return;
    }
  }
  m_phase = Phase::AwaitingRelaunch;
  auto installBlock = [self, item] {
    if (self && self->m_phase == Phase::AwaitingRelaunch) self->installAndRelaunch(item);
  };
  if (!m_updaterDelegate.postponeRelaunch(item, installBlock)) installAndRelaunch(item);
}

QCoro::Task<std::optional<QString>> FeedUpdateFramework::downloadAndStage(UpdateItem item) {
  QPointer<FeedUpdateFramework> self(this);
  if (!isAllowedAddress(item.downloadUrl))
    co_return QStringLiteral("The update to Tavlin %1 is offered from an address that is not https, so it was not "
                             "downloaded. Tavlin is unchanged.")
        .arg(item.displayVersion);
  const std::variant<QByteArray, QString> fetched = co_await fetch(item.downloadUrl, kMaxDownloadBytes);
  if (!self) co_return std::nullopt;
  if (const QString* error = std::get_if<QString>(&fetched))
    co_return QStringLiteral("The update to Tavlin %1 couldn't be downloaded (%2). Check your internet connection "
                             "and try again.")
        .arg(item.displayVersion, *error);
  const QByteArray& bytes = std::get<QByteArray>(fetched);
  if ((item.length > 0 && bytes.size() != item.length) || !verifyEd25519(bytes, item.edSignature, publicKey())) {
    qCWarning(lcUpdater).noquote() << "brevio updater: the download of" << item.displayVersion
                                   << "failed its signature check and was discarded";
    co_return QStringLiteral("The update to Tavlin %1 could not be verified, so it was not installed. Tavlin is "
                             "unchanged; try again later.")
        .arg(item.displayVersion);
  }
  if (const std::optional<QString> error = notNewerError(bytes, item, runningVersion)) co_return *error;
  if (const std::optional<QString> error = install.stage(bytes))
    co_return QStringLiteral("The update to Tavlin %1 couldn't be saved (%2). Tavlin is unchanged; check that you "
                             "can write to %3 and try again.")
        .arg(item.displayVersion, *error, QFileInfo(install.executablePath()).absolutePath());
  m_staged = true;
  co_return std::nullopt;
}

QCoro::Task<std::variant<QByteArray, QString>> FeedUpdateFramework::fetch(QUrl url, qint64 limit) {
  QNetworkRequest request(url);
  request.setTransferTimeout(kTransferTimeoutMs);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = m_network->get(request);
  bool tooLarge = false;
  const QMetaObject::Connection watch = connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit, &tooLarge](qint64 received, qint64 total) {
    if (received > limit || total > limit) {
      tooLarge = true;
      reply->abort();
    }
  });
  co_await qCoro(reply).waitForFinished();
  disconnect(watch);
  reply->deleteLater();
  if (tooLarge) co_return QStringLiteral("the file is larger than %1 bytes").arg(limit);
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid() && status.toInt() != 200)
    co_return QStringLiteral("the server answered with status %1").arg(status.toInt());
  if (reply->error() != QNetworkReply::NoError) co_return reply->errorString();
  co_return reply->readAll();
}

std::optional<QString> FeedUpdateFramework::installStaged(const UpdateItem& item) {
  // Checked once more: only the bytes that verify are ever moved into place.
  const QByteArray staged = install.readStaged();
  if (!verifyEd25519(staged, item.edSignature, publicKey())) {
    install.discardStaged();
    m_staged = false;
    return QStringLiteral("The update to Tavlin %1 could not be verified, so it was not installed. Tavlin is "
                          "unchanged; try again later.")
        .arg(item.displayVersion);
  }
  if (const std::optional<QString> error = notNewerError(staged, item, runningVersion)) {
    install.discardStaged();
    m_staged = false;
    return error;
  }
  if (const std::optional<QString> error = install.replaceWithStaged()) {
    m_staged = false;
    return QStringLiteral("The update to Tavlin %1 couldn't be installed (%2). Tavlin is unchanged; check that you "
                          "can write to %3 and try again.")
        .arg(item.displayVersion, *error, QFileInfo(install.executablePath()).absolutePath());
  }
  m_staged = false;
  qCInfo(lcUpdater).noquote() << "brevio updater: installed" << item.displayVersion;
  return std::nullopt;
}

void FeedUpdateFramework::installAndRelaunch(const UpdateItem& item) {
  if (const std::optional<QString> error = installStaged(item)) {
    showError(*error);
    finishSession();
    return;
  }
  finishSession();
  if (relaunch) relaunch(install.executablePath());
}

void FeedUpdateFramework::installWaitingUpdateAtQuit() {
  if (!m_found || !m_staged) return;
  if (m_phase != Phase::Waiting && m_phase != Phase::AwaitingRelaunch) return;
  const UpdateItem item = *m_found;
  if (const std::optional<QString> error = installStaged(item))
    qCWarning(lcUpdater).noquote() << "brevio updater: the update could not be installed at quit (" + *error + ")";
  finishSession();
}

void FeedUpdateFramework::finishSession() {
  if (m_staged) install.discardStaged();
  m_staged = false;
  m_found.reset();
  m_phase = Phase::Idle;
  m_userDriver.updateSessionWillFinish();
}

void FeedUpdateFramework::showModal(const std::function<void()>& show) {
  m_userDriver.modalAlertWillShow();
  show();
  m_userDriver.modalAlertDidShow();
}

void FeedUpdateFramework::showError(const QString& message) {
  showModal([this, &message] { windows->showError(message); });
}

QByteArray FeedUpdateFramework::publicKey() const { return updateKey; }

QByteArray installedUpdateKey(const QString& executablePath) {
  const QString bin = QFileInfo(executablePath).absolutePath();
  QFile file(QDir::cleanPath(bin + QStringLiteral("/../share/Brevio/update-signing-key.pub")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(1024).trimmed();
}

}  // namespace brevio
