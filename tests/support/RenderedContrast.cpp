#include "support/RenderedContrast.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QGraphicsEffect>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace brevio::test {
namespace {

double relativeLuminance(const QColor& colour) {
  const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double x = relativeLuminance(a);
  const double y = relativeLuminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor drawnOver(const QColor& ink, const QColor& background) {
  const double a = ink.alphaF();
  return QColor::fromRgbF(float(ink.redF() * a + background.redF() * (1 - a)),
                          float(ink.greenF() * a + background.greenF() * (1 - a)),
                          float(ink.blueF() * a + background.blueF() * (1 - a)));
}

double contrastOver(const QColor& ink, const QColor& background) {
  return contrastRatio(drawnOver(ink, background), background);
}

QImage renderedSharply(QWidget& widget, const QColor& under) {
  constexpr int kRatio = 4;
  QImage image(widget.size() * kRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(kRatio);
  image.fill(under);
  widget.render(&image);
  return image;
}

RenderedText renderedText(const QImage& image, const QRect& area) {
  const double ratio = image.devicePixelRatio();
  const QRect pixels(QPoint(int(area.left() * ratio), int(area.top() * ratio)), area.size() * ratio);
  const QRect inside = pixels.intersected(image.rect());
  QHash<QRgb, int> counts;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  RenderedText text;
  if (counts.isEmpty()) return text;
  QRgb background = counts.constBegin().key();
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
    if (it.value() > counts.value(background)) background = it.key();
  text.background = QColor(background);
  text.ink = text.background;
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
    const double contrast = contrastRatio(QColor(it.key()), text.background);
    if (contrast > text.contrast) {
      text.contrast = contrast;
      text.ink = QColor(it.key());
    }
  }
  return text;
}

namespace {

struct ShownText {
  QString text;
  QRect area;  // in the root's points
};

// What of `local` shows: a text scrolled out of its view is not measured.
QRect areaIn(QWidget& root, const QWidget* widget, const QRect& local) {
  const QRect shownPart = local.intersected(widget->visibleRegion().boundingRect());
  if (shownPart.isEmpty()) return {};
  return QRect(widget->mapTo(&root, shownPart.topLeft()), shownPart.size()).intersected(root.rect());
}

bool shown(QWidget& root, const QWidget* widget) {
  return widget->isVisibleTo(&root) && widget->isEnabled() && !widget->size().isEmpty();
}

QList<ShownText> shownTexts(QWidget& root, QWidget& part) {
  QList<ShownText> texts;
  for (QLabel* label : part.findChildren<QLabel*>())
    if (shown(root, label) && !label->text().trimmed().isEmpty())
      texts.append({label->text(), areaIn(root, label, label->contentsRect())});
  for (QAbstractButton* button : part.findChildren<QAbstractButton*>())
    if (shown(root, button) && !button->text().trimmed().isEmpty())
      texts.append({button->text(), areaIn(root, button, button->rect())});
  for (QLineEdit* field : part.findChildren<QLineEdit*>())
    if (shown(root, field) && !field->text().isEmpty())
      texts.append({field->text(), areaIn(root, field, field->rect())});
  QList<QMenu*> menus = part.findChildren<QMenu*>();
  if (auto* menu = qobject_cast<QMenu*>(&part)) menus.prepend(menu);
  for (QMenu* menu : menus) {
    if (menu != &root && !shown(root, menu)) continue;
    for (QAction* action : menu->actions())
      if (action->isVisible() && action->isEnabled() && !action->isSeparator() && !action->text().trimmed().isEmpty())
        texts.append({action->text(), areaIn(root, menu, menu->actionGeometry(action))});
  }
  for (QAbstractItemView* view : part.findChildren<QAbstractItemView*>()) {
    if (!shown(root, view) || !view->model()) continue;
    QWidget* viewport = view->viewport();
    const QModelIndex parent = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(parent); ++row) {
      const QModelIndex index = view->model()->index(row, 0, parent);
      const QRect cell = view->visualRect(index).intersected(viewport->rect());
      const QString text = index.data(Qt::DisplayRole).toString();
      if (!cell.isEmpty() && !text.trimmed().isEmpty()) texts.append({text, areaIn(root, viewport, cell)});
    }
  }
  return texts;
}

QString described(const QColor& colour) {
  return QStringLiteral("(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

QImage renderedWithoutEffects(QWidget& root, const QColor& under) {
  // Effects (the hover's scale) draw from a pixmap of the screen's ratio and
  // leave their widgets out of a sharper picture; they change no colour.
  QList<QGraphicsEffect*> effects;
  for (QWidget* widget : root.findChildren<QWidget*>())
    if (QGraphicsEffect* effect = widget->graphicsEffect(); effect && effect->isEnabled()) effects << effect;
  for (QGraphicsEffect* effect : effects) effect->setEnabled(false);
  const QImage image = renderedSharply(root, under);
  for (QGraphicsEffect* effect : effects) effect->setEnabled(true);
  return image;
}

}  // namespace

QStringList unreadableTexts(QWidget& root, double minimum, const QColor& under, QWidget* part) {
  const QImage image = renderedWithoutEffects(root, under);
  QStringList unreadable;
  for (const ShownText& shownText : shownTexts(root, part ? *part : root)) {
    if (shownText.area.isEmpty()) continue;
    const RenderedText text = renderedText(image, shownText.area);
    if (text.contrast >= minimum) continue;
    unreadable << QStringLiteral("%1: %2 on %3 = %4")
                      .arg(shownText.text.left(40), described(text.ink), described(text.background))
                      .arg(text.contrast, 0, 'f', 2);
  }
  return unreadable;
}

QStringList mismatchedScrollBars(QWidget& root, bool dark, double minimum) {
  const QImage image = renderedWithoutEffects(root, Qt::transparent);
  QList<QScrollBar*> bars = root.findChildren<QScrollBar*>();
  QStringList mismatched;
  for (QScrollBar* bar : bars) {
    if (!shown(root, bar) || bar->maximum() <= bar->minimum()) continue;
    const QRect area = areaIn(root, bar, bar->rect());
    if (area.isEmpty()) continue;
    const RenderedText drawn = renderedText(image, area);
    const bool drawnDark = drawn.background.lightnessF() < 0.5;
    if (drawnDark == dark && drawn.contrast >= minimum) continue;
    const QWidget* scrolled = bar->parentWidget() ? bar->parentWidget()->parentWidget() : nullptr;
    mismatched << QStringLiteral("scroll bar of %1: %2 on %3 = %4")
                      .arg(QString::fromLatin1(scrolled ? scrolled->metaObject()->className() : "?"),
                           described(drawn.ink), described(drawn.background))
                      .arg(drawn.contrast, 0, 'f', 2);
  }
  return mismatched;
}

}  // namespace brevio::test
