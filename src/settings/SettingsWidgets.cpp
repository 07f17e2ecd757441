#include "settings/SettingsWidgets.h"

#include "ui/ButtonStyles.h"
#include "ui/FittingLabel.h"
#include "ui/SheetEscape.h"
#include "platform/core/NotificationCenter.h"
#include "settings/SettingsValues.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace brevio {

void setButtonTitle(StyledButton* button, const QString& title) {
  if (button->text() == title) return;
  ButtonLabel label = button->label();
  label.text = title;
  button->setLabel(label);
  button->setText(title);
  button->updateGeometry();
}

namespace {

// Takes its colour from the appearance each time it is drawn: a colour set
// once kept the old appearance's after a switch while the pane was open.
// Wraps inside a word too long for its line rather than widening the pane.
class SettingsText final : public FittingLabel {
 public:
  SettingsText(const QString& text, bool secondary, QWidget* parent)
      : FittingLabel(text, Fit::wrap, parent), m_secondary(secondary) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QColor colour = m_secondary ? Theme::secondaryLabel(this) : Theme::primaryLabel(this);
    if (palette().color(QPalette::WindowText) != colour) {
      QPalette colours = palette();
      colours.setColor(QPalette::WindowText, colour);
      setPalette(colours);
    }
    FittingLabel::paintEvent(event);
  }

 private:
  bool m_secondary;
};

}  // namespace

QLabel* settingsText(const QString& text, double points, bool secondary, QWidget* parent, bool semibold) {
  auto* label = new SettingsText(text, secondary, parent);
  label->setFont(Theme::systemFont(points, semibold ? QFont::DemiBold : QFont::Normal));
  return label;
}

void retireWidget(QWidget*& widget) {
  if (!widget) return;
  widget->hide();
  widget->deleteLater();
  widget = nullptr;
}

namespace {

constexpr char kCancelsSheet[] = "cancelsSheet";

class DimmedOverlay : public QWidget {
 public:
  explicit DimmedOverlay(std::function<void()> onEscape) : m_onEscape(std::move(onEscape)) {}

 protected:
  bool event(QEvent* event) override {
    if (claimEscapeShortcut(event)) return true;
    if (event->type() == QEvent::KeyPress && isPlainEscape(event)) {
      event->accept();
      if (QAbstractButton* cancel = cancelButton())
        cancel->click();
      else if (m_onEscape)
        m_onEscape();
      return true;
    }
    return QWidget::event(event);
  }

  // Painted, not styled: a style sheet here would style every sheet on the
  // layer too, and keep their texts from the palette of their appearance.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 89));
  }

 private:
  std::function<void()> m_onEscape;
  QAbstractButton* cancelButton() const {
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
      if (button->property(kCancelsSheet).toBool() && button->isVisible() && button->isEnabled()) return button;
    }
    return nullptr;
  }
};

}  // namespace

void markCancelsSheet(QWidget* button) { button->setProperty(kCancelsSheet, true); }

QWidget* dimmedOverlay(QWidget* card, const QString& name, std::function<void()> onEscape) {
  auto* overlay = new DimmedOverlay(std::move(onEscape));
  overlay->setObjectName(name);
  // The sheet holds the keyboard, so Escape reaches it and not the window.
  overlay->setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(overlay);
  layout->addStretch();
  layout->addWidget(card, 0, Qt::AlignHCenter);
  layout->addStretch();
  return overlay;
}

void coverPane(QWidget* pane, QWidget* overlay) {
  if (!overlay) return;
  overlay->setParent(pane);
  overlay->setGeometry(pane->rect());
  overlay->show();
  overlay->raise();
  // A card that gives none of its controls the focus (a pairing code) takes
  // it itself, once the card has settled its own.
  QTimer::singleShot(0, overlay, [overlay] {
    const QWidget* focused = QApplication::focusWidget();
    if (overlay->isVisible() && (!focused || !overlay->isAncestorOf(focused))) overlay->setFocus();
  });
}

namespace {

class CardPaletteFollower final : public QObject {
 public:
  explicit CardPaletteFollower(QWidget* card) : QObject(card), m_card(card) {
    card->installEventFilter(this);
    NotificationCenter::shared().observe(QLatin1String(kAppearanceChangedNotification), this,
                                         [this](const QVariant&) { apply(); });
    apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_card && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) apply();
    return false;
  }

 private:
  void apply() {
    const QPalette wanted = Theme::cardPalette(m_card->palette(), Theme::appearanceOf(m_card));
    if (wanted != m_card->palette()) m_card->setPalette(wanted);
    m_card->update();
  }

  QWidget* m_card;
};

class SheetSurface final : public QWidget {
 public:
  explicit SheetSurface(int radius) : m_radius(radius) { followCardPalette(this); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(shape, palette().color(QPalette::Window));
  }

 private:
  int m_radius;
};

}  // namespace

void followCardPalette(QWidget* card) { new CardPaletteFollower(card); }

QWidget* sheetSurface(int radius) { return new SheetSurface(radius); }

}  // namespace brevio
