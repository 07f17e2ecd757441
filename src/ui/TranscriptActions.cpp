#include "ui/TranscriptActions.h"

#include "platform/core/Clock.h"
#include "ui/SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace brevio {

namespace {

// A push button without chrome: just its text in a font and colour.
QPushButton* plainButton(const QString& title, const QFont& font, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setFlat(true);
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
  return button;
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::ButtonText, color);
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

}  // namespace

CopyAction::CopyAction(const QString& label, double size, double iconSize, bool revealed,
                       std::function<QString()> text, QWidget* parent)
    : RoundIconButton(RoundIconButtonOptions{}, label, {}, ButtonLabel{}, parent),
      m_label(label),
      m_revealed(revealed),
      m_text(std::move(text)) {
  RoundIconButtonOptions options;
  options.size = size;
  options.tip = label;
  options.motionOnHover = true;
  setOptions(options);
  ButtonLabel glyph;
  glyph.glyphSize = QSizeF(iconSize, iconSize);
  glyph.icon = [this] { return currentGlyph(); };
  glyph.iconColor = [this] { return currentGlyphColor(); };
  setGlyph(glyph);
  setAction([this] { copy(); });
}

CopyAction::~CopyAction() = default;

void CopyAction::setRevealed(bool revealed) {
  m_revealed = revealed;
  update();
}

void CopyAction::setLabel(const QString& label) {
  if (label == m_label) return;
  m_label = label;
  setAccessibleName(label);
  if (!m_copied) setCopied(false);
}

QColor CopyAction::currentGlyphColor() const {
  if (m_copied) return Theme::systemGreen();
  return m_revealed ? Theme::secondaryLabel(this) : QColor(Qt::transparent);
}

void CopyAction::copy() {
  const QString text = m_text ? m_text() : QString();
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  if (m_secret)
    putSecretOnClipboard(text);
  else
    clipboard->setText(text);
  setCopied(true);
  // Each press schedules its own reset and none is cancelled, so after two
  // quick presses the first reset already ends the feedback. A reset lets go
  // of its own timer once it has run.
  const quint64 id = m_nextReset++;
  m_resets[id] = Clock::shared().schedule(Milliseconds(1500), [this, id] {
    setCopied(false);
    const quint64 done = id;  // the erase below destroys this callback
    m_resets.erase(done);
  });
}

void CopyAction::setCopied(bool copied) {
  m_copied = copied;
  RoundIconButtonOptions next = options();
  next.tip = copied ? QStringLiteral("Copied") : m_label;
  setOptions(next);
  update();
}

ShareAction::ShareAction(const QString& tip, std::function<void()> action, QWidget* parent)
    : RoundIconButton(RoundIconButtonOptions{}, QStringLiteral("Share this meeting"), std::move(action),
                      ButtonLabel{}, parent) {
  RoundIconButtonOptions options;
  options.tip = tip;
  options.motionOnHover = true;
  setOptions(options);
  setGlyph(iconLabel(AppIcon::export_, 16, [this] { return Theme::secondaryLabel(this); }));
}

void ShareAction::setTip(const QString& tip) {
  if (options().tip == tip) return;
  RoundIconButtonOptions next = options();
  next.tip = tip;
  setOptions(next);
}

DeleteAction::DeleteAction(const Options& options, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), m_options(options), m_onDelete(std::move(onDelete)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  m_button = new RoundIconButton(RoundIconButtonOptions{}, options.help, {}, ButtonLabel{}, this);
  m_button->setGlyph(iconLabel(AppIcon::trash, 16, [this] { return Theme::secondaryLabel(this); }, glyphMotion()));
  m_button->setAction([this] {
    if (m_options.callerConfirms) {
      if (m_onDelete) m_onDelete();
    } else {
      setConfirming(true);
    }
  });
  layout->addWidget(m_button);

  m_confirmRow = new QWidget(this);
  auto* row = new QHBoxLayout(m_confirmRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  m_prompt = new QLabel(m_confirmRow);
  m_prompt->setTextFormat(Qt::PlainText);
  m_prompt->setFont(Theme::system11());
  m_cancel = plainButton(QStringLiteral("Cancel"), Theme::system11(), m_confirmRow);
  QFont confirmFont = Theme::system11();
  confirmFont.setWeight(QFont::DemiBold);
  m_confirm = plainButton(options.confirmLabel, confirmFont, m_confirmRow);
  row->addWidget(m_prompt, 0, Qt::AlignVCenter);
  row->addWidget(m_cancel, 0, Qt::AlignVCenter);
  row->addWidget(m_confirm, 0, Qt::AlignVCenter);
  layout->addWidget(m_confirmRow);
  connect(m_cancel, &QPushButton::clicked, this, [this] { setConfirming(false); });
  // The confirm button only deletes; the caller removes the row once the
  // item is gone.
  connect(m_confirm, &QPushButton::clicked, this, [this] {
    if (m_onDelete) m_onDelete();
  });

  applyOptions();
  setConfirming(false);
}

void DeleteAction::setLid(bool held, bool dropped) {
  m_options.lidHeld = held;
  m_options.lidDropped = dropped;
  applyOptions();
}

void DeleteAction::applyOptions() {
  RoundIconButtonOptions options;
  options.role = HoverRole::destructive;
  if (m_options.tip) options.tip = m_options.confirmLabel;
  options.motionOnHover = !m_options.lidDropped;
  options.motionHeld = m_options.lidHeld && !m_options.lidDropped;
  m_button->setOptions(options);
  m_button->setAccessibleName(m_options.help);
  m_prompt->setText(m_options.confirmPrompt);
  m_confirm->setText(m_options.confirmLabel);
  setTextColor(m_prompt, Theme::secondaryLabel(this));
  setTextColor(m_cancel, Theme::secondaryLabel(this));
  setTextColor(m_confirm, Theme::systemRed());
}

void DeleteAction::setConfirming(bool confirming) {
  m_confirming = confirming && !m_options.callerConfirms;
  m_button->setVisible(!m_confirming);
  m_confirmRow->setVisible(m_confirming);
}

}  // namespace brevio
