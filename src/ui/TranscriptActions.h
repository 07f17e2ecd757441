#pragma once

#include "ui/RoundIconButton.h"

#include "platform/core/Clock.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <map>

class QLabel;
class QPushButton;

namespace brevio {



// A round button that copies a text, produced at the moment of the press, to
// the clipboard and answers with a green check and the tip "Copied" for
// 1.5 s. With `revealed` false the idle glyph is invisible but the button
// still reacts.
class CopyAction : public RoundIconButton {
  Q_OBJECT

 public:
  CopyAction(const QString& label, double size, double iconSize, bool revealed, std::function<QString()> text,
             QWidget* parent = nullptr);
  ~CopyAction() override;

  void setRevealed(bool revealed);
  // A secret is copied marked for clipboard managers to leave it out of
  // their history.
  void setSecret(bool secret) { m_secret = secret; }
  // A new name for what is copied: the accessibility label and the tip.
  void setLabel(const QString& label);
  bool isCopied() const { return m_copied; }
  // The glyph shown now and its colour.
  AppIcon currentGlyph() const { return m_copied ? AppIcon::check : AppIcon::copy; }
  QColor currentGlyphColor() const;
  // Resets scheduled by presses that have not run yet.
  int pendingResets() const { return int(m_resets.size()); }

 private:
  void copy();
  void setCopied(bool copied);

  QString m_label;
  bool m_revealed;
  bool m_secret = false;
  std::function<QString()> m_text;
  bool m_copied = false;
  quint64 m_nextReset = 0;
  std::map<quint64, std::unique_ptr<ClockTimer>> m_resets;
};

// A round button with the export glyph that runs a share action.
class ShareAction : public RoundIconButton {
  Q_OBJECT

 public:
  ShareAction(const QString& tip, std::function<void()> action, QWidget* parent = nullptr);
  void setTip(const QString& tip);
};

// A round trash button with the destructive hover tint. Either it asks inline
// ("Cancel" and a red confirm button in its place) or, with callerConfirms,
// it calls onDelete at once and the caller confirms in its own way.
class DeleteAction : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString help;  // accessibility label
    bool tip = false;
    QString confirmPrompt = QStringLiteral("Delete?");
    QString confirmLabel = QStringLiteral("Delete");
    bool callerConfirms = false;
    bool lidHeld = false;
    bool lidDropped = false;
  };

  DeleteAction(const Options& options, std::function<void()> onDelete, QWidget* parent = nullptr);

  void setLid(bool held, bool dropped);
  bool isConfirming() const { return m_confirming; }
  RoundIconButton* button() const { return m_button; }
  QPushButton* cancelButton() const { return m_cancel; }
  QPushButton* confirmButton() const { return m_confirm; }
  IconMotionVariant glyphMotion() const {
    return m_options.callerConfirms ? IconMotionVariant::lidHold : IconMotionVariant::standard;
  }

 private:
  void applyOptions();
  void setConfirming(bool confirming);

  Options m_options;
  std::function<void()> m_onDelete;
  bool m_confirming = false;
  RoundIconButton* m_button;
  QWidget* m_confirmRow;
  QLabel* m_prompt;
  QPushButton* m_cancel;
  QPushButton* m_confirm;
};

}  // namespace brevio
