// The style's document form and its validation. One list of fields per group
// (`fields` below) drives writing, reading and the finiteness walk, so the
// three can never disagree about names or order.
#include "dictation/pill/DictationHUDStyle.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>
#include <span>
#include <type_traits>

namespace brevio {

namespace {

using Style = DictationHUDStyle;

template <typename V>
void fields(Style::Curve& c, V& v) {
  v("kind", c.kind);
  v("c1x", c.c1x);
  v("c1y", c.c1y);
  v("c2x", c.c2x);
  v("c2y", c.c2y);
  v("response", c.response);
  v("damping", c.damping);
}

template <typename V>
void fields(Style::Geometry& g, V& v) {
  v("height", g.height);
  v("hInset", g.hInset);
  v("contentInset", g.contentInset);
  v("contentSpacing", g.contentSpacing);
  v("dotSlot", g.dotSlot);
  v("dotLeadingPad", g.dotLeadingPad);
  v("barClusterWidth", g.barClusterWidth);
  v("barGap", g.barGap);
  v("latchedWaveformWidth", g.latchedWaveformWidth);
  v("latchedButtonSize", g.latchedButtonSize);
  v("copyButtonSize", g.copyButtonSize);
  v("discardGlyphSize", g.discardGlyphSize);
  v("confirmGlyphSize", g.confirmGlyphSize);
  v("insertedGlyphSize", g.insertedGlyphSize);
  v("copyGlyphSize", g.copyGlyphSize);
  v("recordDotSize", g.recordDotSize);
  v("recordHaloSize", g.recordHaloSize);
  v("quietDotSize", g.quietDotSize);
  v("busyDotSize", g.busyDotSize);
  v("markSlot", g.markSlot);
  v("errorMarkSize", g.errorMarkSize);
  v("errorMarkWidth", g.errorMarkWidth);
  v("rimWidth", g.rimWidth);
  v("crownWidth", g.crownWidth);
  v("messageFontSize", g.messageFontSize);
  v("panelMargin", g.panelMargin);
}

template <typename V>
void fields(Style::Colors& c, V& v) {
  v("capsuleWhite", c.capsuleWhite);
  v("rimOpacity", c.rimOpacity);
  v("crownOpacity", c.crownOpacity);
  v("recordRed", c.recordRed);
  v("recordGreen", c.recordGreen);
  v("recordBlue", c.recordBlue);
  v("haloRed", c.haloRed);
  v("haloGreen", c.haloGreen);
  v("haloBlue", c.haloBlue);
  v("haloOpacity", c.haloOpacity);
  v("quietDotOpacity", c.quietDotOpacity);
  v("buttonFillOpacity", c.buttonFillOpacity);
  v("buttonStrokeOpacity", c.buttonStrokeOpacity);
  v("buttonStrokeWidth", c.buttonStrokeWidth);
  v("glyphOpacity", c.glyphOpacity);
  v("messageOpacity", c.messageOpacity);
}

template <typename V>
void fields(Style::Waveform& w, V& v) {
  v("shape", w.shape);
  v("barWidth", w.barWidth);
  v("spacing", w.spacing);
  v("maxHeight", w.maxHeight);
  v("minHeight", w.minHeight);
  v("activeOpacity", w.activeOpacity);
  v("idleOpacity", w.idleOpacity);
  v("smoothingTau", w.smoothingTau);
  v("busySpeed", w.busySpeed);
  v("busyBarPhase", w.busyBarPhase);
  v("busyAmplitude", w.busyAmplitude);
  v("wobbleDepth", w.wobbleDepth);
  v("wobbleSpeed", w.wobbleSpeed);
  v("wobbleBarPhase", w.wobbleBarPhase);
  v("idleAmplitude", w.idleAmplitude);
  v("idleSpeed", w.idleSpeed);
  v("idleBias", w.idleBias);
  v("idleSwing", w.idleSwing);
  v("recordPulseSpeed", w.recordPulseSpeed);
  v("recordPulseScaleBase", w.recordPulseScaleBase);
  v("recordPulseScaleSwing", w.recordPulseScaleSwing);
  v("busyDotSpeed", w.busyDotSpeed);
  v("busyDotOpacityBase", w.busyDotOpacityBase);
  v("busyDotOpacitySwing", w.busyDotOpacitySwing);
  v("busyDotScaleBase", w.busyDotScaleBase);
  v("busyDotScaleSwing", w.busyDotScaleSwing);
}

template <typename V>
void fields(Style::Frame& f, V& v) {
  v("cornerRadius", f.cornerRadius);
  v("minWidth", f.minWidth);
  v("maxWidth", f.maxWidth);
}

template <typename V>
void fields(Style::TextLayout& t, V& v) {
  v("insetLeading", t.insetLeading);
  v("insetTrailing", t.insetTrailing);
  v("insetTop", t.insetTop);
  v("insetBottom", t.insetBottom);
  v("maxWidth", t.maxWidth);
  v("maxLines", t.maxLines);
}

template <typename V>
void fields(Style::Motion& m, V& v) {
  v("usesSpring", m.usesSpring);
  v("duration", m.duration);
  v("response", m.response);
  v("damping", m.damping);
}

template <typename V>
void fields(Style::Transitions& t, V& v) {
  v("toListening", t.toListening);
  v("toLatched", t.toLatched);
  v("toInserting", t.toInserting);
  v("toHeld", t.toHeld);
}

template <typename V>
void fields(Style::Entrance& e, V& v) {
  v("motion", e.motion);
  v("opacity", e.opacity);
  v("scale", e.scale);
  v("blur", e.blur);
  v("offsetY", e.offsetY);
}

template <typename V>
void fields(Style::Track& t, V& v) {
  v("channel", t.channel);
  v("from", t.from);
  v("to", t.to);
  v("duration", t.duration);
  v("delay", t.delay);
  v("curve", t.curve);
}

template <typename V>
void fields(Style::Timeline& t, V& v) {
  v("tracks", t.tracks);
  v("restPause", t.restPause);
}

template <typename V>
void fields(Style::Timelines& t, V& v) {
  v("appear", t.appear);
  v("phaseChange", t.phaseChange);
  v("textUpdate", t.textUpdate);
  v("success", t.success);
  v("disappear", t.disappear);
}

template <typename V>
void fields(Style::ContentMotion& c, V& v) {
  v("axis", c.axis);
  v("travel", c.travel);
  v("buttonFlip", c.buttonFlip);
  v("haloPulse", c.haloPulse);
  v("barsMelt", c.barsMelt);
  v("dotBloom", c.dotBloom);
}

template <typename V>
void fields(Style::RecordDot& r, V& v) {
  v("flareDuration", r.flareDuration);
  v("flareLift", r.flareLift);
}

// The eleven groups, in document order.
template <typename V>
void groups(Style& s, V& v) {
  v("geometry", s.geometry);
  v("colors", s.colors);
  v("waveform", s.waveform);
  v("frame", s.frame);
  v("text", s.text);
  v("transitions", s.transitions);
  v("appear", s.appear);
  v("disappear", s.disappear);
  v("timelines", s.timelines);
  v("content", s.content);
  v("recordDot", s.recordDot);
}

const char* const kChannelNames[] = {"width", "height", "radius", "position", "opacity", "blur", "content"};
const char* const kKindNames[] = {"bezier", "spring"};
const char* const kAxisNames[] = {"vertical", "horizontal"};

template <typename E>
std::span<const char* const> namesOf() {
  if constexpr (std::is_same_v<E, Style::TrackChannel>) return kChannelNames;
  else if constexpr (std::is_same_v<E, Style::Curve::Kind>) return kKindNames;
  else return kAxisNames;
}

template <typename T>
struct IsList : std::false_type {};
template <typename Item>
struct IsList<std::vector<Item>> : std::true_type {};

// A record of fields (as opposed to a number, flag, name or list).
template <typename T>
concept Group = std::is_class_v<T> && !IsList<T>::value;

struct Writer {
  QJsonObject object;

