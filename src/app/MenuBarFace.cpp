#include "app/MenuBarFace.h"

#include "app/AppDelegate.h"
#include "app/BrevioUpdater.h"
#include "dictation/DictationController.h"
#include "library/window/AppIcon.h"
#include "library/window/FileReveal.h"
#include "library/window/LibraryWindow.h"
#include "meeting/BrevioNotchController.h"
#include "onboarding/OnboardingHooks.h"
#include "onboarding/OnboardingOverlay.h"
#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "ui/Theme.h"
#include "vault/VaultRoom.h"
#include "vault/VaultStore.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QRandomGenerator>
#include <QSystemTrayIcon>
#include <QTextBoundaryFinder>
#include <QWidget>

namespace brevio {

namespace {

constexpr double kOpenEyeHeight = 24;
constexpr double kSlitHeight = 2.5;
constexpr double kEyeWidth = 10;
constexpr double kEyeCentreY = 29.03;
constexpr double kLeftEyeX = 17.88;
constexpr double kRightEyeX = 35.88;
constexpr double kGlanceDistance = 4.2;
constexpr int kTitleLimit = 42;

// The menu is a window of its own, drawn with the application's palette,
// which stays the desktop's light one: it takes the app's appearance each
// time it opens instead, as the library window does.
QPalette menuPalette(Appearance appearance) {
  const bool dark = appearance == Appearance::dark;
  QPalette palette = QApplication::palette();
  const QColor text = dark ? QColor(245, 245, 247) : QColor(20, 20, 22);
  const QColor faint = dark ? QColor(130, 130, 136) : QColor(150, 150, 156);
  palette.setColor(QPalette::Window, dark ? QColor(40, 40, 44) : QColor(246, 246, 248));
  palette.setColor(QPalette::Base, dark ? QColor(40, 40, 44) : QColor(255, 255, 255));
  palette.setColor(QPalette::Button, dark ? QColor(52, 52, 58) : QColor(236, 236, 240));
  palette.setColor(QPalette::Light, dark ? QColor(70, 70, 76) : QColor(255, 255, 255));
  palette.setColor(QPalette::Mid, dark ? QColor(60, 60, 66) : QColor(200, 200, 206));
  palette.setColor(QPalette::Dark, dark ? QColor(24, 24, 26) : QColor(160, 160, 166));
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, text);
    palette.setColor(QPalette::Inactive, role, text);
    palette.setColor(QPalette::Disabled, role, faint);
  }
  palette.setColor(QPalette::Highlight, QColor::fromRgbF(0.329f, 0.482f, 0.988f));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  return palette;
}

// The face is 15.5 points high in a 22-point bar; a square tray icon keeps
// that proportion.
constexpr double kFaceShareOfIcon = 15.5 / 22.0;

QString tooltipText() { return QStringLiteral("Tavlin: click to open, right-click for the menu"); }

// Characters as the user sees them, so an accent or an emoji is never cut in half.
QList<qsizetype> graphemeEnds(const QString& text) {
  QList<qsizetype> ends;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  while (finder.toNextBoundary() > 0) ends.append(finder.position());
  return ends;
}

}  // namespace

double FaceGeometry::eyeHeight(double eyeOpen) {
  if (eyeOpen >= 1) return kOpenEyeHeight;
  if (eyeOpen < 0) return kSlitHeight;
  return std::max(kOpenEyeHeight * eyeOpen, kSlitHeight);
}

double FaceGeometry::eyeCornerRadius(double eyeHeight) { return eyeHeight < 10 ? eyeHeight / 2 : 5; }

QRectF FaceGeometry::leftEye(double eyeOpen, double eyeOffset) {
  const double h = eyeHeight(eyeOpen);
  return {kLeftEyeX + eyeOffset, kEyeCentreY - h / 2, kEyeWidth, h};
}

QRectF FaceGeometry::rightEye(double eyeOpen, double eyeOffset) {
  const double h = eyeHeight(eyeOpen);
  return {kRightEyeX + eyeOffset, kEyeCentreY - h / 2, kEyeWidth, h};
}

