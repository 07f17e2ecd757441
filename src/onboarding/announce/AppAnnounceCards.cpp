#include "onboarding/announce/AppAnnounceCards.h"

#include "library/window/LibraryState.h"
#include "library/window/LibraryWindow.h"
#include "library/window/SettingsTab.h"

#include "onboarding/announce/AppAnnounce.h"
#include "onboarding/announce/WhatsNewArt.h"
#include "onboarding/announce/WhatsNewPanelCard.h"
#include "onboarding/announce/WhatsNewPillStage.h"
#include "panel/MirrorState.h"
#include "panel/MirrorWindowView.h"
#include "ui/LibraryButtons.h"
#include "ui/PermissionRows.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace brevio {

namespace {

using Action = std::function<void()>;

// The kind's secondary button (when it has one), then its primary one.
QWidget* kindButtons(const AppAnnounceTexts& texts, const Action& onPrimary, const Action& onSecondary,
                     QWidget* parent, bool alwaysSecondary = false) {
  QList<QWidget*> buttons;
  if (texts.secondaryLabel || alwaysSecondary)
    buttons.append(new LibrarySecondaryButton(texts.secondaryLabel.value_or(QStringLiteral("Not now")), true,
                                              onSecondary));
  buttons.append(new LibraryPrimaryButton(texts.primaryLabel, true, onPrimary));
  return new LibraryButtonPair(buttons, parent);
}

QWidget* standardCard(AppAnnounceKind kind, const Action& onPrimary, const Action& onSecondary,
                      const std::optional<QImage>& videoFrame, QWidget* parent) {
  const AppAnnounceTexts texts = AppAnnounce::texts(kind);
  return new AnnounceCard(
      false, texts.title, texts.message,
      [kind, texts, videoFrame](std::optional<int>, QWidget* stageParent) -> QWidget* {
        if (kind == AppAnnounceKind::whatsNewPill)
          return new WhatsNewPillStage(UiEnvironment::reduceMotion(stageParent), std::nullopt, stageParent);
        return makeAnnounceFilm(texts.filmName, videoFrame, true, UiEnvironment::reduceMotion(stageParent),
                                stageParent);
      },
      [texts, onPrimary, onSecondary](QWidget* buttonsParent) {
        return kindButtons(texts, onPrimary, onSecondary, buttonsParent);
      },
      parent);
}

QWidget* mirrorCard(AppAnnounceKind kind, const Action& onPrimary, const Action& onSecondary, QWidget* parent) {
  const AppAnnounceTexts texts = AppAnnounce::texts(kind);
  return new AnnounceCard(
      false, texts.title, texts.message,
      [](std::optional<int>, QWidget* stageParent) -> QWidget* { return new WhatsNewMirrorStage(stageParent); },
      [texts, onPrimary, onSecondary](QWidget* buttonsParent) {
        return kindButtons(texts, onPrimary, onSecondary, buttonsParent);
      },
      parent);
}

// Screen capture needs no grant on this desktop, so the row says instead
// what is taken and where it stays.
PermissionRow screenRow() {
  PermissionRow row;
  row.id = QStringLiteral("Screen Recording");
  row.icon = AppIcon::image;
  row.title = QStringLiteral("Screen Recording");
  row.why = QStringLiteral(
      "Tavlin takes shots of your screen only while you record a meeting, and keeps them in its own folder on this "
      "computer.");
  row.deniedTitle = row.title;
  row.deniedWhy = row.why;
  row.state = DictationPermission::open;
  row.allow = [] {};
  row.settings = [] {};
  return row;
}

// The one permission row on its faint rounded ground.
class ScreenPermissionBox : public QWidget {
 public:
  explicit ScreenPermissionBox(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 4, 14, 4);
    layout->addWidget(new PermissionRowList({screenRow()}, ReceiptTickTone::secondary, false, this));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, Theme::primaryLabel(this, 0.04));
  }
};

QWidget* screenCard(AppAnnounceKind kind, const Action& onPrimary, const Action& onSecondary, QWidget* parent) {
  const AppAnnounceTexts texts = AppAnnounce::texts(kind);
  return new AnnounceCard(
      false, texts.title, texts.message,
      [](std::optional<int>, QWidget* stageParent) -> QWidget* {
        QWidget* film = makeAnnounceFilm(QStringLiteral("screen-announce"), std::nullopt, false,
                                         UiEnvironment::reduceMotion(stageParent), stageParent);
        film->setAccessibleName(QStringLiteral("Two lenses reading the text of a shared screen"));
        return film;
      },
      [kind, texts, onPrimary, onSecondary](QWidget* buttonsParent) -> QWidget* {
        auto* column = new QWidget(buttonsParent);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(22);
        if (kind == AppAnnounceKind::whatsNewScreen) layout->addWidget(new ScreenPermissionBox(column));
        layout->addWidget(kindButtons(texts, onPrimary, onSecondary, column, true));
        return column;
      },
      parent);
}

