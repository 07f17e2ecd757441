#include "library/window/AppIcon.h"

#include "library/window/ActivationWhenShown.h"
#include "library/window/LibraryWindow.h"
#include "panel/BrevioMark.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/X11WindowTraits.h"
#include "ui/AppIconChoice.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace brevio {
namespace {

ActivationPolicy g_policy = ActivationPolicy::regular;

// The icon the app started with, put back when no custom icon is chosen.
const QIcon& ownIcon() {
  static const QIcon icon = QApplication::windowIcon();
  return icon;
}

void setChosenIcon() {
  const QIcon& own = ownIcon();
  const std::optional<QIcon> chosen = chosenAppIcon();
  QApplication::setWindowIcon(chosen ? *chosen : own);
  if (QWidget* window = libraryWindow()) {
    window->setWindowIcon(chosen ? *chosen : own);
    // The taskbar entry is the library window's: with the setting off it has none.
    X11WindowTraits::setSkipsTaskbar(window->windowHandle(), !showInDockEnabled());
  }
}

void setPolicy(ActivationPolicy policy) { g_policy = policy; }

}  // namespace

QIcon ownAppIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, size, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(28, 28, 30));
    painter.drawRoundedRect(square, size * 0.22, size * 0.22);
    const double inset = size * 0.2;
    paintLogoMark(painter, square.adjusted(inset, inset, -inset, -inset), Theme::warmWhite().light);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

ActivationPolicy activationPolicy() { return g_policy; }

bool showInDockEnabled() {
  const UserDefaults& defaults = UserDefaults::standard();
  const QString key = QString::fromLatin1(kShowInDockKey);
  return !defaults.contains(key) || defaults.boolean(key);
}

AppIconChoice storedAppIconChoice() {
  UserDefaults& defaults = UserDefaults::standard();
  const QString key = QString::fromLatin1(kAppIconKey);
  const QString stored = defaults.string(key).value_or(QString());
  if (const std::optional<AppIconChoice> choice = appIconChoiceFromName(stored)) return *choice;
  if (const std::optional<AppIconChoice> earlier = appIconChoiceFromEarlierName(stored)) {
    defaults.set(key, resourceName(*earlier));
    return *earlier;
  }
  return AppIconChoice::classic;
}

std::optional<QIcon> chosenAppIcon() {
  const AppIconChoice choice = storedAppIconChoice();
  if (choice == AppIconChoice::classic) return std::nullopt;
  // A picture that cannot be read keeps the app's own icon: the app never
  // goes without one.
  const QImage image = appIconImage(choice);
  if (image.isNull()) return std::nullopt;
  return QIcon(QPixmap::fromImage(image));
}

void enterRegularAppMode(bool libraryJustShown) {
  setPolicy(ActivationPolicy::regular);
  setChosenIcon();
  if (QWidget* window = libraryWindow()) activateWhenShown(window, libraryJustShown);
}

void restoreActivationPolicy() {
  setPolicy(showInDockEnabled() ? ActivationPolicy::regular : ActivationPolicy::accessory);
  setChosenIcon();
}

void applyAppIcon() {
  QWidget* window = libraryWindow();
  const bool visible = window && window->isVisible();
  restoreActivationPolicy();
  if (visible) QTimer::singleShot(0, qApp, [] { showLibrary(std::nullopt, true); });
}

}  // namespace brevio
