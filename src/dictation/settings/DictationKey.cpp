#include "dictation/settings/DictationKey.h"

#include "platform/core/UserDefaults.h"

namespace brevio {
namespace {

// X keysyms of the presets and of the other modifiers.
constexpr std::int64_t kControlL = 0xffe3;
constexpr std::int64_t kControlR = 0xffe4;
constexpr std::int64_t kShiftL = 0xffe1;
constexpr std::int64_t kShiftR = 0xffe2;
constexpr std::int64_t kMetaL = 0xffe7;
constexpr std::int64_t kMetaR = 0xffe8;
constexpr std::int64_t kAltL = 0xffe9;
constexpr std::int64_t kAltR = 0xffea;
constexpr std::int64_t kSuperL = 0xffeb;
constexpr std::int64_t kSuperR = 0xffec;
constexpr std::int64_t kLevel3Shift = 0xfe03;  // AltGr on many layouts
constexpr std::int64_t kF5 = 0xffc2;
constexpr std::int64_t kF13 = 0xffca;

const QString kCustomPrefix = QStringLiteral("custom");

bool isPlainInteger(const QString& text, bool allowMinus) {
  if (text.isEmpty()) return false;
  qsizetype start = 0;
  if (text.at(0) == u'+' || (allowMinus && text.at(0) == u'-')) start = 1;
  if (start == text.size()) return false;
  for (qsizetype i = start; i < text.size(); ++i)
    if (text.at(i) < u'0' || text.at(i) > u'9') return false;
  return true;
}

}  // namespace

const QList<DictationKey>& DictationKey::presets() {
  static const QList<DictationKey> list{
      {kControlR, kControlModifier, QStringLiteral("Right Ctrl"), QStringLiteral("rightControl")},
      {kControlL, kControlModifier, QStringLiteral("Left Ctrl"), QStringLiteral("leftControl")},
      {kSuperR, kSuperModifier, QStringLiteral("Right Super"), QStringLiteral("rightSuper")},
      {kAltR, kAltModifier, QStringLiteral("Right Alt"), QStringLiteral("rightAlt")},
      {kF13, std::nullopt, QStringLiteral("F13"), QStringLiteral("f13")},
      {kF5, std::nullopt, QStringLiteral("F5"), QStringLiteral("f5")},
  };
  return list;
}

DictationKey DictationKey::defaultKey() { return presets().first(); }

DictationKey DictationKey::current() {
  const std::optional<QString> stored = UserDefaults::standard().string(QLatin1String(kDictationKeyKey));
  if (!stored) return defaultKey();
  return parse(*stored).value_or(defaultKey());
}

QString DictationKey::rawValue() const {
  if (presetID) return *presetID;
  return kCustomPrefix + u'|' + QString::number(keyCode) + u'|' +
         (holdMaskRaw ? QString::number(*holdMaskRaw) : QString()) + u'|' + label;
}

std::optional<DictationKey> DictationKey::parse(const QString& stored) {
  for (const DictationKey& preset : presets())
    if (preset.presetID == stored) return preset;
  // At most three splits: the label keeps any further bars.
  QStringList parts;
  qsizetype from = 0;
  for (int split = 0; split < 3; ++split) {
    const qsizetype bar = stored.indexOf(u'|', from);
    if (bar < 0) break;
    parts << stored.mid(from, bar - from);
    from = bar + 1;
  }
  parts << stored.mid(from);
  if (parts.size() != 4 || parts.at(0) != kCustomPrefix) return std::nullopt;
  if (!isPlainInteger(parts.at(1), true)) return std::nullopt;
  bool ok = false;
  const qint64 code = parts.at(1).toLongLong(&ok);
  if (!ok) return std::nullopt;
  DictationKey key{code, std::nullopt, parts.at(3), std::nullopt};
  if (!parts.at(2).isEmpty()) {
    if (!isPlainInteger(parts.at(2), false)) return std::nullopt;
    const qulonglong mask = parts.at(2).toULongLong(&ok);
    if (!ok) return std::nullopt;
    key.holdMaskRaw = mask;
  }
  return key;
}

QString DictationKey::helpText() const {
  const QString id = presetID.value_or(QString());
  if (id == QLatin1String("rightControl"))
    return QStringLiteral(
        "The default. Hold it anywhere and speak. Holding it alone does nothing else, and a Ctrl shortcut typed "
        "mid-hold cancels the dictation and fires the shortcut instead.");
  if (id == QLatin1String("leftControl"))
    return QStringLiteral(
        "Right under your left hand, and holding it alone does nothing else. A Ctrl shortcut typed mid-hold "
        "cancels the dictation and fires the shortcut instead.");
  if (id == QLatin1String("rightSuper"))
    return QStringLiteral("Free on most keyboards, and never pressed by accident while typing. Holding it alone does "
                          "nothing else.");
  if (id == QLatin1String("rightAlt"))
    return QStringLiteral("Same idea as Right Super. Careful if you type accented characters with AltGr.");
  if (id == QLatin1String("f13"))
    return QStringLiteral("A dedicated key on full-size keyboards. Laptop keyboards don't have it.");
  if (id == QLatin1String("f5"))
    return QStringLiteral("Only works when the function keys send F1, F2 etc. Otherwise the keyboard sends a media "
                          "key instead.");
  if (holdMaskRaw)
    return QStringLiteral(
        "Hold it anywhere and speak, or double-tap — or tap Space while holding — to keep the mic open hands-free. "
        "Holding it alone does nothing else.");
  return QStringLiteral(
      "Hold it anywhere and speak, or double-tap — or tap Space while holding — to keep the mic open hands-free. It "
      "only works while the keyboard isn't using it as a media key.");
}

std::uint64_t DictationKey::otherModifierMask() const {
  if (!holdMaskRaw) return kAllModifiers;
  return kAllModifiers & ~*holdMaskRaw;
}

QList<std::int64_t> DictationKey::keysyms() const {
  if (keyCode == kF13) return {kF13, kToolsKeysym};
  if (keyCode == kAltR) return {kAltR, kLevel3Shift};
  return {keyCode};
}

std::optional<std::uint64_t> modifierBitOfKeysym(std::int64_t keysym) {
  switch (keysym) {
    case kShiftL:
    case kShiftR: return kShiftModifier;
    case kControlL:
    case kControlR: return kControlModifier;
    case kAltL:
    case kAltR:
    case kMetaL:
    case kMetaR:
    case kLevel3Shift: return kAltModifier;
    case kSuperL:
    case kSuperR: return kSuperModifier;
    default: return std::nullopt;
  }
}

}  // namespace brevio
