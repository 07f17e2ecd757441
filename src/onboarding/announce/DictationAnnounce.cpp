#include "onboarding/announce/DictationAnnounce.h"

#include "dictation/pill/DictationHUDState.h"
#include "dictation/pill/DictationHUDView.h"
#include "dictation/settings/DictationKey.h"
#include "library/window/LibraryState.h"
#include "library/window/LibraryWindow.h"
#include "library/window/SettingsTab.h"
#include "onboarding/OnboardingOverlay.h"
#include "onboarding/announce/AnnounceModal.h"
#include "panel/BrevioModel.h"
#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "ui/LibraryButtons.h"
#include "ui/UiEnvironment.h"

#include <QPainter>

namespace brevio {

namespace {

constexpr qint64 kFirstDaySeconds = 86400;
constexpr int kPillStageHeightCompact = 190;
const QString kDismissedKey = QStringLiteral("dictationAnnounceDismissed");
const QString kDidSetUpKey = QStringLiteral("dictationDidSetUp");

QString announceMessage() {
  QString key = DictationKey::current().label;
  if (key.isEmpty()) key = QStringLiteral("the dictation key");
  return QStringLiteral("Hold %1 to speak in any app. It's free, and your dictation stays on this computer.").arg(key);
}

void finishSetUp() {
  dictationSetUpFromAnnounce() = true;
  Analytics::track(QStringLiteral("dictation_announce_dismissed"), QStringLiteral("setup"));
  LibraryState::shared().setShowingDictationAnnounce(false);
  if (!showLibrary(std::nullopt, false)) return;
  if (const auto& open = dictationSetUpOpener()) {
    open();
    return;
  }
  // Without a set-up flow the dictation settings are the set-up: visiting
  // them is as far as the story goes, so the card does not come back.
  dictationSetUpFromAnnounce() = false;
  UserDefaults::standard().set(kDismissedKey, true);
  pendingSettingsTab() = SettingsTab::Dictation;
  showLibrarySettings();
}

void finishLater() {
  dictationSetUpFromAnnounce() = false;
  UserDefaults::standard().set(kDismissedKey, true);
  Analytics::track(QStringLiteral("dictation_announce_dismissed"), QStringLiteral("later"));
  LibraryState::shared().setShowingDictationAnnounce(false);
}

// The large card's stage: the pill view of the preview state, drawn larger.
class DictationPillPreview : public AnnounceStage {
 public:
  DictationPillPreview(bool large, QWidget* parent)
      : AnnounceStage(parent),
        m_scale(large ? 2.6 : 2.0),
        m_pill(new DictationHUDView(dictationAnnouncePreviewState(), this)) {
    m_pill->setDisplayScale(m_scale);
    if (!large) setFixedHeight(kPillStageHeightCompact);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    AnnounceStage::resizeEvent(event);
    const QSize drawn = (QSizeF(m_pill->sizeHint()) * m_scale).toSize();
    m_pill->setGeometry(QRect(QPoint((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn));
  }

 private:
  double m_scale;
  DictationHUDView* m_pill;
};

}  // namespace

bool& dictationSetUpFromAnnounce() {
  static bool fromAnnounce = false;
  return fromAnnounce;
}

AnnounceExit& dictationAnnounceExit() {
  static AnnounceExit exit;
  return exit;
}

bool& dictationAnnounceCelebrated() {
  static bool celebrated = false;
  return celebrated;
}

DictationHUDState& dictationAnnouncePreviewState() {
  static DictationHUDState* state = [] {
    auto* made = new DictationHUDState;
    made->setPhase(DictationHUDState::Phase::listening);
    made->setLevel(0.6f);  // stamps the level with the time now
    made->setLevelAt(DictationHUDState::stillPicture());
    made->setOnScreen(true);
    return made;
  }();
  return *state;
}

std::function<void()>& dictationSetUpOpener() {
  static std::function<void()> opener;
  return opener;
}

void dictationSetUpClosed(bool leftUnfinished) {
  if (!dictationSetUpFromAnnounce()) return;
  dictationSetUpFromAnnounce() = false;
  if (leftUnfinished)
    LibraryState::shared().setShowingDictationAnnounce(true);
  else
    UserDefaults::standard().set(kDismissedKey, true);
}

bool dictationAnnounceShouldShow() {
  const QDateTime first = Analytics::firstLaunchDate();
  const UserDefaults& defaults = UserDefaults::standard();
  if (defaults.boolean(kDidSetUpKey)) return false;
  if (defaults.value(kDismissedKey).isValid()) return false;
  if (first.secsTo(Clock::shared().now()) < kFirstDaySeconds) return false;
  if (OnboardingOverlay::windowOpen) return false;
  const BrevioModel* model = sharedModel();
  return !(model && model->mode() == BrevioModel::Mode::Recording);
}

void dictationAnnounceSetUp() {
  if (const AnnounceExit exit = dictationAnnounceExit()) {
    exit(finishSetUp);
    return;
  }
  finishSetUp();
}

void dictationAnnounceDismiss() {
  if (const AnnounceExit exit = dictationAnnounceExit()) {
    exit(finishLater);
    return;
  }
  finishLater();
}

QWidget* makeDictationAnnounceModal(bool large, QWidget* parent) {
  auto* card = new AnnounceCard(
      large, QStringLiteral("Dictation is here"), announceMessage(),
      [large](std::optional<int> height, QWidget* stageParent) -> QWidget* {
        if (height)
          return makeAnnounceFilm(QStringLiteral("dictation-announce"), std::nullopt, false,
                                  UiEnvironment::reduceMotion(stageParent), stageParent);
        return new DictationPillPreview(large, stageParent);
      },
      [](QWidget* buttonsParent) -> QWidget* {
        auto* later = new LibrarySecondaryButton(QStringLiteral("Later"), true, [] { dictationAnnounceDismiss(); });
        auto* setUp =
            new LibraryPrimaryButton(QStringLiteral("Set up dictation"), true, [] { dictationAnnounceSetUp(); });
        return new LibraryButtonPair({later, setUp}, buttonsParent);
      });
  auto* modal = new AnnounceModal(
      [] {
        if (dictationAnnounceCelebrated()) return false;
        dictationAnnounceCelebrated() = true;
        return true;
      },
      [](AnnounceExit exit) { dictationAnnounceExit() = std::move(exit); }, card, parent);
  modal->setObjectName(QStringLiteral("dictationAnnounceModal"));
  return modal;
}

}  // namespace brevio
