#include "settings/ShortcutRecorder.h"

#include "platform/desktop/GlobalShortcuts.h"
#include "ui/HoverEffect.h"
#include "ui/RecorderCapsule.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace brevio {

namespace {

constexpr Qt::KeyboardModifiers kChordModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isModifierKey(int key) {
  switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_unknown:
      return true;
    default:
      return false;
  }
}

// Linux desktops call the logo key Super.
QString readable(const QString& keys) {
  QString text = QKeySequence::fromString(keys, QKeySequence::PortableText).toString(QKeySequence::NativeText);
  return text.replace(QLatin1String("Meta+"), QLatin1String("Super+"));
}

}  // namespace

std::optional<QString> shortcutText(int key, Qt::KeyboardModifiers modifiers) {
  if (isModifierKey(key)) return std::nullopt;
  const Qt::KeyboardModifiers kept =
      modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
  return QKeySequence(QKeyCombination(kept, Qt::Key(key))).toString(QKeySequence::PortableText);
}

std::optional<QString> shortcutProblem(const QString& keys) {
  const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
  const bool chorded = sequence.count() == 1 && (sequence[0].keyboardModifiers() & kChordModifiers);
  // A key without Ctrl, Alt or Super would be taken from every program's typing.
  if (!chorded) return QStringLiteral("Hold Ctrl, Alt or Super with the key, so normal typing still works.");
  if (!GlobalShortcuts::parse(keys))
    return QStringLiteral("%1 can't be used as a shortcut. Try a letter, a digit or a function key.").arg(readable(keys));
  return std::nullopt;
}

ShortcutRecorder::ShortcutRecorder(const QString& name, GlobalShortcuts& shortcuts, QWidget* parent)
    : QAbstractButton(parent), m_name(name), m_shortcuts(shortcuts), m_hover(std::make_unique<HoverButtonEffect>(this)) {
  setObjectName(QStringLiteral("shortcutRecorder"));
  setFont(Theme::system13());
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("Shortcut"));
  m_hover->setOptions(HoverButtonEffect::Options{HoverRole::normal, 1.0, false, false, false, false});
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (m_recording) stopRecording();
    else startRecording();
  });
}

ShortcutRecorder::~ShortcutRecorder() {
  if (m_recording) m_shortcuts.setSuspended(false);
}

std::optional<QString> ShortcutRecorder::shortcut() const { return m_shortcuts.shortcut(m_name); }

QString ShortcutRecorder::shownText() const {
  if (m_recording) return QStringLiteral("Type shortcut");
  const std::optional<QString> keys = shortcut();
  return keys ? readable(*keys) : QStringLiteral("Record shortcut");
}

void ShortcutRecorder::startRecording() {
  if (m_recording) return;
  m_recording = true;
  m_shortcuts.setSuspended(true);
  setFocus(Qt::MouseFocusReason);
  update();
}

void ShortcutRecorder::stopRecording() {
  if (!m_recording) return;
  m_recording = false;
  m_shortcuts.setSuspended(false);
  update();
}

void ShortcutRecorder::record(const QString& keys) {
  if (const std::optional<QString> problem = shortcutProblem(keys)) {
    Q_EMIT problemChanged(*problem);
    return;  // still recording: the next key gets its chance
  }
  stopRecording();
  const std::optional<QString> previous = shortcut();
  m_shortcuts.setShortcut(m_name, keys);
  // The server refuses a grab another program holds; the old shortcut, which
  // worked, stays in place rather than one that never fires.
  if (m_shortcuts.isListening(m_name) && !m_shortcuts.isGrabbed(m_name)) {
    m_shortcuts.setShortcut(m_name, previous);
    Q_EMIT problemChanged(
        QStringLiteral("Another program already uses %1. Choose another shortcut.").arg(readable(keys)));
  } else {
    Q_EMIT problemChanged(QString());
  }
  updateGeometry();
  update();
}

void ShortcutRecorder::clearShortcut() {
  stopRecording();
  m_shortcuts.setShortcut(m_name, std::nullopt);
  Q_EMIT problemChanged(QString());
  updateGeometry();
  update();
}

bool ShortcutRecorder::event(QEvent* event) {
  if (m_recording) {
    // Every key belongs to the recording: no focus moves, no window shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      keyPressEvent(static_cast<QKeyEvent*>(event));
      return true;
    }
  }
  return QAbstractButton::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event) {
  if (!m_recording) {
    QAbstractButton::keyPressEvent(event);
    return;
  }
  event->accept();
  const Qt::KeyboardModifiers held = event->modifiers() & (kChordModifiers | Qt::ShiftModifier);
  if (held == Qt::NoModifier && event->key() == Qt::Key_Escape) {
    stopRecording();
    Q_EMIT problemChanged(QString());
    return;
  }
  if (held == Qt::NoModifier && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
    clearShortcut();
    return;
  }
  if (const std::optional<QString> keys = shortcutText(event->key(), event->modifiers())) record(*keys);
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event) {
  QAbstractButton::focusOutEvent(event);
  stopRecording();
}

QSize ShortcutRecorder::sizeHint() const {
  const QFontMetricsF metrics(font());
  const double widest = std::max(metrics.horizontalAdvance(shownText()), metrics.horizontalAdvance(QStringLiteral("Type shortcut")));
  return QSize(int(std::ceil(widest + 28)), 28);
}

void ShortcutRecorder::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  m_hover->pointerMoved(event->position());
}

void ShortcutRecorder::mouseMoveEvent(QMouseEvent* event) {
  QAbstractButton::mouseMoveEvent(event);
  m_hover->pointerMoved(event->position());
}

void ShortcutRecorder::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  m_hover->pointerLeft();
}

void ShortcutRecorder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintRecorderCapsule(painter, *this, *m_hover,
                       {m_recording, shownText(),
                        m_recording || shortcut() ? Theme::primaryLabel(this) : Theme::secondaryLabel(this),
                        Qt::ElideMiddle});
}

}  // namespace brevio
