#include "ui/PopupAppearance.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QScrollBar>

namespace brevio {

namespace {

constexpr char kThemedPopup[] = "brevioThemedPopup";

// The roles a style draws a scroll bar with: its groove, handle, bevels and arrows.
constexpr QPalette::ColorRole kScrollBarRoles[] = {
    QPalette::Window, QPalette::WindowText, QPalette::Button, QPalette::ButtonText, QPalette::Base,
    QPalette::Light,  QPalette::Midlight,   QPalette::Mid,    QPalette::Dark,       QPalette::Shadow};

// `share` of `ink` over `under`.
QColor mixed(const QColor& ink, const QColor& under, double share) {
  return QColor::fromRgbF(float(ink.redF() * share + under.redF() * (1 - share)),
                          float(ink.greenF() * share + under.greenF() * (1 - share)),
                          float(ink.blueF() * share + under.blueF() * (1 - share)));
}

bool isPopupWindow(const QWidget* widget) {
  if (qobject_cast<const QDialog*>(widget) || qobject_cast<const QMenu*>(widget)) return true;
  return widget->isWindow() && (widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip);
}

// A scroll bar takes its colours from the view it scrolls, which may have
// been painted for another appearance or pinned by a style sheet to the one
// it first had: they are checked as it is drawn, when the appearance in
// force is known, and only the roles it is drawn with are set, so the rest
// still follow its parent.
void matchScrollBar(QScrollBar* bar) {
  const QPalette wanted = popupPalette(Theme::appearanceOf(bar));
  const QPalette current = bar->palette();
  bool same = true;
  for (QPalette::ColorRole role : kScrollBarRoles)
    same = same && current.color(QPalette::Active, role) == wanted.color(QPalette::Active, role) &&
           current.color(QPalette::Inactive, role) == wanted.color(QPalette::Inactive, role);
  if (same) return;
  QPalette roles;
  for (QPalette::ColorRole role : kScrollBarRoles) roles.setBrush(role, wanted.brush(role));
  bar->setPalette(roles);
}

class PopupAppearanceFilter final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      if (auto* bar = qobject_cast<QScrollBar*>(watched)) matchScrollBar(bar);
      return false;
    }
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* popup = static_cast<QWidget*>(watched);
    if (!isPopupWindow(popup)) return false;
    // Set by us before, or by its owner: a palette of its own stays.
    if (popup->testAttribute(Qt::WA_SetPalette) && !popup->property(kThemedPopup).toBool()) return false;
    applyPopupAppearance(popup);
    return false;
  }
};

}  // namespace

QPalette popupPalette(Appearance appearance) {
  const bool dark = appearance == Appearance::dark;
  QPalette palette = Theme::cardPalette(QApplication::palette(), appearance);
  const QColor window = palette.color(QPalette::Window);
  const QColor text = palette.color(QPalette::WindowText);
  // Hints, and the quiet titles drawn in their colour, keep 4.5:1 on the window.
  palette.setColor(QPalette::PlaceholderText, mixed(text, window, 0.62));
  palette.setColor(QPalette::Base, dark ? QColor(30, 30, 33) : QColor(255, 255, 255));
  palette.setColor(QPalette::AlternateBase, dark ? QColor(44, 44, 48) : QColor(245, 245, 247));
  // Deep enough that white text on a selected row keeps 4.5:1.
  palette.setColor(QPalette::Highlight, QColor(10, 95, 220));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, dark ? QColor(52, 52, 58) : QColor(255, 255, 255));
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::BrightText, dark ? Qt::white : Qt::black);
  palette.setColor(QPalette::Link, dark ? QColor(100, 160, 255) : QColor(0, 88, 208));
  palette.setColor(QPalette::LinkVisited, dark ? QColor(170, 140, 255) : QColor(85, 26, 139));
  palette.setColor(QPalette::Light, window.lighter(dark ? 160 : 110));
  palette.setColor(QPalette::Midlight, window.lighter(dark ? 130 : 105));
  palette.setColor(QPalette::Mid, dark ? window.lighter(140) : window.darker(125));
  palette.setColor(QPalette::Dark, window.darker(150));
  palette.setColor(QPalette::Shadow, Qt::black);
  // Disabled items read as disabled, still over the window's own colours.
  const QColor faded = mixed(text, window, 0.4);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, faded);
  return palette;
}

void applyPopupAppearance(QWidget* popup) {
  popup->setPalette(popupPalette(Theme::appearanceOf(popup)));
  popup->setProperty(kThemedPopup, true);
}

void installPopupAppearance(QApplication& app) {
  static QApplication* installedOn = nullptr;
  if (installedOn == &app) return;
  installedOn = &app;
  app.installEventFilter(new PopupAppearanceFilter(&app));
}

}  // namespace brevio