QPainterPath FaceGeometry::body() {
  QPainterPath path;
  path.moveTo(32.513, 0);
  // cubicTo takes the two control points first, then the end point.
  path.cubicTo(42.033, 0.0001, 49.313, 2.707, 54.353, 8.12);
  path.cubicTo(59.393, 13.44, 61.913, 20.814, 61.913, 30.24);
  path.lineTo(61.913, 52.9);
  path.cubicTo(62.472, 61.457, 67.468, 71.252, 69.373, 74.71);
  path.cubicTo(69.715, 75.332, 69.338, 76.096, 68.628, 76.134);
  path.cubicTo(65.673, 76.289, 58.924, 76.071, 54.353, 71.5);
  path.cubicTo(52.124, 74.373, 41.92, 77.56, 30.513, 77.56);
  path.cubicTo(19.106, 77.56, 1.711, 74, 0.453, 57.4);
  path.cubicTo(-0.806, 40.801, 0.872, 27.653, 1.712, 23.52);
  path.cubicTo(3.112, 16.52, 6.473, 10.873, 11.792, 6.58);
  path.cubicTo(17.206, 2.193, 24.113, 0, 32.513, 0);
  path.closeSubpath();
  return path;
}

QPainterPath FaceGeometry::face(double eyeOpen, double eyeOffset) {
  QPainterPath path = body();
  const double radius = eyeCornerRadius(eyeHeight(eyeOpen));
  path.addRoundedRect(leftEye(eyeOpen, eyeOffset), radius, radius);
  path.addRoundedRect(rightEye(eyeOpen, eyeOffset), radius, radius);
  path.setFillRule(Qt::OddEvenFill);
  return path;
}

QString dictationMenuTitle(const QString& text) {
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  line.replace(QLatin1Char('\t'), QLatin1Char(' '));
  line = line.trimmed();
  const QList<qsizetype> ends = graphemeEnds(line);
  if (ends.size() <= kTitleLimit) return line;
  return line.left(ends.at(kTitleLimit - 1)) + QChar(0x2026);
}

MenuBarFace::MenuBarFace(BrevioNotchController& controller, BrevioUpdater& updater, DictationController& dictation,
                         QObject* parent)
    : QObject(parent), m_controller(controller), m_updater(updater), m_dictation(dictation) {
  uniform = [] { return QRandomGenerator::global()->generateDouble(); };
  vaultRoot = &VaultStore::vaultRoot;
  requestQuit = [] { QCoreApplication::quit(); };

  m_trayIcon = std::make_unique<QSystemTrayIcon>();
  m_face = drawFace(1, 0);
  m_trayIcon->setIcon(QIcon(QPixmap::fromImage(m_face)));
  m_trayIcon->setToolTip(tooltipText());
  connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // The context menu itself opens on a right click; every other click opens the library.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) statusTapped();
  });
  buildMenu();
  // Tray hosts that draw the menu themselves never ask before showing it, so
  // the record item follows the recording as it changes.
  connect(&m_controller.model(), &BrevioModel::didChange, this, [this](BrevioModel::Property property) {
    if (property == BrevioModel::Property::mode) menuNeedsUpdate();
  });
  m_trayIcon->setContextMenu(m_menu.get());
  m_trayIcon->show();
  QPointer<MenuBarFace> self(this);
  onboardingHooks().trayIconArea = [self] { return self && self->m_trayIcon ? self->m_trayIcon->geometry() : QRect(); };
  // Armed from the event loop, so whoever built the face can still swap its
  // random source before the first draw.
  QMetaObject::invokeMethod(this, &MenuBarFace::scheduleIdleMove, Qt::QueuedConnection);
}

MenuBarFace::~MenuBarFace() {
  onboardingHooks().trayIconArea = nullptr;
  // The tray must let go of the menu before the menu goes.
  if (m_trayIcon) m_trayIcon->setContextMenu(nullptr);
}

void MenuBarFace::buildMenu() {
  m_menu = std::make_unique<QMenu>();
  QMenu& menu = *m_menu;
  m_openItem = menu.addAction(QStringLiteral("Open Tavlin"), this, &MenuBarFace::openLibrary);
  m_openItem->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
  m_recordItem = menu.addAction(QStringLiteral("Start recording"), this, &MenuBarFace::toggleRecording);
  m_recordItem->setCheckable(true);
  m_vaultItem = menu.addAction(QStringLiteral("Show notes folder in Files"), this, &MenuBarFace::openVault);
  m_dictationSeparator = menu.addSeparator();
  m_dictationItem = menu.addAction(QStringLiteral("Dictation"), this, &MenuBarFace::toggleDictation);
  m_dictationItem->setCheckable(true);
  m_dictationProblemItem = menu.addAction(QString());
  m_dictationProblemItem->setEnabled(false);
  m_dictationProblemItem->setVisible(false);
  auto* recent = new QMenu(QStringLiteral("Recent dictations"), &menu);
  m_recentDictationsItem = menu.addMenu(recent);
  menu.addSeparator();
  m_updateItem = menu.addAction(QStringLiteral("Check for updates…"), this, &MenuBarFace::checkForUpdates);
  m_settingsItem = menu.addAction(QStringLiteral("Settings…"), this, &MenuBarFace::openSettings);
  m_settingsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  m_quitItem = menu.addAction(QStringLiteral("Quit Tavlin"), this, &MenuBarFace::quit);
  m_quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(&menu, &QMenu::aboutToShow, this, [this] {
    const QPalette palette = menuPalette(Theme::appearanceOf(m_menu.get()));
    m_menu->setPalette(palette);
    m_recentDictationsItem->menu()->setPalette(palette);
    menuNeedsUpdate();
    validateMenu();
  });
  menuNeedsUpdate();
  validateMenu();
}

