#include "onboarding/announce/WhatsNewArt.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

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

double easeOut(double x) {
  const double clamped = std::clamp(x, 0.0, 1.0);
  return 1 - (1 - clamped) * (1 - clamped) * (1 - clamped);
}

// The emblem grows into place and its letter fades in.
void paintEmblemArriving(QPainter& painter, const QString& emblem, double t, double length) {
  const double p = easeOut(t / length);
  painter.save();
  painter.setOpacity(p);
  painter.translate(kWidth / 2.0, kHeight / 2.0);
  painter.scale(0.8 + 0.2 * p, 0.8 + 0.2 * p);
  painter.translate(-kWidth / 2.0, -kHeight / 2.0);
  paintEmblem(painter, emblem);
  painter.restore();
}

constexpr double kRenameLength = 1.4;
constexpr double kScreenLength = 6;
constexpr double kDictationLength = 3.2;
constexpr double kTau = 6.283185307179586;

void paintRenameFilm(QPainter& painter, double t) {
  paintGround(painter, QColor(30, 30, 36), QColor(70, 70, 84), QColor(200, 200, 220));
  paintEmblemArriving(painter, QStringLiteral("T"), t, kRenameLength);
}

void paintLaunchFilm(QPainter& painter, double t) {
  paintGround(painter, QColor(120, 50, 30), QColor(218, 85, 47), QColor(255, 200, 150));
  paintEmblemArriving(painter, QStringLiteral("P"), t, kRenameLength);
}

// The phone rises into place and its screen lights up.
void paintPhoneFilm(QPainter& painter, double t) {
  paintGround(painter, QColor(20, 40, 60), QColor(30, 90, 110), QColor(140, 220, 255));
  const double p = easeOut(t / kRenameLength);
  QPainterPath phone;
  phone.addRoundedRect(QRectF(kWidth / 2.0 - 90, 90 + 140 * (1 - p), 180, 370), 34, 34);
  painter.save();
  painter.setOpacity(0.3 + 0.7 * p);
  painter.fillPath(phone, QColor(12, 12, 14));
  painter.setPen(QPen(QColor(255, 255, 255, 90), 3));
  painter.drawPath(phone);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(235, 72, 72, int(255 * p)));
  painter.drawEllipse(phone.boundingRect().center(), 22, 22);
  painter.restore();
}

// A shared screen of text; two lenses sweep over it in a figure of eight,
// and the line under them lights up as it is read.
void paintScreenFilm(QPainter& painter, double t) {
  paintGround(painter, QColor(22, 30, 44), QColor(50, 64, 90), QColor(150, 180, 255));
  const QRectF screen(200, 120, 600, 380);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(240, 242, 248));
  painter.drawRoundedRect(screen, 14, 14);
  const double phase = kTau * t / kScreenLength;
  const QPointF lens(500 + 150 * std::sin(phase), 300 + 120 * std::sin(2 * phase));
  for (int row = 0; row < 7; ++row) {
    const QRectF line(240, 170 + row * 44, 520 - (row % 3) * 90, 14);
    const double nearness = std::clamp(1 - std::abs(line.center().y() - lens.y()) / 44, 0.0, 1.0);
    QColor ink(60, 64, 80, 160);
    const QColor read(70, 120, 255, 220);
    ink = QColor::fromRgbF(float(ink.redF() + (read.redF() - ink.redF()) * nearness),
                           float(ink.greenF() + (read.greenF() - ink.greenF()) * nearness),
                           float(ink.blueF() + (read.blueF() - ink.blueF()) * nearness),
                           float(ink.alphaF() + (read.alphaF() - ink.alphaF()) * nearness));
    painter.setBrush(ink);
    painter.drawRoundedRect(line, 7, 7);
  }
  painter.setBrush(QColor(255, 255, 255, 60));
  painter.setPen(QPen(QColor(40, 40, 48), 12));
  painter.drawEllipse(lens - QPointF(62, 0), 52, 52);
  painter.drawEllipse(lens + QPointF(62, 0), 52, 52);
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(lens - QPointF(12, 6), lens + QPointF(12, -6));
}

// The pill on a desktop, weaving a voice into three dotted strands that swell
// and fall like speech.
void paintDictationFilm(QPainter& painter, double t) {
  paintGround(painter, QColor(34, 40, 74), QColor(92, 46, 88), QColor(255, 140, 90));
  const QRectF capsule(kWidth / 2.0 - 178, kHeight / 2.0 - 70, 356, 140);
  QPainterPath pill;
  pill.addRoundedRect(capsule, 70, 70);
  painter.fillPath(pill, QColor(24, 24, 28, 235));
  painter.setPen(QPen(QColor(255, 255, 255, 30), 2));
  painter.drawPath(pill);
  painter.setPen(Qt::NoPen);
  const double phase = kTau * t / kDictationLength;
  // Two syllables per second and a breath across the loop, all periodic in it.
  const double voice = std::pow(std::abs(std::sin(phase * 3)), 1.5) * (0.55 + 0.45 * std::sin(phase));
  const double amplitude = 6 + 40 * voice;
  const double left = capsule.left() + 60, right = capsule.right() - 60;
  for (int strand = 0; strand < 3; ++strand) {
    const double offset = strand * kTau / 3;
    for (double x = left; x <= right + 0.5; x += 11) {
      const double across = (x - left) / (right - left);
      const double taper = std::sin(across * kTau / 2);
      const double y = capsule.center().y() + amplitude * taper * std::sin(across * 2.4 * kTau / 2 + phase * 2 + offset);
      painter.setBrush(QColor(255, 255, 255, int(90 + 140 * taper * (strand == 0 ? 1 : 0.6))));
      painter.drawEllipse(QPointF(x, y), 3.2, 3.2);
    }
  }
}

std::optional<DrawnFilm> filmOfStill(const QString& name) {
  if (!name.endsWith(QLatin1String("-still"))) return std::nullopt;
  return drawnFilm(name.chopped(6));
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
  } else if (name == QLatin1String("WhatsNewMirrorFace")) {
    paintGround(painter, QColor(150, 120, 100), QColor(90, 70, 60), QColor(255, 220, 180));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 44, 40));
    painter.drawEllipse(QPointF(kWidth / 2.0, kHeight + 80), 300, 260);
    painter.setBrush(QColor(224, 178, 150));
    painter.drawEllipse(QPointF(kWidth / 2.0, kHeight / 2.0 - 10), 120, 150);
    painter.setBrush(QColor(50, 36, 30));
    painter.drawChord(QRectF(kWidth / 2.0 - 130, kHeight / 2.0 - 175, 260, 200), 0, 180 * 16);
  } else if (const std::optional<DrawnFilm> film = filmOfStill(name)) {
    film->paint(painter, film->stillAt);
  } else {
    return {};
  }
  return image;
}

}  // namespace

std::optional<DrawnFilm> drawnFilm(const QString& name) {
  if (name == QLatin1String("rename-announce")) return DrawnFilm{kRenameLength, kRenameLength, paintRenameFilm};
  if (name == QLatin1String("ph-announce")) return DrawnFilm{kRenameLength, kRenameLength, paintLaunchFilm};
  if (name == QLatin1String("iphone-announce")) return DrawnFilm{kRenameLength, kRenameLength, paintPhoneFilm};
  if (name == QLatin1String("screen-announce")) return DrawnFilm{kScreenLength, kScreenLength / 8, paintScreenFilm};
  if (name == QLatin1String("dictation-announce"))
    return DrawnFilm{kDictationLength, kDictationLength / 12, paintDictationFilm};
  return std::nullopt;
}

QSize artCanvasSize() { return {kWidth, kHeight}; }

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
