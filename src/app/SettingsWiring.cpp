#include "app/SettingsWiring.h"

#include "app/BrevioUpdater.h"
#include "app/CrashReportUpload.h"
#include "app/SelfName.h"
#include "app/StageDictationSetup.h"
#include "brain/ChooseBrainSheet.h"
#include "devices/PersonalSyncStack.h"
#include "dictation/setup/DictationSetupModal.h"
#include "library/window/AppIcon.h"
#include "library/window/FileReveal.h"
#include "library/window/LibraryModalLayer.h"
#include "library/window/LibraryState.h"
#include "library/window/LibraryView.h"
#include "library/window/LibraryWindow.h"
#include "library/window/SettingsModal.h"
#include "onboarding/AcknowledgementsSheet.h"
#include "onboarding/OnboardingHooks.h"
#include "onboarding/OnboardingOverlay.h"
#include "onboarding/announce/DictationAnnounce.h"
#include "panel/BrevioModel.h"
#include "platform/core/NotificationCenter.h"
#include "platform/desktop/DialogStartFolder.h"
#include "recording/RecordingStore.h"
#include "screen/ScreenContextStore.h"
#include "screen/ScreenRetention.h"
#include "settings/AppIconSettingsForm.h"
#include "settings/DictationSettingsForm.h"
#include "settings/SettingsHooks.h"
#include "settings/SettingsNav.h"
#include "settings/SettingsValues.h"
#include "settings/SettingsView.h"
#include "settings/devices/DevicesSettingsForm.h"
#include "settings/team/LiveTeamBackend.h"
#include "settings/team/TeamSettingsForm.h"
#include "team/PersonalSpaceMoveGate.h"
#include "team/TeamLibraryModel.h"
#include "team/TeamStack.h"
#include "ui/FolderChooserDialog.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace brevio {

namespace {

QCoro::Task<void> sweepRecordings(QPointer<BrevioModel> model) {
  if (!model) co_return;
  const bool busy = model->mode() == BrevioModel::Mode::Recording || model->isGeneratingNote();
  std::optional<QString> shown;
  if (const std::optional<QUrl> url = model->recordingURL(); url && url->isLocalFile()) shown = url->toLocalFile();
  co_await expireRecordings(busy, shown);
}

// The Team and iPhone panes read the team and personal slots; while the
// launch still moves a personal space between them the pane is built once
// the move answered, into a holder shown meanwhile.
QWidget* afterThePersonalSpaceMove(QWidget* parent, std::function<QWidget*(QWidget*)> make) {
  PersonalSpaceMoveGate& gate = PersonalSpaceMoveGate::shared();
  if (!gate.isMoving()) return make(parent);
  auto* holder = new QWidget(parent);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  gate.whenSettled(holder, [holder, layout, make = std::move(make)] { layout->addWidget(make(holder)); });
  return holder;
}

}  // namespace