bool MenuBarFace::isRecording() const { return m_controller.model().mode() == BrevioModel::Mode::Recording; }

bool MenuBarFace::onboardingBlocks() const { return OnboardingOverlay::windowOpen || OnboardingOverlay::pending; }

bool MenuBarFace::canCheckForUpdates() const {
  return updaterStarted && updaterStarted() && updaterCanCheck && updaterCanCheck() && !onboardingBlocks();
}

void MenuBarFace::menuNeedsUpdate() {
  const bool recording = isRecording();
  m_recordItem->setText(recording ? QStringLiteral("Stop recording") : QStringLiteral("Start recording"));
  m_recordItem->setChecked(recording);
  // Ticked only while the key is really watched; a switch that is on but
  // could not arm says why underneath.
  const bool wanted = UserDefaults::standard().boolean(QLatin1String(kDictationEnabledKey));
  m_dictationItem->setChecked(wanted && m_dictation.isArmed());
  const auto failure = m_dictation.lastFailure();
  m_dictationProblemItem->setText(failure ? failure->message : QString());
  m_dictationProblemItem->setVisible(failure.has_value() && !m_dictation.isArmed());

  const QList<DictationHistoryEntry> entries = dictationHistory ? dictationHistory() : QList<DictationHistoryEntry>();
  m_recentDictationsItem->setVisible(!entries.isEmpty());
  // "Dictation" always exists, so its separator always shows.
  m_dictationSeparator->setVisible(true);
  QMenu* recent = m_recentDictationsItem->menu();
  recent->clear();
  for (const DictationHistoryEntry& entry : entries) {
    QAction* item = recent->addAction(dictationMenuTitle(entry.text));
    item->setData(entry.id);
    connect(item, &QAction::triggered, this, [this, item] { copyEntry(item->data()); });
  }

  const std::optional<QString> version = availableUpdateVersion ? availableUpdateVersion() : std::nullopt;
  m_updateItem->setText(version ? QStringLiteral("Install update ") + *version + QStringLiteral("…")
                                : QStringLiteral("Check for updates…"));
}

void MenuBarFace::validateMenu() {
  const bool blocked = onboardingBlocks();
  m_openItem->setEnabled(!blocked);
  m_settingsItem->setEnabled(!blocked);
  m_dictationItem->setEnabled(!blocked);
  // "Stop recording" stays usable so onboarding can never trap a recording.
  m_recordItem->setEnabled(!blocked || isRecording());
  m_updateItem->setEnabled(canCheckForUpdates());
  // Nothing to show until the folder is there (a new user's first note
  // makes it; a drive that is not connected brings it back).
  m_vaultItem->setEnabled(!vaultFolderAbsence());
  m_recentDictationsItem->setEnabled(true);
  m_quitItem->setEnabled(true);
}

void MenuBarFace::statusTapped() {
  QWidget* library = libraryWindow ? libraryWindow() : nullptr;
  if (library && library->isActiveWindow()) {
    // Hiding runs no close handler, which would put the taskbar presence back.
    library->hide();
    restoreActivationPolicy();
    return;
  }
  showLibrary(std::nullopt, true);
}

void MenuBarFace::toggleRecording() {
  if (isRecording()) {
    if (stopRecording) stopRecording();
  } else if (startRecording) {
    startRecording();
  }
}

void MenuBarFace::openLibrary() { showLibrary(std::nullopt, true); }

std::optional<QString> MenuBarFace::vaultFolderAbsence() const {
  const QString root = vaultRoot ? vaultRoot() : QString();
  if (root.isEmpty()) return QString();
  return notesFolderAbsence(root, QDir::homePath());
}

