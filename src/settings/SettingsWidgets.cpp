#include "settings/SettingsWidgets.h"

#include "ui/ButtonStyles.h"
#include "ui/Theme.h"

#include <QLabel>

namespace brevio {

void setButtonTitle(StyledButton* button, const QString& title) {
  if (button->text() == title) return;
  ButtonLabel label = button->label();
  label.text = title;
  button->setLabel(label);
  button->setText(title);
  button->updateGeometry();
}

QLabel* settingsText(const QString& text, double points, bool secondary, QWidget* parent, bool semibold) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(Theme::systemFont(points, semibold ? QFont::DemiBold : QFont::Normal));
  QPalette palette = label->palette();
  const QColor colour = secondary ? Theme::secondaryLabel(label) : Theme::primaryLabel(label);
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

}  // namespace brevio