void wireSettingsViews() {
  SettingsModalHooks& modal = settingsModalHooks();
  modal.makeNav = [](const SettingsTabBinding& selection, QWidget* parent) -> QWidget* {
    return new SettingsNav(selection, parent);
  };
  modal.makeView = [](const SettingsTabBinding& selection, QWidget* parent) -> QWidget* {
    return new SettingsView(selection, parent);
  };
  libraryModalHooks().makeBrainSetup = [](std::function<void()> onClose, QWidget* parent) -> QWidget* {
    return new ChooseBrainSheet(std::move(onClose), parent);
  };
  libraryModalHooks().makeDictationSetup = [](std::function<void()> onClose, QWidget* parent) -> QWidget* {
    auto setup = std::make_shared<QPointer<DictationSetupModal>>();
    *setup = new DictationSetupModal([setup, onClose = std::move(onClose)] {
      const bool leftUnfinished = *setup && (*setup)->wayOut() == DictationSetupModal::WayOut::leftUnfinished;
      onClose();
      dictationSetUpClosed(leftUnfinished);
    }, parent);
    return *setup;
  };
  // The dictation card's "Set up dictation" opens the same set-up.
  dictationSetUpOpener() = [] { LibraryState::shared().setShowingDictationSetup(true); };
  onboardingHooks().makeDictationSetup = []() -> std::unique_ptr<OnboardingDictationSetup> {
    return std::make_unique<StageDictationSetup>();
  };
  // An offer made before the library window exists waits in the library's
  // model until the window shows.
  NotificationCenter::shared().observe(QLatin1String(kOfferBrainSetupNotification), qApp,
                                       [](const QVariant&) { LibraryState::shared().setShowingBrainSetup(true); });

  SettingsHooks& hooks = settingsHooks();
  hooks.applyAppIcon = [] {
    applyAppIcon();
    applyStoredAppIcon();
  };
  hooks.applyAppearance = [] {
    if (QWidget* window = libraryWindow()) {
      Theme::setAppearanceName(window, appearanceRawValue(storedAppearance()));
      if (LibraryView* view = libraryView()) view->applyAppearance();
      window->update();
    }
  };
  hooks.detectedUserName = [] { return detectedSelfName(); };
  // The Team tab talks to the team service named by "teamSyncBaseURL"; with
  // none set there is no team stack and the tab shows that there is no team.
  // An address given while it shows is taken up at once.
  hooks.makeTeamForm = [](QWidget* parent) -> QWidget* {
    return afterThePersonalSpaceMove(parent, [](QWidget* holder) -> QWidget* {
      const auto backendForAddress = []() -> std::shared_ptr<TeamSettingsBackend> {
        const std::optional<TeamStack> stack = teamStack();
        if (!stack) return nullptr;
        TeamLibraryModel::shared().attach(stack->coordinator);
        return std::make_shared<LiveTeamBackend>(stack->store, stack->coordinator);
      };
      auto* form = new TeamSettingsForm(backendForAddress(), holder);
      form->followServiceAddress(backendForAddress);
      return form;
    });
  };
  hooks.makeDictationForm = [](QWidget* parent) -> QWidget* { return new DictationSettingsForm(parent); };
  // The iPhone tab pairs phones through the same team service; without its
  // address there is no personal space and connecting says so.
  hooks.makeDevicesForm = [](QWidget* parent) -> QWidget* {
    return afterThePersonalSpaceMove(parent, [](QWidget* holder) -> QWidget* {
      const auto modelForAddress = [] {
        return std::make_unique<DevicesSettingsModel>(
            makePersonalSpace(), TeamSyncAPI::defaultBaseURL().value_or(QUrl()), liveDevicesServices());
      };
      auto* form = new DevicesSettingsForm(modelForAddress(), holder);
      form->followServiceAddress(modelForAddress);
      return form;
    });
  };
  hooks.makeAcknowledgements = [](std::function<void()> onClose, QWidget* parent) -> QWidget* {
    return new AcknowledgementsSheet(std::move(onClose), std::nullopt, parent);
  };
  hooks.chooseFolder = [](QWidget* parent) -> std::optional<QString> {
    FolderChooserDialog dialog(parent, dialogStartFolder(), QStringLiteral("Use this folder"));
    if (dialog.exec() != QDialog::Accepted || dialog.chosenFolder().isEmpty()) return std::nullopt;
    return dialog.chosenFolder();
  };
  hooks.chooseRecordings = [](QWidget* parent) -> QList<QUrl> {
    QFileDialog dialog(parent, QStringLiteral("Choose recordings to turn into notes."), dialogStartFolder());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setMimeTypeFilters({QStringLiteral("audio/*"), QStringLiteral("video/*")});
    dialog.setNameFilter(QStringLiteral("Audio and video (*.m4a *.mp3 *.wav *.aac *.flac *.ogg *.opus *.mp4 *.mov "
                                        "*.mkv *.webm)"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedUrls();
  };
  hooks.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  hooks.revealFile = [](const QString& path) { revealInFileManager(path, failureShownBeside(QApplication::activeWindow())); };
}

void wireSettingsServices(BrevioModel& model, BrevioUpdater& updater) {
  SettingsHooks& hooks = settingsHooks();
  QPointer<BrevioUpdater> guarded(&updater);
  hooks.updaterStarted = [guarded] { return guarded && guarded->started(); };
  hooks.updaterStartFailure = [guarded] { return guarded ? guarded->startFailure() : std::nullopt; };
  hooks.availableVersion = [guarded] { return guarded ? guarded->availableVersion() : std::nullopt; };
  hooks.canCheckForUpdates = [guarded] { return guarded && guarded->controller().canCheckForUpdates(); };
  hooks.checkForUpdates = [guarded] {
    if (guarded) guarded->checkForUpdates();
  };
  hooks.automaticUpdatesAllowed = [guarded] { return guarded && guarded->controller().allowsAutomaticUpdates(); };
  hooks.automaticallyDownloadsUpdates = [guarded] {
    return guarded && guarded->controller().automaticallyDownloadsUpdates();
  };
  hooks.setAutomaticallyDownloadsUpdates = [guarded](bool on) {
    if (guarded) guarded->controller().setAutomaticallyDownloadsUpdates(on);
  };
  hooks.onboardingBlocksUpdates = [] { return OnboardingOverlay::windowOpen || OnboardingOverlay::pending; };
  hooks.setCrashReportConsent = [](bool on) { CrashReportUpload::shared().setShareCrashReports(on); };

  QPointer<BrevioModel> guardedModel(&model);
  hooks.expireRecordings = [guardedModel] { QCoro::connect(sweepRecordings(guardedModel), guardedModel.data(), [] {}); };
  hooks.expireScreenFrames = [guardedModel] {
    QCoro::connect(runScreenRetention(guardedModel, ScreenContextStore::rootFolder()), guardedModel.data(), [] {});
  };
  hooks.importRecordings = [guardedModel](const QList<QUrl>& files) {
    if (!guardedModel) return;
    if (const auto& import = guardedModel->onImportRecordings()) import(files);
  };
}

}  // namespace brevio
