#include "onboarding/announce/WhatsNewArt.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace brevio {

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 640;

// A desktop-like ground: a diagonal wash between two colours and two soft
// light pools.
void paintGround(QPainter& painter, const QColor& from, const QColor& to, const QColor& glow) {
  const QRectF all(0, 0, kWidth, kHeight);
  QLinearGradient wash(all.topLeft(), all.bottomRight());
  wash.setColorAt(0, from);
  wash.setColorAt(1, to);
  painter.fillRect(all, wash);
  for (const auto& [centre, radius] : {std::pair{QPointF(kWidth * 0.25, kHeight * 0.8), 420.0},
                                       std::pair{QPointF(kWidth * 0.8, kHeight * 0.2), 360.0}}) {
    QRadialGradient pool(centre, radius);
    QColor inner = glow;
    inner.setAlphaF(0.55);
    pool.setColorAt(0, inner);
    pool.setColorAt(1, Qt::transparent);
    painter.fillRect(all, pool);
  }
}

void paintNotch(QPainter& painter) {
  QPainterPath notch;
  const QRectF bar(kWidth / 2.0 - 150, -30, 300, 74);
  notch.addRoundedRect(bar, 26, 26);
  painter.fillPath(notch, QColor(8, 8, 10));
}

void paintFloatingCard(QPainter& painter) {
  const QRectF card(kWidth - 330, 40, 290, 170);
  QPainterPath shape;
  shape.addRoundedRect(card, 22, 22);
  painter.fillPath(shape.translated(0, 10), QColor(0, 0, 0, 70));
  painter.fillPath(shape, QColor(24, 24, 28, 235));
  painter.setPen(QPen(QColor(255, 255, 255, 60), 1.5));
  painter.drawPath(shape);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(235, 72, 72));
  painter.drawEllipse(QPointF(card.left() + 30, card.top() + 30), 8, 8);
  painter.setBrush(QColor(255, 255, 255, 90));
  for (int row = 0; row < 4; ++row)
    painter.drawRoundedRect(QRectF(card.left() + 24, card.top() + 62 + row * 24, 200 - row * 30, 9), 4.5, 4.5);
}

// A still for a film stage: the ground with a large light emblem.
void paintEmblem(QPainter& painter, const QString& emblem) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 40));
  painter.drawEllipse(QPointF(kWidth / 2.0, kHeight / 2.0), 150, 150);
  QFont font = painter.font();
  font.setPixelSize(120);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(255, 255, 255, 235));
  painter.drawText(QRectF(0, 0, kWidth, kHeight), Qt::AlignCenter, emblem);
}

QImage draw(const QString& name) {
  const bool overlay = name.startsWith(QLatin1String("Placement"));
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  if (overlay) {
    if (name == QLatin1String("PlacementNotchOverlay")) {
      paintNotch(painter);
    } else {
      paintFloatingCard(painter);
    }
    return image;
  }
  if (name == QLatin1String("WhatsNewGround")) {
    paintGround(painter, QColor(34, 40, 74), QColor(92, 46, 88), QColor(255, 140, 90));
  } else if (name == QLatin1String("WhatsNewNotchGround")) {
    paintGround(painter, QColor(26, 58, 92), QColor(40, 110, 120), QColor(120, 200, 255));
    paintNotch(painter);
  } else if (name == QLatin1String("WhatsNewFloatingGround")) {
    paintGround(painter, QColor(70, 44, 98), QColor(190, 96, 80), QColor(255, 190, 120));
    paintFloatingCard(painter);
  } else if (name == QLatin1String("rename-announce-still")) {
    paintGround(painter, QColor(30, 30, 36), QColor(70, 70, 84), QColor(200, 200, 220));
    paintEmblem(painter, QStringLiteral("T"));
  } else if (name == QLatin1String("ph-announce-still")) {
    paintGround(painter, QColor(120, 50, 30), QColor(218, 85, 47), QColor(255, 200, 150));
    paintEmblem(painter, QStringLiteral("P"));
  } else if (name == QLatin1String("iphone-announce-still")) {
    paintGround(painter, QColor(20, 40, 60), QColor(30, 90, 110), QColor(140, 220, 255));
    QPainterPath phone;
    phone.addRoundedRect(QRectF(kWidth / 2.0 - 90, 90, 180, 370), 34, 34);
    painter.fillPath(phone, QColor(12, 12, 14));
    painter.setPen(QPen(QColor(255, 255, 255, 90), 3));
    painter.drawPath(phone);
  } else if (name == QLatin1String("screen-announce-still")) {
    paintGround(painter, QColor(22, 30, 44), QColor(50, 64, 90), QColor(150, 180, 255));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(240, 242, 248));
    painter.drawRoundedRect(QRectF(200, 120, 600, 380), 14, 14);
    painter.setBrush(QColor(60, 64, 80, 160));
    for (int row = 0; row < 7; ++row)
      painter.drawRoundedRect(QRectF(240, 170 + row * 44, 520 - (row % 3) * 90, 14), 7, 7);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(40, 40, 48), 14));
    painter.drawEllipse(QPointF(560, 300), 70, 70);
    painter.drawEllipse(QPointF(720, 300), 70, 70);
  } else if (name == QLatin1String("WhatsNewMirrorFace")) {
    paintGround(painter, QColor(150, 120, 100), QColor(90, 70, 60), QColor(255, 220, 180));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 44, 40));
    painter.drawEllipse(QPointF(kWidth / 2.0, kHeight + 80), 300, 260);
    painter.setBrush(QColor(224, 178, 150));
    painter.drawEllipse(QPointF(kWidth / 2.0, kHeight / 2.0 - 10), 120, 150);
    painter.setBrush(QColor(50, 36, 30));
    painter.drawChord(QRectF(kWidth / 2.0 - 130, kHeight / 2.0 - 175, 260, 200), 0, 180 * 16);
  } else if (name == QLatin1String("dictation-announce-still")) {
    paintGround(painter, QColor(34, 40, 74), QColor(92, 46, 88), QColor(255, 140, 90));
    QPainterPath pill;
    pill.addRoundedRect(QRectF(kWidth / 2.0 - 178, kHeight / 2.0 - 70, 356, 140), 70, 70);
    painter.fillPath(pill, QColor(24, 24, 28, 235));
  } else {
    return {};
  }
  return image;
}

}  // namespace

QImage whatsNewPicture(const QString& name) {
  static QHash<QString, QImage> drawn;
  auto found = drawn.constFind(name);
  if (found != drawn.constEnd()) return *found;
  const QImage image = draw(name);
  drawn.insert(name, image);
  return image;
}

void drawFilling(QPainter& painter, const QImage& image, const QRectF& target) {
  if (image.isNull()) return;
  const QSizeF filled = QSizeF(image.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
  painter.drawImage(QRectF(target.center() - QPointF(filled.width() / 2, filled.height() / 2), filled), image);
}

}  // namespace brevio