void MenuBarFace::openVault() {
  const QString root = vaultRoot ? vaultRoot() : QString();
  if (root.isEmpty()) return;
  // Gone since the menu opened: said as what it is, never as a missing file manager.
  if (const std::optional<QString> absence = vaultFolderAbsence()) failureShownBeside(nullptr)(*absence);
  else openFolderInFileManager(root, failureShownBeside(nullptr));
}

void MenuBarFace::checkForUpdates() {
  if (!canCheckForUpdates()) return;
  if (runUserUpdateCheck) runUserUpdateCheck();
}

void MenuBarFace::openSettings() {
  pendingSettingsTab() = SettingsTab::General;
  showLibrarySettings();
}

void MenuBarFace::quit() {
  if (requestQuit) requestQuit();
}

void MenuBarFace::copyEntry(const QVariant& id) {
  if (!id.canConvert<QUuid>()) return;
  const QUuid uuid = id.value<QUuid>();
  if (uuid.isNull() || !copyDictation) return;
  copyDictation(uuid);
}

void MenuBarFace::toggleDictation() {
  // A key that cannot be watched switches dictation back off; the menu then
  // says why.
  const bool on = !(UserDefaults::standard().boolean(QLatin1String(kDictationEnabledKey)) && m_dictation.isArmed());
  m_dictation.setEnabled(on);
  menuNeedsUpdate();
}

QImage MenuBarFace::drawFace(double eyeOpen, double eyeOffset, int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const double scale = pixels * kFaceShareOfIcon / FaceGeometry::kHeight;
  painter.translate((pixels - FaceGeometry::kWidth * scale) / 2, (pixels - FaceGeometry::kHeight * scale) / 2);
  painter.scale(scale, scale);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QGuiApplication::palette().color(QPalette::WindowText));
  painter.drawPath(FaceGeometry::face(eyeOpen, eyeOffset));
  return image;
}

void MenuBarFace::scheduleIdleMove() {
  const double draw = uniform ? uniform() : 0.5;
  const auto delay = Milliseconds(qRound64(8000 + draw * 7000));
  QPointer<MenuBarFace> self(this);
  m_idleTimer = Clock::shared().schedule(delay, [self] {
    // Posted, so the move never replaces the timer whose callback is running.
    if (self) QMetaObject::invokeMethod(self, [self] {
        if (self) self->idleMove();
      }, Qt::QueuedConnection);
  });
}

void MenuBarFace::idleMove() {
  m_keyframes.clear();
  const double draw = uniform ? uniform() : 1;
  if (draw < 0.35) {
    glance();
  } else {
    const double second = uniform ? uniform() : 1;
    blink(second < 0.12);
  }
  scheduleIdleMove();
}

void MenuBarFace::keyframe(int delayMs, std::function<void()> apply) {
  QPointer<MenuBarFace> self(this);
  auto run = [self, apply = std::move(apply)] {
    if (self) apply();
  };
  if (delayMs == 0) {
    run();
    return;
  }
  m_keyframes.push_back(Clock::shared().schedule(Milliseconds(delayMs), std::move(run)));
}

void MenuBarFace::glance() {
  const double d = (uniform ? uniform() : 0) < 0.5 ? -kGlanceDistance : kGlanceDistance;
  const std::pair<int, double> frames[] = {{0, d / 2}, {80, d}, {900, d}, {1000, d / 2}, {1100, 0}};
  for (const auto& [at, value] : frames) keyframe(at, [this, value] { setEyeOffset(value); });
}

void MenuBarFace::blink(bool twice) {
  std::vector<std::pair<int, double>> frames = {{0, 0.55}, {50, 0.15}, {100, 0}, {170, 0}, {230, 0.45}, {300, 1}};
  if (twice) frames.insert(frames.end(), {{420, 0.15}, {470, 0}, {550, 0.45}, {620, 1}});
  for (const auto& [at, value] : frames) keyframe(at, [this, value] { setEyeOpen(value); });
}

void MenuBarFace::setEyeOpen(double value) {
  m_eyeOpen = value;
  m_face = drawFace(m_eyeOpen, m_eyeOffset);
  if (m_trayIcon) m_trayIcon->setIcon(QIcon(QPixmap::fromImage(m_face)));
}

void MenuBarFace::setEyeOffset(double value) {
  m_eyeOffset = value;
  m_face = drawFace(m_eyeOpen, m_eyeOffset);
  if (m_trayIcon) m_trayIcon->setIcon(QIcon(QPixmap::fromImage(m_face)));
}

}  // namespace brevio