  void operator()(const char* key, double& number) { object.insert(QLatin1String(key), number); }
  void operator()(const char* key, bool& flag) { object.insert(QLatin1String(key), flag); }
  template <typename E>
    requires std::is_enum_v<E>
  void operator()(const char* key, E& value) {
    object.insert(QLatin1String(key), QLatin1String(namesOf<E>()[std::size_t(value)]));
  }
  void operator()(const char* key, std::vector<double>& numbers) {
    QJsonArray array;
    for (double number : numbers) array.append(number);
    object.insert(QLatin1String(key), array);
  }
  template <Group G>
  void operator()(const char* key, G& group) {
    object.insert(QLatin1String(key), written(group));
  }
  template <typename Item>
  void operator()(const char* key, std::vector<Item>& items) {
    QJsonArray array;
    for (Item& item : items) array.append(written(item));
    object.insert(QLatin1String(key), array);
  }
  template <typename G>
  static QJsonObject written(G& group) {
    Writer inner;
    fields(group, inner);
    return inner.object;
  }
};

// Reads every key of a group as required; the first failure names its path.
struct Reader {
  QJsonObject object;
  QString path;
  std::optional<QString> failedAt;

  void failed(const char* key) {
    if (!failedAt) failedAt = below(key);
  }
  QJsonValue member(const char* key) const { return object.value(QLatin1String(key)); }

