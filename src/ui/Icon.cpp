#include "ui/Icon.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QStringList>

#include <array>
#include <cmath>

namespace brevio {

namespace {

constexpr std::array<const char*, 47> iconNames = {
    "calendar", "caretDown", "chatCircleText", "check", "checkBold", "checkCircle", "copy", "detach",
    "ellipsis", "export", "gear", "gift", "image", "key", "library", "magnifyingGlass", "microphone",
    "pause", "pencil", "play", "pushPin", "pushPinFill", "record", "sparkle", "speakerHigh", "tag",
    "terminal", "trash", "users", "videoCamera", "warning", "warningFill", "x", "webcam", "lightbulb",
    "celebrate", "phone", "gearFill", "keyFill", "microphoneFill", "pauseFill", "phoneFill", "playFill",
    "sparkleFill", "terminalFill", "usersFill", "checkCircleFill"};

constexpr double kappa = 0.5523;

// Path text in the M/L/C/Z notation, glyph units.
QPainterPath svgPath(const char* text) {
  QPainterPath path;
  const QStringList tokens = QString::fromLatin1(text).replace(QLatin1Char(','), QLatin1Char(' ')).split(
      QLatin1Char(' '), Qt::SkipEmptyParts);
  qsizetype i = 0;
  auto number = [&] { return tokens.at(i++).toDouble(); };
  while (i < tokens.size()) {
    const QString op = tokens.at(i++);
    if (op == QLatin1String("M")) {
      const double x = number();
      path.moveTo(x, number());
    } else if (op == QLatin1String("L")) {
      const double x = number();
      path.lineTo(x, number());
    } else if (op == QLatin1String("C")) {
      std::array<double, 6> v{};
      for (double& value : v) value = number();
      path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
    } else if (op == QLatin1String("Z")) {
      path.closeSubpath();
    }
  }
  return path;
}

void addRoundedRect(QPainterPath& path, QPointF a, QPointF b, double r) {
  const double k = r * kappa;
  path.moveTo(a.x() + r, a.y());
  path.lineTo(b.x() - r, a.y());
  path.cubicTo(b.x() - r + k, a.y(), b.x(), a.y() + r - k, b.x(), a.y() + r);
  path.lineTo(b.x(), b.y() - r);
  path.cubicTo(b.x(), b.y() - r + k, b.x() - r + k, b.y(), b.x() - r, b.y());
  path.lineTo(a.x() + r, b.y());
  path.cubicTo(a.x() + r - k, b.y(), a.x(), b.y() - r + k, a.x(), b.y() - r);
  path.lineTo(a.x(), a.y() + r);
  path.cubicTo(a.x(), a.y() + r - k, a.x() + r - k, a.y(), a.x() + r, a.y());
  path.closeSubpath();
}

void addCircle(QPainterPath& path, QPointF c, double r) {
  const double k = r * kappa;
  path.moveTo(c.x() + r, c.y());
  path.cubicTo(c.x() + r, c.y() + k, c.x() + k, c.y() + r, c.x(), c.y() + r);
  path.cubicTo(c.x() - k, c.y() + r, c.x() - r, c.y() + k, c.x() - r, c.y());
  path.cubicTo(c.x() - r, c.y() - k, c.x() - k, c.y() - r, c.x(), c.y() - r);
  path.cubicTo(c.x() + k, c.y() - r, c.x() + r, c.y() - k, c.x() + r, c.y());
  path.closeSubpath();
}

void addPolyline(QPainterPath& path, std::initializer_list<QPointF> points, bool close = false) {
  auto it = points.begin();
  path.moveTo(*it);
  for (++it; it != points.end(); ++it) path.lineTo(*it);
  if (close) path.closeSubpath();
}

using Layer = IconVector::Layer;

Layer strokeLayer(QPointF origin, QPainterPath path, double width = 2) {
  Layer layer;
  layer.origin = origin;
  layer.strokes.append({width, std::move(path)});
  return layer;
}

Layer fillLayer(QPointF origin, QPainterPath path) {
  Layer layer;
  layer.origin = origin;
  layer.fill = std::move(path);
  layer.fill.setFillRule(Qt::OddEvenFill);
  return layer;
}

QPainterPath roundedRect(QPointF a, QPointF b, double r) {
  QPainterPath p;
  addRoundedRect(p, a, b, r);
  return p;
}

QPainterPath circle(QPointF c, double r) {
  QPainterPath p;
  addCircle(p, c, r);
  return p;
}

QPainterPath polyline(std::initializer_list<QPointF> points) {
  QPainterPath p;
  addPolyline(p, points);
  return p;
}

// Glyphs the kit and its first callers draw. The rest of the set belongs to
// the icon subsystem and draws nothing until its data is added there.
QList<Layer> buildLayers(AppIcon icon) {
  switch (icon) {
    case AppIcon::calendar: {
      QPainterPath p = roundedRect({4, 5}, {20, 20}, 3);
      addPolyline(p, {{4, 10}, {20, 10}});
      addPolyline(p, {{8, 5}, {8, 3}});
      addPolyline(p, {{16, 5}, {16, 3}});
      return {strokeLayer({12, 11.5}, p)};
    }
    case AppIcon::caretDown:
      return {strokeLayer({12, 12.5}, polyline({{6, 9.5}, {12, 15.5}, {18, 9.5}}))};
    case AppIcon::chatCircleText:
      return {strokeLayer({12.002, 12.5},
                          svgPath("M 6.0019 4 L 18.002 4 C 19.6588 4, 21.002 5.3431, 21.002 7 L 21.002 15 C 21.002 "
                                  "16.6569, 19.6588 18, 18.002 18 L 12.002 18 L 7.0019 21 L 7.0019 18 L 6.0019 18 C "
                                  "4.3451 18, 3.0019 16.6569, 3.0019 15 L 3.0019 7 C 3.0019 5.3431, 4.3451 4, 6.0019 "
                                  "4 Z"))};
    case AppIcon::check:
      return {strokeLayer({12, 12}, polyline({{5, 12.75}, {10, 19}, {19, 5}}))};
    case AppIcon::checkBold:
      return {strokeLayer({12, 12}, polyline({{4.75, 12.7768}, {10, 19.25}, {19.25, 4.75}}), 2.6)};
    case AppIcon::checkCircle: {
      QPainterPath p = circle({12, 12}, 9);
      addPolyline(p, {{7.75, 12.25}, {10.75, 15.25}, {16.25, 8.75}});
      return {strokeLayer({12, 12}, p)};
    }
    case AppIcon::copy: {
      QPainterPath back = svgPath(
          "M 15 9 L 15 5.25 C 15 4.0074, 13.9926 3, 12.75 3 L 5.25 3 C 4.0074 3, 3 4.0074, 3 5.25 L 3 12.75 C 3 "
          "13.9926, 4.0074 15, 5.25 15 L 9 15");
      return {strokeLayer({9, 9}, back), strokeLayer({15, 15}, roundedRect({9, 9}, {21, 21}, 2.25))};
    }
    case AppIcon::ellipsis:
      return {strokeLayer({12, 12}, circle({12, 12}, 1)), strokeLayer({20, 12}, circle({20, 12}, 1)),
              strokeLayer({4, 12}, circle({4, 12}, 1))};
    case AppIcon::export_: {
      QPainterPath tray = svgPath("M 20 14.75 L 20 17 C 20 18.6569, 18.6569 20, 17 20 L 7 20 C 5.3431 20, 4 18.6569, "
                                  "4 17 L 4 14.75");
      QPainterPath arrow = polyline({{12, 4}, {12, 15.25}});
      addPolyline(arrow, {{12, 4}, {16.5, 8.5}});
      addPolyline(arrow, {{12, 4}, {7.5, 8.5}});
      return {strokeLayer({12, 17.375}, tray), strokeLayer({12, 9.625}, arrow)};
    }
    case AppIcon::image: {
      QPainterPath p = svgPath("M 4 14.2105 L 6.8449 12.0821 C 7.6614 11.5378, 8.7522 11.6663, 9.4199 12.3853 C "
                               "10.9123 13.9926, 12.6426 15.4538, 15 15.4538 C 17.1727 15.4538, 18.6125 14.6485, 20 "
                               "13.261");
      addRoundedRect(p, {4, 4}, {20, 20}, 3);
      return {strokeLayer({12, 12}, p), strokeLayer({15, 9}, circle({15, 9}, 2))};
    }
    case AppIcon::library: {
      QPainterPath frame = roundedRect({3, 5}, {21, 19}, 3);
      addPolyline(frame, {{3, 11}, {21, 11}});
      QList<Layer> out{strokeLayer({12, 12}, frame)};
      for (double x : {6.0, 9.0, 12.0}) {
        Layer dot = strokeLayer({x, 8}, circle({x, 8}, 0.75), 0.5);
        dot.fill = circle({x, 8}, 0.75);
        out.append(dot);
      }
      return out;
    }
    case AppIcon::magnifyingGlass: {
      QPainterPath p = circle({11, 11}, 7);
      addPolyline(p, {{20, 20}, {16.05, 16.05}});
      return {strokeLayer({12, 12}, p)};
    }
    case AppIcon::microphone: {
      QPainterPath stand = polyline({{12.0013, 19}, {12.0013, 21}});
      stand.moveTo(12.0013, 19);
      stand.cubicTo(8.3231, 19, 6.1481, 16.7451, 5.0156, 15);
      stand.moveTo(12.0013, 19);
      stand.cubicTo(15.6795, 19, 17.8545, 16.7451, 18.987, 15);
      return {strokeLayer({12, 12}, stand), strokeLayer({12, 12}, roundedRect({8.0013, 3}, {16.0013, 15}, 4))};
    }
    case AppIcon::pause:
      return {strokeLayer({7, 12}, roundedRect({5, 4}, {9, 20}, 2)),
              strokeLayer({17, 12}, roundedRect({15, 4}, {19, 20}, 2))};
    case AppIcon::pencil: {
      QPainterPath p = svgPath("M 13.5 6 L 15.25 4.25 C 16.4926 3.0073, 18.5074 3.0073, 19.75 4.25 C 20.9926 "
                               "5.4926, 20.9926 7.5073, 19.75 8.75 L 18 10.5 L 7.7929 20.7071 C 7.6054 20.8946, "
                               "7.351 21, 7.0858 21 L 3 21 L 3 16.9142 C 3 16.649, 3.1054 16.3946, 3.2929 16.2071 L "
                               "13.5 6 Z");
      addPolyline(p, {{13.5, 6}, {18, 10.5}});
      return {strokeLayer({11.841, 12.159}, p)};
    }
    case AppIcon::play:
      return {strokeLayer({13.5186, 12},
                          svgPath("M 19.6848 9.4929 L 10.6475 3.5541 C 8.6526 2.2431, 6 3.6741, 6 6.0612 L 6 "
                                  "17.9388 C 6 20.3259, 8.6526 21.7568, 10.6475 20.4459 L 19.6848 14.5071 C 21.4881 "
                                  "13.3221, 21.4881 10.6779, 19.6848 9.4929 Z"))};
    case AppIcon::playFill:
      return {fillLayer({13.5059, 11.9999},
                        svgPath("M 10.7998 2.6507 C 8.3055 1.0225, 5 2.8122, 5 5.7909 L 5 18.209 C 5 21.1877, "
                                "8.3055 22.9774, 10.7998 21.3492 L 20.3116 15.1401 C 22.5785 13.6603, 22.5785 "
                                "10.3395, 20.3116 8.8598 L 10.7998 2.6507 Z"))};
    case AppIcon::record: {
      QPainterPath ring = circle({12, 12}, 8.5);
      addCircle(ring, {12, 12}, 10);
      return {fillLayer({12, 12}, ring), fillLayer({12, 12}, circle({12, 12}, 4))};
    }
    case AppIcon::speakerHigh: {
      QPainterPath outer;
      outer.moveTo(19.071, 4.9297);
      outer.cubicTo(20.8807, 6.7393, 22, 9.2393, 22, 12.0007);
      outer.cubicTo(22, 14.7622, 20.8807, 17.2622, 19.071, 19.0718);
      QPainterPath inner;
      inner.moveTo(15.8891, 8.1113);
      inner.cubicTo(16.8844, 9.1066, 17.5, 10.4816, 17.5, 12.0004);
      inner.cubicTo(17.5, 13.5192, 16.8844, 14.8942, 15.8891, 15.8895);
      return {strokeLayer({20.5355, 12.0007}, outer), strokeLayer({16.6945, 12.0004}, inner),
              strokeLayer({7, 12}, svgPath("M 4 8 L 5.2759 8 C 5.7438 8, 6.1968 7.836, 6.5563 7.5364 L 10.3598 "
                                           "4.3668 C 11.0111 3.824, 12 4.2872, 12 5.135 L 12 18.8649 C 12 19.7128, "
                                           "11.0111 20.1759, 10.3598 19.6332 L 6.5563 16.4635 C 6.1968 16.164, "
                                           "5.7438 16, 5.2759 16 L 4 16 C 2.8954 16, 2 15.1046, 2 14 L 2 10 C 2 "
                                           "8.8954, 2.8954 8, 4 8 Z"))};
    }
    case AppIcon::tag: {
      QPainterPath p = circle({7.5, 7.5}, 0.5);
      p.addPath(svgPath("M 3 10.7574 L 3 6 C 3 4.3431, 4.3431 3, 6 3 L 10.7574 3 C 11.553 3, 12.3161 3.3161, "
                        "12.8787 3.8787 L 20.1287 11.1287 C 21.3003 12.3003, 21.3003 14.1997, 20.1287 15.3713 L "
                        "15.3713 20.1287 C 14.1997 21.3003, 12.3003 21.3003, 11.1287 20.1287 L 3.8787 12.8787 C "
                        "3.3161 12.3161, 3 11.553, 3 10.7574 Z"));
      addPolyline(p, {{7.3984, 7.5}, {7.5984, 7.5}});
      return {strokeLayer({12.0037, 12.0037}, p)};
    }
    case AppIcon::terminal:
      return {strokeLayer({8.375, 9.75}, polyline({{7.5, 8}, {9.25, 9.75}, {7.5, 11.5}})),
              strokeLayer({13, 11.5}, polyline({{12, 11.5}, {14, 11.5}})),
              strokeLayer({12, 12}, roundedRect({4, 4}, {20, 20}, 3))};
    case AppIcon::trash: {
      QPainterPath bin = svgPath("M 5 6.5 L 5.8073 18.2064 C 5.9157 19.7784, 7.2245 21, 8.8002 21 L 15.1998 21 C "
                                 "16.7755 21, 18.0843 19.7784, 18.1927 18.2064 L 19 6.5");
      addPolyline(bin, {{10, 11}, {10, 16}});
      addPolyline(bin, {{14, 11}, {14, 16}});
      QPainterPath lid = polyline({{3.5, 6}, {20.5, 6}});
      lid.moveTo(8.0709, 5.7462);
      lid.cubicTo(8.4235, 3.8975, 10.0485, 2.5, 12, 2.5);
      lid.cubicTo(13.9515, 2.5, 15.5765, 3.8975, 15.9291, 5.7462);
      return {strokeLayer({12, 13.75}, bin), strokeLayer({12, 4.25}, lid)};
    }
    case AppIcon::videoCamera: {
      QPainterPath p = roundedRect({3, 5.5}, {17, 18.5}, 3);
      p.addPath(svgPath("M 17 9 L 20.0939 7.625 C 20.7552 7.3311, 21.5 7.8152, 21.5 8.5388 L 21.5 15.4612 C 21.5 "
                        "16.1848, 20.7552 16.6689, 20.0939 16.375 L 17 15"));
      return {strokeLayer({12.25, 12}, p)};
    }
    case AppIcon::warning:
      return {strokeLayer({12, 10.4019}, polyline({{12, 8.8846}, {12, 11.9192}})),
              [] {
                QPainterPath dot = polyline({{12, 15}, {12.01, 15}});
                addCircle(dot, {12, 15}, 0.25);
                return strokeLayer({12, 15}, dot);
              }(),
              strokeLayer({12, 11}, svgPath("M 9.4822 4.4325 L 3.4515 14.3633 C 2.2239 16.3848, 3.6441 19, 5.9693 "
                                            "19 L 18.0307 19 C 20.3559 19, 21.7761 16.3848, 20.5485 14.3633 L "
                                            "14.5178 4.4325 C 13.3578 2.5225, 10.6422 2.5225, 9.4822 4.4325 Z"))};
    case AppIcon::x: {
      QPainterPath p = polyline({{6.5, 6.5}, {17.5, 17.5}});
      addPolyline(p, {{17.5, 6.5}, {6.5, 17.5}});
      return {strokeLayer({12, 12}, p)};
    }
    case AppIcon::webcam: {
      QPainterPath p = polyline({{7, 21}, {17, 21}});
      addCircle(p, {12, 10}, 7);
      addPolyline(p, {{12, 17}, {12, 21}});
      addCircle(p, {12, 10}, 3);
      return {strokeLayer({12, 12}, p)};
    }
    case AppIcon::phone: {
      QPainterPath p = polyline({{10, 19}, {14, 19}});
      addRoundedRect(p, {6, 2}, {18, 22}, 3);
      return {strokeLayer({12, 12}, p)};
    }
    case AppIcon::pauseFill:
      return {fillLayer({7, 12}, roundedRect({4, 3}, {10, 21}, 3)),
              fillLayer({17, 12}, roundedRect({14, 3}, {20, 21}, 3))};
    case AppIcon::phoneFill: {
      QPainterPath p = roundedRect({5, 1}, {19, 23}, 4);
      addRoundedRect(p, {9, 18}, {15, 20}, 1);
      return {fillLayer({12, 12}, p)};
    }
    case AppIcon::checkCircleFill: {
      QPainterPath p = circle({12, 12}, 9);
      addPolyline(p,
                  {{7.0429, 12.9571}, {10.8113, 16.7256}, {17.0133, 9.3959}, {15.4867, 8.1041}, {10.6887, 13.7744},
                   {8.4571, 11.5429}},
                  true);
      return {fillLayer({12, 12}, p)};
    }
    default:
      return {};
  }
}

}  // namespace

QString appIconName(AppIcon icon) { return QString::fromLatin1(iconNames.at(static_cast<size_t>(icon))); }

std::optional<AppIcon> appIconFromName(const QString& name) {
  for (size_t i = 0; i < iconNames.size(); ++i)
    if (name == QLatin1String(iconNames.at(i))) return static_cast<AppIcon>(i);
  return std::nullopt;
}

QList<AppIcon> allAppIcons() {
  QList<AppIcon> icons;
  for (size_t i = 0; i < iconNames.size(); ++i) icons.append(static_cast<AppIcon>(i));
  return icons;
}

namespace IconVector {

const QList<Layer>& layers(AppIcon icon) {
  static const std::array<QList<Layer>, 47> table = [] {
    std::array<QList<Layer>, 47> built;
    for (size_t i = 0; i < built.size(); ++i) built.at(i) = buildLayers(static_cast<AppIcon>(i));
    return built;
  }();
  return table.at(static_cast<size_t>(icon));
}

QRectF inkBounds(AppIcon icon) {
  QRectF bounds;
  for (const Layer& layer : layers(icon)) {
    if (!layer.fill.isEmpty()) bounds = bounds.united(layer.fill.boundingRect());
    for (const auto& [width, path] : layer.strokes) {
      if (path.isEmpty()) continue;
      const double half = width / 2;
      bounds = bounds.united(path.boundingRect().adjusted(-half, -half, half, half));
    }
  }
  return bounds.isNull() ? QRectF(0, 0, 24, 24) : bounds;
}

}  // namespace IconVector

void paintIcon(QPainter& painter, const QRectF& rect, AppIcon icon, const QColor& color, bool flushLeft) {
  const double unit = rect.width() / 24.0;
  const double shift = flushLeft ? -unit * IconVector::inkBounds(icon).left() : 0.0;
  QTransform toRect;
  toRect.translate(rect.left() + shift, rect.top());
  toRect.scale(unit, unit);

  QPainterPath fills;
  fills.setFillRule(Qt::OddEvenFill);
  QPainterPath strokes;
  strokes.setFillRule(Qt::WindingFill);
  for (const Layer& layer : IconVector::layers(icon)) {
    if (!layer.fill.isEmpty()) fills.addPath(toRect.map(layer.fill));
    for (const auto& [width, path] : layer.strokes) {
      QPainterPathStroker stroker;
      stroker.setWidth(width * unit);
      stroker.setCapStyle(Qt::RoundCap);
      stroker.setJoinStyle(Qt::RoundJoin);
      stroker.setMiterLimit(10);
      strokes.addPath(stroker.createStroke(toRect.map(path)));
    }
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  // Strokes are unioned so crossings are painted once, never at double alpha.
  if (!fills.isEmpty()) painter.drawPath(fills);
  if (!strokes.isEmpty()) painter.drawPath(strokes.simplified());
  painter.restore();
}

Icon::Icon(AppIcon icon, double size, ColorSource color, IconWeight weight, IconMotionVariant motion, bool flushLeft,
           QWidget* parent)
    : QWidget(parent),
      m_icon(icon),
      m_size(size),
      m_color(std::move(color)),
      m_weight(weight),
      m_motion(motion),
      m_flushLeft(flushLeft) {
  const int side = int(std::ceil(size));
  setFixedSize(side, side);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Icon::setIcon(AppIcon icon) {
  m_icon = icon;
  update();
}

void Icon::setColor(ColorSource color) {
  m_color = std::move(color);
  update();
}

QSize Icon::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void Icon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
  paintIcon(painter, square, m_icon, currentColor(), m_flushLeft);
}

}  // namespace brevio
