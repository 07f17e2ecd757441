#include "dictation/settings/DictationKeyField.h"

#include "ui/HoverEffect.h"
#include "ui/RecorderCapsule.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace brevio {

namespace {

struct ModifierKey {
  std::int64_t keysym;
  const char* label;
};

// The modifiers a dictation key may be; Shift is left out, as holding it
// changes what every other key types.
constexpr ModifierKey kModifierKeys[] = {
    {0xffe3, "Left Ctrl"},  {0xffe4, "Right Ctrl"},  {0xffe9, "Left Alt"}, {0xffea, "Right Alt"},
    {0xfe03, "AltGr"},      {0xffeb, "Left Super"},  {0xffec, "Right Super"},
};
constexpr std::int64_t kF1 = 0xffbe;
constexpr std::int64_t kF20 = 0xffd1;
constexpr std::int64_t kEscape = 0xff1b;
constexpr std::int64_t kCapsLock = 0xffe5;
constexpr std::int64_t kShiftLock = 0xffe6;
constexpr std::int64_t kNumLock = 0xff7f;

DictationKeyOutcome recordAsPresetOrCustom(DictationKey candidate) {
  for (const DictationKey& preset : DictationKey::presets())
    if (preset == candidate) return {DictationKeyOutcome::Kind::record, preset};
  return {DictationKeyOutcome::Kind::record, candidate};
}

}  // namespace

DictationKeyOutcome classifyDictationKeyPress(std::int64_t keysym, bool release) {
  using Kind = DictationKeyOutcome::Kind;
  if (release) return {Kind::ignore, std::nullopt};
  for (const ModifierKey& modifier : kModifierKeys)
    if (modifier.keysym == keysym)
      return recordAsPresetOrCustom(
          {keysym, modifierBitOfKeysym(keysym), QString::fromUtf8(modifier.label), std::nullopt});
  if (keysym == kCapsLock || keysym == kShiftLock || keysym == kNumLock) return {Kind::ignore, std::nullopt};
  if (keysym == kEscape) return {Kind::finish, std::nullopt};
  if (keysym == kToolsKeysym) keysym = kF1 + 12;  // F13 as Debian's keymap sends it
  if (keysym >= kF1 && keysym <= kF20)
    return recordAsPresetOrCustom({keysym, std::nullopt, QStringLiteral("F%1").arg(keysym - kF1 + 1), std::nullopt});
  return {Kind::reject, std::nullopt};
}

DictationKeyField::DictationKeyField(const DictationKey& key, QWidget* parent)
    : QAbstractButton(parent), m_key(key), m_hover(std::make_unique<HoverButtonEffect>(this)) {
  setObjectName(QStringLiteral("dictationKeyField"));
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);
  setAccessibleName(m_key.label);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!m_recording) startRecording();
  });
}

DictationKeyField::~DictationKeyField() {
  if (m_recording) qApp->removeEventFilter(this);
}

void DictationKeyField::setKey(const DictationKey& key) {
  m_key = key;
  if (m_recording) return;
  setAccessibleName(m_key.label);
  updateGeometry();
  update();
}

void DictationKeyField::startRecording() {
  if (m_recording || !window()) return;
  m_recording = true;
  setFocus(Qt::MouseFocusReason);
  qApp->installEventFilter(this);
  update();
}

void DictationKeyField::stopRecording() {
  if (!m_recording) return;
  m_recording = false;
  qApp->removeEventFilter(this);
  setAccessibleName(m_key.label);
  updateGeometry();
  update();
}

QString DictationKeyField::shownText() const { return m_recording ? QStringLiteral("Press a key") : m_key.label; }

void DictationKeyField::handleKey(std::int64_t keysym, bool release) {
  const DictationKeyOutcome outcome = classifyDictationKeyPress(keysym, release);
  switch (outcome.kind) {
    case DictationKeyOutcome::Kind::ignore: return;
    case DictationKeyOutcome::Kind::reject: Q_EMIT rejected(QString::fromUtf8(kDictationKeyRejection)); return;
    case DictationKeyOutcome::Kind::finish: stopRecording(); return;
    case DictationKeyOutcome::Kind::record:
      m_key = *outcome.key;
      stopRecording();
      Q_EMIT recorded(m_key);
      return;
  }
}

bool DictationKeyField::eventFilter(QObject* watched, QEvent* event) {
  if (!m_recording) return false;
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      event->accept();
      return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      // Taken at its first stop (the window), so it never reaches a widget.
      const auto* key = static_cast<QKeyEvent*>(event);
      if (!key->isAutoRepeat()) handleKey(std::int64_t(key->nativeVirtualKey()), event->type() == QEvent::KeyRelease);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const QRect around = rect().adjusted(-3, -3, 3, 3);
      if (!around.contains(mapFromGlobal(mouse->globalPosition().toPoint()))) stopRecording();
      return false;
    }
    case QEvent::WindowDeactivate:
      if (watched == window()) stopRecording();
      return false;
    default: return false;
  }
}

QSize DictationKeyField::sizeHint() const {
  const QFontMetricsF metrics(font());
  const double widest =
      std::max(metrics.horizontalAdvance(m_key.label), metrics.horizontalAdvance(QStringLiteral("Press a key")));
  return QSize(std::max(130, int(std::ceil(widest + 28))), 28);
}

void DictationKeyField::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  m_hover->pointerMoved(event->position());
}

void DictationKeyField::mouseMoveEvent(QMouseEvent* event) {
  QAbstractButton::mouseMoveEvent(event);
  m_hover->pointerMoved(event->position());
}

void DictationKeyField::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  m_hover->pointerLeft();
}

void DictationKeyField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintRecorderCapsule(painter, *this, *m_hover,
                       {m_recording, shownText(), m_recording ? Theme::secondaryLabel(this) : Theme::primaryLabel(this),
                        Qt::ElideRight});
}

}  // namespace brevio
