#include "app/LaunchHousekeeping.h"

#include "library/window/LibraryWindow.h"
#include "onboarding/OnboardingOverlay.h"
#include "panel/BrevioModel.h"
#include "platform/core/AppPaths.h"
#include "platform/core/Log.h"
#include "platform/core/ProcessTemporaryFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/GlobalShortcuts.h"
#include "recording/RecordingStore.h"
#include "screen/ScreenContextResume.h"
#include "screen/ScreenContextStore.h"
#include "screen/ScreenRetention.h"
#include "ui/SettingsPage.h"
#include "vault/VaultDoc.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QFile>
#include <QPointer>

namespace brevio {

BREVIO_LOG_CATEGORY(lcHousekeeping, "General")

namespace {

QCoro::Task<void> expireRecordingsOf(QPointer<BrevioModel> model) {
  if (!model) co_return;
  const bool busy = model->mode() == BrevioModel::Mode::Recording || model->isGeneratingNote();
  std::optional<QString> shown;
  if (const std::optional<QUrl> url = model->recordingURL(); url && url->isLocalFile()) shown = url->toLocalFile();
  co_await expireRecordings(busy, shown);
}

}  // namespace

LaunchHousekeeping::Services LaunchHousekeeping::systemServices(BrevioModel& model) {
  Services services;
  services.unfinishedSession = [] { return MeetingRecovery::unfinishedSession(); };
  services.recoveryAttempts = [](const QString& folder) { return qint64(MeetingRecovery::attempts(folder)); };
  services.countRecoveryAttempt = &MeetingRecovery::countAttempt;
  services.sweepStaging = &MeetingRecovery::sweepStaging;
  services.showLibrary = [] { showLibrary(std::nullopt, true); };
  services.showLibrarySettings = &brevio::showLibrarySettings;
  services.noteTextsOfKnownVaults = &VaultStore::noteTextsOfKnownVaults;
  services.sweepAtLaunch = [](const QStringList& texts) { sweepAtLaunch(texts, VaultStore::knownVaultsSince()); };
  services.ensureVaultDoc = [] {
    // A sync the last run left cut short is ended before the guide commits.
    VaultGit::recoverAtLaunch(VaultStore::vaultRoot());
    VaultDoc::ensure(VaultStore::vaultRoot());
  };
  services.removeTemporaryFoldersOfEndedRuns = [] {
    removeTemporaryFoldersOfEndedProcesses(processTemporaryFolderPrefixes());
  };
  QPointer<BrevioModel> shared(&model);
  services.expireRecordings = [shared] { return expireRecordingsOf(shared); };
  services.sweepScreenContext = [shared] { return runScreenRetention(shared, ScreenContextStore::rootFolder()); };
  return services;
}

LaunchHousekeeping::LaunchHousekeeping(BrevioModel& model, GlobalShortcuts& shortcuts, Services services,
                                       QObject* parent)
    : QObject(parent), m_model(model), m_shortcuts(shortcuts), m_services(std::move(services)) {}

LaunchHousekeeping::~LaunchHousekeeping() = default;

QString LaunchHousekeeping::diagLogPath() { return appDataFolder() + QStringLiteral("/diag.log"); }

void LaunchHousekeeping::run() {
  const bool resumed = offerRecovery();
  if (m_services.sweepStaging) m_services.sweepStaging();
  if (UserDefaults::standard().boolean(QLatin1String(kDidOnboardKey)) && m_services.drainImports)
    m_services.drainImports();
  QCoro::connect(housekeeping(resumed), this, [] {});
  scheduleRetention();
  installShortcut();
  reopenAfterRestart();
}

// True when the meeting was resumed without asking.
bool LaunchHousekeeping::offerRecovery() {
  if (!m_services.unfinishedSession) return false;
  const std::optional<MeetingRecovery::Session> session = m_services.unfinishedSession();
  if (!session) return false;
  m_model.setPendingRecovery(session->meta);
  m_model.setPendingRecoveryDir(session->folder);
  if (m_services.showLibrary) m_services.showLibrary();

  // Counting the attempt first means a meeting whose recovery crashes the
  // app is resumed on two launches at most; after that the user decides.
  if (!UserDefaults::standard().boolean(QLatin1String(kDidOnboardKey))) return false;
  if (!m_services.recoveryAttempts || !m_services.countRecoveryAttempt) return false;
  if (m_services.recoveryAttempts(session->folder) > 1) return false;
  if (!m_services.countRecoveryAttempt(session->folder)) return false;
  if (const auto& recover = m_model.onRecoverMeeting()) recover();
  qCInfo(lcHousekeeping) << "launch: resumed an unfinished meeting";
  return true;
}

QCoro::Task<void> LaunchHousekeeping::housekeeping(bool resumed) {
  QPointer<LaunchHousekeeping> self(this);
  co_await m_files.run([] { QFile::remove(diagLogPath()); });
  if (!self) co_return;
  // A crash or a kill leaves the temporary folders of the work it cut short;
  // nothing else would ever remove them. (A named copy, as below.)
  const std::function<void()> removeLeftovers = m_services.removeTemporaryFoldersOfEndedRuns;
  if (removeLeftovers) co_await m_files.run([&removeLeftovers] { removeLeftovers(); });
  if (!self) co_return;
  if (resumed) co_await waitForNoteWork();
  if (!self) co_return;

  // The strand must not read members of an object that may be gone. The
  // lambdas hold only a plain pointer: GCC 12 can destroy a temporary with
  // non-trivial members twice inside a co_await expression.
  const auto services = std::make_shared<const Services>(m_services);
  const Services* shared = services.get();
  const auto sweep = [shared] {
    if (!shared->noteTextsOfKnownVaults || !shared->sweepAtLaunch) return;
    // Without every vault's notes a referenced file could look orphaned.
    if (const std::optional<QStringList> texts = shared->noteTextsOfKnownVaults()) shared->sweepAtLaunch(*texts);
  };
  co_await m_files.run(sweep);
  if (!self) co_return;
  if (services->expireRecordings) co_await services->expireRecordings();
  if (!self) co_return;
  if (services->sweepScreenContext) co_await services->sweepScreenContext();
  if (!self) co_return;
  const auto ensureGuide = [shared] {
    if (shared->ensureVaultDoc) shared->ensureVaultDoc();
  };
  co_await m_files.run(ensureGuide);
  if (self) Q_EMIT housekeepingFinished();
}

QCoro::Task<void> LaunchHousekeeping::waitForNoteWork() {
  QPointer<LaunchHousekeeping> self(this);
  Clock& clock = Clock::shared();
  const Milliseconds deadline = clock.monotonic() + kNoteWorkDeadline;
  while (self && clock.monotonic() < deadline) {
    if (!m_model.isGeneratingNote()) co_return;
    co_await clock.sleep(std::min(kNoteWorkPoll, deadline - clock.monotonic()));
  }
}

void LaunchHousekeeping::scheduleRetention() {
  QPointer<LaunchHousekeeping> self(this);
  m_retention = Clock::shared().schedule(
      kRetentionInterval,
      [self] {
        if (self) QCoro::connect(self->retentionPass(), self.data(), [] {});
      },
      kRetentionInterval);
}

QCoro::Task<void> LaunchHousekeeping::retentionPass() {
  QPointer<LaunchHousekeeping> self(this);
  const Services services = m_services;
  if (services.expireRecordings) co_await services.expireRecordings();
  if (!self) co_return;
  if (services.sweepScreenContext) co_await services.sweepScreenContext();
  if (self) Q_EMIT retentionPassFinished();
}

void LaunchHousekeeping::installShortcut() {
  const QString name = QLatin1String(kToggleBrevioShortcut);
  if (!m_shortcuts.shortcut(name)) m_shortcuts.setShortcut(name, QLatin1String(kToggleBrevioDefaultKeys));
  m_shortcuts.onKeyDown(name, this, [this] { shortcutPressed(); });
  // Says when a press can first be answered (the grab is in place from here).
  if (m_shortcuts.isGrabbed(name))
    qCInfo(lcHousekeeping).noquote()
        << QStringLiteral("launch: the show-or-hide shortcut %1 is ready").arg(m_shortcuts.shortcut(name).value_or(QString()));
}

void LaunchHousekeeping::shortcutPressed() {
  QMetaObject::invokeMethod(this, [this] {
    if (m_services.toggleFromShortcut) m_services.toggleFromShortcut();
  }, Qt::QueuedConnection);
}

void LaunchHousekeeping::reopenAfterRestart() {
  const QDateTime now = Clock::shared().now();
  // Both always run, so both markers are gone after every launch.
  const std::optional<double> settingsOffset = takeResumeSettingsOffset(now);
  const bool library = takeResumeLibrary(now);
  QPointer<LaunchHousekeeping> self(this);
  if (settingsOffset) {
    SettingsPage::pendingOffsets().insert(QStringLiteral("General"), *settingsOffset);
    m_reopen = Clock::shared().schedule(kReopenDelay, [self] {
      if (!self) return;
      pendingSettingsTab() = SettingsTab::General;
      if (self->m_services.showLibrarySettings) self->m_services.showLibrarySettings();
    });
  } else if (library) {
    m_reopen = Clock::shared().schedule(kReopenDelay, [self] {
      if (self && self->m_services.showLibrary) self->m_services.showLibrary();
    });
  }
}

}  // namespace brevio
