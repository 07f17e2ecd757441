#include "ui/IconVector.h"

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


// A gear of eight rounded teeth with their tips at `tip` units from the
// centre and the valleys between them on a circle of radius `valley`; five
// segments per tooth, the first tooth pointing up.
QPainterPath gearOutline(double tip, double valley) {
  constexpr double pi = 3.14159265358979;
  const QPointF c(12, 12);
  auto at = [&](double radius, double degrees) {
    const double a = degrees * pi / 180;
    return QPointF(c.x() + radius * std::cos(a), c.y() + radius * std::sin(a));
  };
  auto rounded = [](QPointF p) { return QPointF(std::round(p.x() * 1e4) / 1e4, std::round(p.y() * 1e4) / 1e4); };
  constexpr double toothHalf = 9;   // degrees of the tooth's flank tops either side of its tip
  constexpr double valleyHalf = 13;  // degrees where the flanks meet the valley circle
  QPainterPath path;
  for (int i = 0; i < 8; ++i) {
    const double t = -90 + 45.0 * i;
    const QPointF flankStart = rounded(at(valley, t - valleyHalf));
    if (i == 0) path.moveTo(flankStart);
    path.lineTo(rounded(at(tip - 1, t - toothHalf)));
    path.cubicTo(rounded(at(tip - 0.45, t - toothHalf)), rounded(at(tip, t - toothHalf * 0.55)), rounded(at(tip, t)));
    path.cubicTo(rounded(at(tip, t + toothHalf * 0.55)), rounded(at(tip - 0.45, t + toothHalf)),
                 rounded(at(tip - 1, t + toothHalf)));
    path.lineTo(rounded(at(valley, t + valleyHalf)));
    // The valley: an arc to the next tooth's flank.
    const double span = 45 - 2 * valleyHalf;
    const double k = 4.0 / 3.0 * std::tan(span * pi / 180 / 4) * valley;
    const double a0 = (t + valleyHalf) * pi / 180;
    const double a1 = (t + 45 - valleyHalf) * pi / 180;
    const QPointF p0 = at(valley, t + valleyHalf);
    const QPointF p1 = at(valley, t + 45 - valleyHalf);
    path.cubicTo(rounded(p0 + k * QPointF(-std::sin(a0), std::cos(a0))),
                 rounded(p1 - k * QPointF(-std::sin(a1), std::cos(a1))), rounded(p1));
  }
  path.closeSubpath();
  return path;
}

