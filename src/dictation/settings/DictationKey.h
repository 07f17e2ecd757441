#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace brevio {

// The X modifier bits a dictation key can stand for (a held modifier sets its
// bit in the key state).
inline constexpr std::uint64_t kShiftModifier = 0x1;
inline constexpr std::uint64_t kControlModifier = 0x4;
inline constexpr std::uint64_t kAltModifier = 0x8;
inline constexpr std::uint64_t kSuperModifier = 0x40;
inline constexpr std::uint64_t kAllModifiers = kShiftModifier | kControlModifier | kAltModifier | kSuperModifier;

// The key held to dictate: an X keysym, the modifier bit it sets while held
// (none for an ordinary key such as F13), its label and its preset.
struct DictationKey {
  std::int64_t keyCode = 0;  // the X keysym
  std::optional<std::uint64_t> holdMaskRaw;
  QString label;
  std::optional<QString> presetID;

  // Same key: the keysym and the mask; label and preset play no part.
  bool operator==(const DictationKey& other) const {
    return keyCode == other.keyCode && holdMaskRaw == other.holdMaskRaw;
  }

  // The six presets in the order the key picker shows them; Right Ctrl first.
  static const QList<DictationKey>& presets();
  // Right Ctrl: what every missing or unreadable stored key reads as.
  static DictationKey defaultKey();
  // The key stored under `dictationKey`, else the default. Main thread.
  static DictationKey current();

  // A preset's id alone, else "custom|<keysym>|<mask or empty>|<label>".
  QString rawValue() const;
  static std::optional<DictationKey> parse(const QString& stored);

  // The sentence the set-up shows with the chosen key.
  QString helpText() const;
  // The modifier bits that make a chord with this key held.
  std::uint64_t otherModifierMask() const;
  // Every keysym the key arrives as: layouts name some keys otherwise
  // (Debian's keymap sends F13 as XF86Tools, AltGr layouts Right Alt as
  // ISO_Level3_Shift).
  QList<std::int64_t> keysyms() const;
  bool sentAs(std::int64_t keysym) const { return keysyms().contains(keysym); }
};

// XF86Tools: what Debian's keymap sends for F13.
inline constexpr std::int64_t kToolsKeysym = 0x1008ff81;

inline constexpr char kDictationKeyKey[] = "dictationKey";

// The modifier bit of a modifier keysym (Shift, Control, Alt/Meta/AltGr,
// Super), none for an ordinary key.
std::optional<std::uint64_t> modifierBitOfKeysym(std::int64_t keysym);

}  // namespace brevio
