// The dictation key field: which X keys it records, refuses or ignores, and
// a recording driven by key events as the application receives them.
#include "dictation/settings/DictationKeyField.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Kind = DictationKeyOutcome::Kind;

struct KeyCase {
  std::int64_t keysym;
  bool release;
  Kind kind;
  const char* stored;  // the recorded key's stored form
};

class DictationKeyPresses : public testing::TestWithParam<KeyCase> {};

TEST_P(DictationKeyPresses, AreRecordedRefusedOrIgnored) {
  const KeyCase& c = GetParam();
  const DictationKeyOutcome outcome = classifyDictationKeyPress(c.keysym, c.release);
  EXPECT_EQ(outcome.kind, c.kind);
  if (c.kind != Kind::record) return;
  ASSERT_TRUE(outcome.key);
  EXPECT_EQ(outcome.key->rawValue(), QString::fromUtf8(c.stored));
  // What is stored reads back as the same key.
  EXPECT_EQ(DictationKey::parse(outcome.key->rawValue()), outcome.key);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DictationKeyPresses,
    testing::Values(KeyCase{0xffe4, false, Kind::record, "rightControl"},  // the presets come out as presets
                    KeyCase{0xffe3, false, Kind::record, "leftControl"},
                    KeyCase{0xffec, false, Kind::record, "rightSuper"}, KeyCase{0xffea, false, Kind::record, "rightAlt"},
                    KeyCase{0xffca, false, Kind::record, "f13"}, KeyCase{0xffc2, false, Kind::record, "f5"},
                    KeyCase{0x1008ff81, false, Kind::record, "f13"},  // F13 as Debian's keymap sends it
                    KeyCase{0xffeb, false, Kind::record, "custom|65515|64|Left Super"},
                    KeyCase{0xffe9, false, Kind::record, "custom|65513|8|Left Alt"},
                    KeyCase{0xfe03, false, Kind::record, "custom|65027|8|AltGr"},
                    KeyCase{0xffc4, false, Kind::record, "custom|65476||F7"},
                    KeyCase{0xffd1, false, Kind::record, "custom|65489||F20"},
                    KeyCase{0xffe4, true, Kind::ignore, ""},   // a release changes nothing
                    KeyCase{0xffe5, false, Kind::ignore, ""},  // Caps Lock
                    KeyCase{0xff7f, false, Kind::ignore, ""},  // Num Lock
                    KeyCase{0xff1b, false, Kind::finish, ""},  // Escape
                    KeyCase{0xffe1, false, Kind::reject, ""},  // Shift changes every other key
                    KeyCase{0x61, false, Kind::reject, ""}, KeyCase{0x20, false, Kind::reject, ""},
                    KeyCase{0xff0d, false, Kind::reject, ""}, KeyCase{0xffd2, false, Kind::reject, ""}));  // F21

void pressKey(QWidget* window, quint32 keysym, bool release = false) {
  QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, 0, keysym, 0);
  QApplication::sendEvent(window, &event);
}

TEST(DictationKeyField, ARecordingTakesTheKeysOfTheWindowUntilAKeyFits) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new DictationKeyField(DictationKey::defaultKey(), &window);
  layout->addWidget(field);
  window.show();
  QList<DictationKey> recorded;
  QStringList rejected;
  QObject::connect(field, &DictationKeyField::recorded, [&](const DictationKey& key) { recorded << key; });
  QObject::connect(field, &DictationKeyField::rejected, [&](const QString& reason) { rejected << reason; });
  EXPECT_EQ(field->shownText(), QStringLiteral("Right Ctrl"));

  field->click();
  ASSERT_TRUE(field->isRecording());
  EXPECT_EQ(field->shownText(), QStringLiteral("Press a key"));
  pressKey(&window, 0x61);  // "a"
  ASSERT_EQ(rejected.size(), 1);
  EXPECT_EQ(rejected.at(0), QString::fromUtf8(kDictationKeyRejection));
  EXPECT_TRUE(field->isRecording());
  // An owner's update while recording shows once the recording ends.
  field->setKey(DictationKey::presets().at(1));
  EXPECT_EQ(field->shownText(), QStringLiteral("Press a key"));
  pressKey(&window, 0xffc2);  // F5
  ASSERT_EQ(recorded.size(), 1);
  EXPECT_EQ(recorded.at(0).rawValue(), QStringLiteral("f5"));
  EXPECT_FALSE(field->isRecording());
  EXPECT_EQ(field->shownText(), QStringLiteral("F5"));

  // Escape ends without a change; keys after it are the window's again.
  field->click();
  pressKey(&window, 0xff1b);
  EXPECT_FALSE(field->isRecording());
  EXPECT_EQ(field->key().rawValue(), QStringLiteral("f5"));
  pressKey(&window, 0xffe4);
  EXPECT_EQ(recorded.size(), 1);

  // A click 4 pt outside the field ends it; 2 pt outside does not.
  field->click();
  const QPoint corner = field->mapToGlobal(QPoint(field->width(), field->height()));
  QMouseEvent near(QEvent::MouseButtonRelease, QPointF(), QPointF(corner + QPoint(2, 2)), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&window, &near);
  EXPECT_TRUE(field->isRecording());
  QMouseEvent away(QEvent::MouseButtonRelease, QPointF(), QPointF(corner + QPoint(4, 4)), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&window, &away);
  EXPECT_FALSE(field->isRecording());
}

}  // namespace
}  // namespace brevio