// A push pin's head seen from the side, lying along the diagonal from its
// base `base` towards the top right: a plate `plate` units either side of the
// axis, a narrow neck and a cap `cap` wide ending `length` up the axis.
QPainterPath pinHead(QPointF base, double plate, double cap, double length) {
  const double s = 1 / std::sqrt(2.0);
  auto at = [&](double u, double v) {
    const QPointF p = base + QPointF(u * s + v * s, -u * s + v * s);
    return QPointF(std::round(p.x() * 1e4) / 1e4, std::round(p.y() * 1e4) / 1e4);
  };
  const double capStart = length - 3.5;
  QPainterPath path;
  path.moveTo(at(0, -plate));
  path.lineTo(at(0, plate));
  path.lineTo(at(3, 3));
  path.lineTo(at(capStart - 1.5, 3));
  path.lineTo(at(capStart, cap));
  path.lineTo(at(length - 1.5, cap));
  path.cubicTo(at(length - 0.67, cap), at(length, cap - 0.67), at(length, cap - 1.5));
  path.lineTo(at(length, -cap + 1.5));
  path.cubicTo(at(length, -cap + 0.67), at(length - 0.67, -cap), at(length - 1.5, -cap));
  path.lineTo(at(capStart, -cap));
  path.lineTo(at(capStart - 1.5, -3));
  path.lineTo(at(3, -3));
  path.closeSubpath();
  return path;
}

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

    case AppIcon::detach: {
      QPainterPath p = svgPath("M 3.75 10.25 L 3.75 6.75 C 3.75 5.0931, 5.0931 3.75, 6.75 3.75 L 18.25 3.75 C 19.9069 "
                               "3.75, 21.25 5.0931, 21.25 6.75 L 21.25 12.25 C 21.25 13.9069, 19.9069 15.25, 18.25 "
                               "15.25 L 14.75 15.25");
      addPolyline(p, {{17.25, 7.75}, {17.25, 10.75}});
      addPolyline(p, {{17.25, 7.75}, {14.25, 7.75}});
      addPolyline(p, {{17.25, 7.75}, {14, 11}});
      addRoundedRect(p, {2.75, 13.75}, {11.25, 21.25}, 2);
      return {strokeLayer({12, 12.5}, p)};
    }
    case AppIcon::gear:
      return {strokeLayer({12, 12}, gearOutline(9, 6.6)), strokeLayer({12, 12}, circle({12, 12}, 3))};
    case AppIcon::gearFill: {
      QPainterPath p = gearOutline(10, 7.6);
      addCircle(p, {12, 12}, 3.5);
      return {fillLayer({12, 12}, p)};
    }
    case AppIcon::gift: {
      QPainterPath p = polyline({{12, 8}, {12, 6.3333}});
      p.addPath(svgPath("M 12 8 L 10.3333 8 C 8.4924 8, 7 6.5076, 7 4.6667 C 7 3.7462, 7.7462 3, 8.6667 3 C 10.5076 "
                        "3, 12 4.4924, 12 6.3333"));
      p.addPath(svgPath("M 12 8 L 13.6667 8 C 15.5076 8, 17 6.5076, 17 4.6667 C 17 3.7462, 16.2538 3, 15.3333 3 C "
                        "13.4924 3, 12 4.4924, 12 6.3333"));
      addPolyline(p, {{12, 8}, {12, 20}});
      p.addPath(svgPath("M 19 11.7324 L 19 17 C 19 18.6569, 17.6569 20, 16 20 L 8 20 C 6.3431 20, 5 18.6569, 5 17 "
                        "L 5 11.7324"));
      // The lid as two open halves that meet the box's sides.
      p.addPath(svgPath("M 19 11.7324 C 19.5978 11.3866, 20 10.7403, 20 10 C 20 8.8954, 19.1046 8, 18 8 L 12 8"));
      p.addPath(svgPath("M 12 8 L 6 8 C 4.8954 8, 4 8.8954, 4 10 C 4 10.7403, 4.4022 11.3866, 5 11.7324"));
      addPolyline(p, {{19, 11.7324}, {19, 11.5}});
      addPolyline(p, {{5, 11.5}, {5, 11.7324}});
      return {strokeLayer({12, 11.5}, p)};
    }
    case AppIcon::key: {
      QPainterPath p = polyline({{15.4, 8.5}, {15.5, 8.5}, {15.6, 8.5}});
      addCircle(p, {15.5, 8.5}, 0.5);
      p.addPath(svgPath("M 13.6904 13.6938 C 16.1123 14.5376, 18.7959 13.5955, 20.1589 11.4231 C 21.522 9.2506, "
                        "21.2026 6.4244, 19.3891 4.6109 C 17.5756 2.7974, 14.7494 2.478, 12.5769 3.8411 C 10.4045 "
                        "5.2041, 9.4624 7.8877, 10.3062 10.3096 L 4 16.615 L 4 19 C 4 19.5523, 4.4477 20, 5 20 L 8 "
                        "20 L 10 18 L 10 15.5 L 12.5 15.5 Z"));
      return {strokeLayer({12.5, 11.5}, p)};
    }
    case AppIcon::keyFill:
      return {fillLayer({12.5, 11.5},
                        svgPath("M 22 8.5 C 22 12.0899, 19.0899 15, 15.5 15 C 14.7504 15, 14.0304 14.8731, 13.3604 "
                                "14.6396 L 11.5858 16.4142 C 11.2107 16.7893, 10.702 17, 10.1716 17 L 9.5 17 C 9.2239 "
                                "17, 9 17.2239, 9 17.5 L 9 18.1716 C 9 18.702, 8.7893 19.2107, 8.4142 19.5858 L "
                                "8.1716 19.8284 C 7.4214 20.5786, 6.404 21, 5.3431 21 L 4 21 C 3.4477 21, 3 20.5523, "
                                "3 20 L 3 18.6569 C 3 17.596, 3.4214 16.5786, 4.1716 15.8284 L 9.3604 10.6396 C "
                                "9.1269 9.9696, 9 9.2496, 9 8.5 C 9 4.9101, 11.9101 2, 15.5 2 C 19.0899 2, 22 4.9101, "
                                "22 8.5 Z M 17 8.5 C 17 9.3284, 16.3284 10, 15.5 10 C 14.6716 10, 14 9.3284, 14 8.5 "
                                "C 14 7.6716, 14.6716 7, 15.5 7 C 16.3284 7, 17 7.6716, 17 8.5 Z"))};
    case AppIcon::pushPin: {
      QPainterPath p = polyline({{4, 20}, {8, 16}});
      p.addPath(pinHead({8, 16}, 6.75, 6.19, 13));
      return {strokeLayer({12.5136, 11.4864}, p)};
    }
    case AppIcon::pushPinFill: {
      const QPainterPath head = pinHead({7.5, 16.5}, 7.08, 6.7, 14);
      Layer layer = strokeLayer({12.4938, 11.5061}, polyline({{7.5, 16.4999}, {3.75, 20.2499}}), 1.5);
      layer.strokes.append({1.5, head});
      layer.fill = head;
      layer.fill.setFillRule(Qt::OddEvenFill);
      return {layer};
    }
    case AppIcon::sparkle:
    case AppIcon::sparkleFill:
      return {fillLayer({14, 14},
                        svgPath("M 14 7 C 14.4221 7, 14.8006 7.26, 14.9522 7.654 L 16.1716 10.8234 C 16.3492 "
                                "11.2856, 16.7144 11.6508, 17.1764 11.8284 L 20.346 13.0478 C 20.74 13.1994, 21 "
                                "13.5779, 21 14 C 21 14.4221, 20.74 14.8006, 20.346 14.9522 L 17.1764 16.1716 C "
                                "16.7144 16.3492, 16.3492 16.7144, 16.1716 17.1764 L 14.9522 20.346 C 14.8006 20.74, "
                                "14.4221 21, 14 21 C 13.5779 21, 13.1994 20.74, 13.0478 20.346 L 11.8284 17.1764 C "
                                "11.6508 16.7144, 11.2856 16.3492, 10.8234 16.1716 L 7.654 14.9522 C 7.26 14.8006, 7 "
                                "14.4221, 7 14 C 7 13.5779, 7.26 13.1994, 7.654 13.0478 L 10.8234 11.8284 C 11.2856 "
                                "11.6508, 11.6508 11.2856, 11.8284 10.8234 L 13.0478 7.654 C 13.1994 7.26, 13.5779 7, "
                                "14 7 Z")),
              fillLayer({7, 7},
                        svgPath("M 7 3 C 7.2412 3, 7.4575 3.1486, 7.5441 3.3737 L 8.2409 5.1848 C 8.3424 5.4489, "
                                "8.5511 5.6576, 8.8151 5.7591 L 10.6263 6.4559 C 10.8514 6.5425, 11 6.7588, 11 7 C 11 "
                                "7.2412, 10.8514 7.4575, 10.6263 7.5441 L 8.8151 8.2409 C 8.5511 8.3424, 8.3424 "
                                "8.5511, 8.2409 8.8151 L 7.5441 10.6263 C 7.4575 10.8514, 7.2412 11, 7 11 C 6.7588 "
                                "11, 6.5425 10.8514, 6.4559 10.6263 L 5.7591 8.8151 C 5.6576 8.5511, 5.4489 8.3424, "
                                "5.1848 8.2409 L 3.3737 7.5441 C 3.1486 7.4575, 3 7.2412, 3 7 C 3 6.7588, 3.1486 "
                                "6.5425, 3.3737 6.4559 L 5.1848 5.7591 C 5.4489 5.6576, 5.6576 5.4489, 5.7591 5.1848 "
                                "L 6.4559 3.3737 C 6.5425 3.1486, 6.7588 3, 7 3 Z"))};
    case AppIcon::users: {
      QPainterPath back = svgPath("M 15 3 C 16.933 3, 18.5 4.567, 18.5 6.5 C 18.5 8.433, 16.933 10, 15 10");
      QPainterPath bodies = svgPath("M 9 13 C 12.6 13, 15.6 15.3, 16.7 18 C 17.2 19.1, 16.4 20, 15.3 20 L 2.7 20 C "
                                    "1.6 20, 0.8 19.1, 1.3 18 C 2.4 15.3, 5.4 13, 9 13 Z");
      bodies.addPath(svgPath("M 18 13.5088 C 20.0779 14.2448, 21.722 15.7225, 22.5034 17.5667 C 23.0421 18.838, "
                             "21.8807 20, 20.5 20"));
      return {strokeLayer({9, 6.5}, circle({9, 6.5}, 3.5)), strokeLayer({16.75, 6.5}, back),
              strokeLayer({12.0666, 16.5}, bodies)};
    }
    case AppIcon::usersFill: {
      QPainterPath p = circle({9.001, 6.5}, 4.5);
      p.addPath(svgPath("M 15 2 C 17.485 2, 19.5 4.015, 19.5 6.5 C 19.5 8.985, 17.485 11, 15 11 C 14.6 11, 14.3 "
                        "10.6, 14.5 10.2 C 15.6 9.1, 16.1 7.9, 16.1 6.5 C 16.1 5.1, 15.6 3.9, 14.5 2.8 C 14.3 2.4, "
                        "14.6 2, 15 2 Z"));
      p.addPath(svgPath("M 9 12 C 13.3 12, 16.5 14.6, 17.6 18.4 C 18 19.8, 17 21, 15.6 21 L 2.4 21 C 1 21, 0 19.8, "
                        "0.4 18.4 C 1.5 14.6, 4.7 12, 9 12 Z"));
      p.addPath(svgPath("M 17.2 12.4 C 20.6 13.2, 23.2 15.6, 23.8 18.6 C 24 19.9, 23.1 21, 21.8 21 L 19.4 21 C 19.6 "
                        "20.2, 19.6 19.3, 19.4 18.4 C 19 16.1, 18 14, 16.9 12.5 C 17 12.4, 17.1 12.38, 17.2 12.4 Z"));
      return {fillLayer({12.068, 11.5}, p)};
    }
    case AppIcon::lightbulb:
      return {strokeLayer({2.0146, 13.2439}, polyline({{2.4901, 13.0894}, {1.5391, 13.3984}})),
              strokeLayer({21.9868, 6.7546}, polyline({{22.4623, 6.6001}, {21.5112, 6.9091}})),
              strokeLayer({2.0146, 6.7541}, polyline({{2.4901, 6.9086}, {1.5391, 6.5996}})),
              strokeLayer({21.9868, 13.2435}, polyline({{22.4623, 13.398}, {21.5112, 13.089}})),
              strokeLayer({12, 12.5},
                          svgPath("M 12 3 C 8.134 3, 5 6.134, 5 10 C 5 12.5463, 6.3596 14.7751, 8.3924 16 C 8.7534 "
                                  "16.2175, 9 16.5949, 9 17.0163 L 9 19 C 9 20.6569, 10.3431 22, 12 22 C 13.6569 22, "
                                  "15 20.6569, 15 19 L 15 17.0163 C 15 16.5949, 15.2466 16.2175, 15.6076 16 C 17.6404 "
                                  "14.7751, 19 12.5463, 19 10 C 19 6.134, 15.866 3, 12 3 Z M 15 18 L 9 18"))};
    case AppIcon::celebrate:
      return {strokeLayer({3, 20.5},
                          svgPath("M 15.1635 17.1179 L 5.781 20.8138 C 4.1543 21.4547, 2.5463 19.8466, 3.1872 "
                                  "18.2199 L 6.8836 8.8378 C 7.4116 7.4978, 9.1402 7.1383, 10.1586 8.1567 L 15.8447 "
                                  "13.8428 C 16.8632 14.8613, 16.5037 16.59, 15.1635 17.1179 Z")),
              strokeLayer({13.5, 3.8}, svgPath("M 14 2 C 14 2, 14.1778 3.04, 14 4 C 13.8085 5.0339, 13 6, 13 6")),
              strokeLayer({16.1, 7.9}, polyline({{15.5, 8.5}, {16.5, 7.5}})),
              strokeLayer({18.7, 3.9}, polyline({{18.3008, 4.75}, {18.7508, 3.5}})),
              strokeLayer({20.7, 7.7}, polyline({{20, 8}, {21, 7.5}})),
              strokeLayer({19.7, 11.5},
                          svgPath("M 18 11 C 18 11, 18.7561 11.032, 19.5 11.27 C 20.1705 11.4846, 21 12, 21 12"))};
    case AppIcon::microphoneFill: {
      QPainterPath p = roundedRect({7.0014, 2}, {17.0014, 16}, 5);
      p.addPath(svgPath("M 4.9 13.9 C 5.45 13.75, 6.05 14.05, 6.25 14.6 C 7.2 17.3, 9.4 18.9, 12 18.9 C 14.6 18.9, "
                        "16.8 17.3, 17.75 14.6 C 17.95 14.05, 18.55 13.75, 19.1 13.9 C 19.65 14.1, 19.95 14.7, "
                        "19.75 15.25 C 18.75 18.1, 16.3 20.2, 13 20.85 L 13 21 C 13 21.5523, 12.5523 22, 12 22 C "
                        "11.4477 22, 11 21.5523, 11 21 L 11 20.85 C 7.7 20.2, 5.25 18.1, 4.25 15.25 C 4.05 14.7, "
                        "4.35 14.1, 4.9 13.9 Z"));
      return {fillLayer({12.0014, 12}, p)};
    }
    case AppIcon::terminalFill: {
      QPainterPath p = roundedRect({3, 3}, {21, 21}, 4);
      p.addPath(svgPath("M 6.6934 7.1934 C 7.0839 6.8029, 7.7171 6.8029, 8.1076 7.1934 L 10.0607 9.1464 C 10.3536 "
                        "9.4393, 10.3536 10.0607, 10.0607 10.3536 L 8.1076 12.3066 C 7.7171 12.6971, 7.0839 "
                        "12.6971, 6.6934 12.3066 C 6.3029 11.9161, 6.3029 11.2829, 6.6934 10.8924 L 7.8358 9.75 L "
                        "6.6934 8.6076 C 6.3029 8.2171, 6.3029 7.5839, 6.6934 7.1934 Z"));
      addRoundedRect(p, {11, 10.5}, {15, 12.5}, 1);
      return {fillLayer({12, 12}, p)};
    }
    case AppIcon::warningFill: {
      QPainterPath p = svgPath("M 9.3846 4.4235 L 3.1202 14.5308 C 1.8451 16.5882, 3.3203 19.2499, 5.7356 19.2499 L "
                               "18.2644 19.2499 C 20.6797 19.2499, 22.1549 16.5882, 20.8798 14.5308 L 14.6154 4.4235 "
                               "C 13.4104 2.4796, 10.5896 2.4796, 9.3846 4.4235 Z");
      addRoundedRect(p, {11.2, 8.2}, {12.8, 13}, 0.8);
      addCircle(p, {12, 15.4}, 0.9);
      return {fillLayer({12, 11.1018}, p)};
    }
  }
  return {};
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

namespace {

QRectF computeInkBounds(AppIcon icon) {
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

}  // namespace

QRectF inkBounds(AppIcon icon) {
  static const std::array<QRectF, 47> table = [] {
    std::array<QRectF, 47> built;
    for (size_t i = 0; i < built.size(); ++i) built.at(i) = computeInkBounds(static_cast<AppIcon>(i));
    return built;
  }();
  return table.at(static_cast<size_t>(icon));
}

}  // namespace IconVector

}  // namespace brevio