// The phone card's front: the film and three buttons. "Connect iPhone"
// puts the card away and opens Settings › iPhone, where connecting goes
// through the Recovery Kit gate to the pairing card.
QWidget* phoneCard(AppAnnounceKind kind, const Action& onPrimary, const Action& onSecondary,
                   const std::optional<QImage>& videoFrame, QWidget* parent) {
  const AppAnnounceTexts texts = AppAnnounce::texts(kind);
  return new AnnounceCard(
      false, texts.title, texts.message,
      [videoFrame](std::optional<int>, QWidget* stageParent) -> QWidget* {
        return makeAnnounceFilm(QStringLiteral("iphone-announce"), videoFrame, true,
                                UiEnvironment::reduceMotion(stageParent), stageParent);
      },
      [texts, onPrimary, onSecondary](QWidget* buttonsParent) -> QWidget* {
        auto* later = new LibrarySecondaryButton(QStringLiteral("Not now"), true, onSecondary);
        auto* pair = new LibrarySecondaryButton(QStringLiteral("Connect iPhone"), true, [onSecondary] {
          if (onSecondary) onSecondary();
          pendingSettingsTab() = SettingsTab::Devices;
          showLibrarySettings();
        });
        auto* store = new LibraryPrimaryButton(texts.primaryLabel, true, onPrimary);
        return new LibraryButtonPair({later, pair, store}, buttonsParent);
      },
      parent);
}

}  // namespace

QWidget* makeAppAnnounceCard(AppAnnounceKind kind, std::function<void()> onPrimary,
                             std::function<void()> onSecondary, const std::optional<QImage>& videoFrame,
                             QWidget* parent) {
  switch (kind) {
    case AppAnnounceKind::whatsNewPanel: return new WhatsNewPanelCard(onPrimary, onSecondary, parent);
    case AppAnnounceKind::whatsNewMirror: return mirrorCard(kind, onPrimary, onSecondary, parent);
    case AppAnnounceKind::whatsNewScreen: return screenCard(kind, onPrimary, onSecondary, parent);
    case AppAnnounceKind::whatsNewIPhone: return phoneCard(kind, onPrimary, onSecondary, videoFrame, parent);
    case AppAnnounceKind::rename:
    case AppAnnounceKind::productHuntWithRename:
    case AppAnnounceKind::productHunt:
    case AppAnnounceKind::whatsNewPill: return standardCard(kind, onPrimary, onSecondary, videoFrame, parent);
  }
  return nullptr;
}

AnnounceModal* makeAppAnnounceModal(AppAnnounceKind kind, QWidget* parent) {
  QWidget* card = makeAppAnnounceCard(
      kind, [kind] { AppAnnounce::choosePrimary(kind); }, [kind] { AppAnnounce::chooseSecondary(kind); },
      std::nullopt, nullptr);
  auto* modal = new AnnounceModal([] { return false; },
                                  [](AnnounceExit exit) { AppAnnounce::exitSlot() = std::move(exit); }, card, parent);
  modal->setObjectName(QStringLiteral("appAnnounceModal.") + appAnnounceLabel(kind));
  return modal;
}

// ---- Mirror stage --------------------------------------------------------------

WhatsNewMirrorStage::WhatsNewMirrorStage(QWidget* parent) : AnnounceStage(parent), m_state(demoState()) {
  setObjectName(QStringLiteral("whatsNewMirrorStage"));
  setAccessibleName(QStringLiteral("The round mirror, showing a face inside a ring of dots"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

WhatsNewMirrorStage::~WhatsNewMirrorStage() = default;

std::unique_ptr<MirrorState> WhatsNewMirrorStage::demoState() {
  auto state = std::make_unique<MirrorState>();
  state->reset(std::nullopt);
  state->setStatus(MirrorState::Status::live);
  // The level eases towards its reading; half way is -30 dB.
  for (int i = 0; i < 200 && std::abs(state->level() - 0.5) > 0.001; ++i) state->ingestLevel(-30.0f);
  return state;
}

QRectF WhatsNewMirrorStage::mirrorRect() const {
  const double s = 0.8 * height() / 320.0;
  return {(width() - 300 * s) / 2, 20 * s, 300 * s, 372 * s};
}

QImage WhatsNewMirrorStage::mirrorPicture() {
  if (!m_mirror.isNull()) return m_mirror;
  // The real mirror view, drawn once off screen: no camera is ever opened.
  MirrorWindowView view(*m_state, [](const QString&) {});
  view.setStill(whatsNewPicture(QStringLiteral("WhatsNewMirrorFace")));
  Theme::setAppearanceName(&view, QStringLiteral("dark"));
  view.resize(300, 372);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.show();
  const qreal ratio = devicePixelRatioF() * 2;
  QImage picture(QSize(int(300 * ratio), int(372 * ratio)), QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  view.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  view.hide();
  m_mirror = picture;
  return m_mirror;
}

void WhatsNewMirrorStage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter.setClipPath(clipPath());
  drawFilling(painter, whatsNewPicture(QStringLiteral("WhatsNewFloatingGround")), rect());
  painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.35));
  painter.drawImage(mirrorRect(), mirrorPicture());
}

}  // namespace brevio