  void operator()(const char* key, double& number) {
    const QJsonValue value = member(key);
    if (!value.isDouble()) return failed(key);
    number = value.toDouble();
  }
  void operator()(const char* key, bool& flag) {
    const QJsonValue value = member(key);
    if (!value.isBool()) return failed(key);
    flag = value.toBool();
  }
  template <typename E>
    requires std::is_enum_v<E>
  void operator()(const char* key, E& result) {
    const QString name = member(key).toString();
    const auto names = namesOf<E>();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (name == QLatin1String(names[i])) return void(result = E(i));
    }
    failed(key);
  }
  void operator()(const char* key, std::vector<double>& numbers) {
    const QJsonValue value = member(key);
    if (!value.isArray()) return failed(key);
    numbers.clear();
    for (const QJsonValue& element : value.toArray()) {
      if (!element.isDouble()) return failed(key);
      numbers.push_back(element.toDouble());
    }
  }
  template <Group G>
  void operator()(const char* key, G& group) {
    readInto(member(key), below(key), group);
  }
  template <typename Item>
  void operator()(const char* key, std::vector<Item>& items) {
    const QJsonValue value = member(key);
    if (!value.isArray()) return failed(key);
    items.clear();
    for (const QJsonValue& element : value.toArray()) {
      Item item;
      if (!readInto(element, below(key) + QStringLiteral(".?"), item)) return;
      items.push_back(item);
    }
  }
  QString below(const char* key) const { return path + QLatin1Char('.') + QLatin1String(key); }
  template <typename G>
  bool readInto(const QJsonValue& value, const QString& at, G& group) {
    if (!value.isObject()) {
      if (!failedAt) failedAt = at;
      return false;
    }
    Reader inner{value.toObject(), at, std::nullopt};
    fields(group, inner);
    if (inner.failedAt && !failedAt) failedAt = inner.failedAt;
    return !inner.failedAt;
  }
};

// A present group is read whole; an absent one keeps its default.
struct GroupReader {
  const QJsonObject& document;
  Reader reader{document, QStringLiteral("style"), std::nullopt};

  template <typename G>
  void operator()(const char* key, G& group) {
    if (reader.failedAt || !document.contains(QLatin1String(key))) return;
    reader(key, group);
  }
};

// Depth first in field order; array elements are "?".
struct FiniteWalk {
  QString path;
  std::optional<QString> notFinite;

  void check(const QString& at, double number) {
    if (!notFinite && !std::isfinite(number)) notFinite = at;
  }
  QString below(const char* key) const { return path + QLatin1Char('.') + QLatin1String(key); }

