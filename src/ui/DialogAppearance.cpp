#include "ui/DialogAppearance.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

namespace brevio {

namespace {

constexpr char kThemedDialog[] = "brevioThemedDialog";

// `share` of `ink` over `under`.
QColor mixed(const QColor& ink, const QColor& under, double share) {
  return QColor::fromRgbF(float(ink.redF() * share + under.redF() * (1 - share)),
                          float(ink.greenF() * share + under.greenF() * (1 - share)),
                          float(ink.blueF() * share + under.blueF() * (1 - share)));
}

class DialogAppearanceFilter final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    // Set by us before, or by its owner: a palette of its own stays.
    if (!dialog || (dialog->testAttribute(Qt::WA_SetPalette) && !dialog->property(kThemedDialog).toBool()))
      return false;
    applyDialogAppearance(dialog);
    return false;
  }
};

}  // namespace

QPalette dialogPalette(Appearance appearance) {
  const bool dark = appearance == Appearance::dark;
  QPalette palette = Theme::cardPalette(QApplication::palette(), appearance);
  const QColor window = palette.color(QPalette::Window);
  const QColor text = palette.color(QPalette::WindowText);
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
  // Disabled items read as disabled, still over the dialog's own colours.
  const QColor faded = mixed(text, window, 0.4);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, faded);
  return palette;
}

void applyDialogAppearance(QWidget* dialog) {
  dialog->setPalette(dialogPalette(Theme::appearanceOf(dialog)));
  dialog->setProperty(kThemedDialog, true);
}

void installDialogAppearance(QApplication& app) {
  static QApplication* installedOn = nullptr;
  if (installedOn == &app) return;
  installedOn = &app;
  app.installEventFilter(new DialogAppearanceFilter(&app));
}

}  // namespace brevio