  void operator()(const char* key, double& number) { check(below(key), number); }
  void operator()(const char*, bool&) {}
  template <typename E>
    requires std::is_enum_v<E>
  void operator()(const char*, E&) {}
  void operator()(const char* key, std::vector<double>& numbers) {
    for (double number : numbers) check(below(key) + QStringLiteral(".?"), number);
  }
  template <Group G>
  void operator()(const char* key, G& group) {
    walk(below(key), group);
  }
  template <typename Item>
  void operator()(const char* key, std::vector<Item>& items) {
    for (Item& item : items) walk(below(key) + QStringLiteral(".?"), item);
  }
  template <typename G>
  void walk(const QString& at, G& group) {
    if (notFinite) return;
    FiniteWalk inner{at, std::nullopt};
    fields(group, inner);
    notFinite = inner.notFinite;
  }
};

// Shortest form that reads back the same, always with a digit after the point.
QString decimal(double value) {
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
    text += QStringLiteral(".0");
  return text;
}

Style::StyleError outOfRange(const QString& path, double value) {
  return {Style::StyleError::Kind::outOfRange, 0, path, value};
}

}  // namespace

QString DictationHUDStyle::StyleError::text() const {
  switch (kind) {
    case Kind::futureVersion:
      return QStringLiteral("This file is version %1; this build understands up to %2.")
          .arg(version)
          .arg(kCurrentVersion);
    case Kind::notFinite: return QStringLiteral("%1 is not a number.").arg(path);
    case Kind::outOfRange:
      return QStringLiteral("%1 is %2, which is outside what the pill can draw.").arg(path, decimal(value));
    case Kind::unreadable:
      return QStringLiteral("%1 is missing or holds the wrong kind of value; every key of a group is needed.")
          .arg(path);
  }
  return {};
}

QJsonObject DictationHUDStyle::toJson() const {
  Style copy = *this;
  Writer writer;
  writer.object.insert(QStringLiteral("version"), copy.version);
  groups(copy, writer);
  return writer.object;
}

std::variant<DictationHUDStyle, DictationHUDStyle::StyleError> DictationHUDStyle::fromJson(
    const QJsonObject& document) {
  Style style;
  const QJsonValue stated = document.value(QStringLiteral("version"));
  if (!stated.isUndefined()) {
    if (!stated.isDouble() || stated.toDouble() != std::trunc(stated.toDouble()))
      return StyleError{StyleError::Kind::unreadable, 0, QStringLiteral("style.version"), 0};
    if (stated.toInteger() > kCurrentVersion)
      return StyleError{StyleError::Kind::futureVersion, stated.toInteger(), {}, 0};
  }
  GroupReader reader{document};
  groups(style, reader);
  if (reader.reader.failedAt) return StyleError{StyleError::Kind::unreadable, 0, *reader.reader.failedAt, 0};
  style.version = kCurrentVersion;
  if (auto error = style.validate()) return *error;
  return style;
}

std::optional<DictationHUDStyle::StyleError> DictationHUDStyle::validate() const {
  Style copy = *this;
  FiniteWalk walk{QStringLiteral("style"), std::nullopt};
  groups(copy, walk);
  if (walk.notFinite) return StyleError{StyleError::Kind::notFinite, 0, *walk.notFinite, 0};

  if (!(geometry.height >= 8 && geometry.height <= 200)) return outOfRange(QStringLiteral("geometry.height"), geometry.height);
  if (waveform.shape.empty() || waveform.shape.size() > 32)
    return outOfRange(QStringLiteral("waveform.shape.count"), double(waveform.shape.size()));
  if (!(waveform.smoothingTau > 0)) return outOfRange(QStringLiteral("waveform.smoothingTau"), waveform.smoothingTau);
  if (!(text.maxLines >= 1)) return outOfRange(QStringLiteral("text.maxLines"), text.maxLines);
  if (frame.minWidth < 0 || frame.maxWidth < 0 || frame.cornerRadius < 0) return outOfRange(QStringLiteral("frame"), frame.minWidth);

  const std::pair<const char*, const Timeline*> named[] = {{"appear", &timelines.appear},
                                                           {"phaseChange", &timelines.phaseChange},
                                                           {"textUpdate", &timelines.textUpdate},
                                                           {"success", &timelines.success},
                                                           {"disappear", &timelines.disappear}};
  for (const auto& [name, timeline] : named) {
    for (const Track& track : timeline->tracks) {
      if (track.duration >= 0 && track.delay >= 0) continue;
      return outOfRange(QStringLiteral("timelines.%1.%2.duration")
                            .arg(QLatin1String(name), QLatin1String(kChannelNames[int(track.channel)])),
                        track.duration);
    }
  }
  return std::nullopt;
}

}  // namespace brevio
