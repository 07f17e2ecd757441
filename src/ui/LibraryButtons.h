#pragma once

#include "ui/Animation.h"
#include "ui/ButtonStyles.h"

#include <QWidget>

#include <functional>

namespace brevio {

// The emphasised 38-pt text button of the library and the cards, sheets and
// forms that share its look: the loud call-to-action capsule.
class LibraryPrimaryButton : public StyledButton {
  Q_OBJECT

 public:
  LibraryPrimaryButton(const QString& title, bool enabled, std::function<void()> action, QWidget* parent = nullptr);
};

// The plain 38-pt text button: a faint capsule whose fill darkens slightly
// (ink07 to ink08 over 0.15 s) while the pointer is over it.
class LibrarySecondaryButton : public StyledButton {
  Q_OBJECT

 public:
  LibrarySecondaryButton(const QString& title, bool enabled, std::function<void()> action, QWidget* parent = nullptr);

  bool isHovered() const { return m_hovered; }
  // The fill drawn now, eased between ink07 and ink08.
  QColor currentFill() const;

 protected:
  QColor capsuleFill(const CapsuleButtonStyle& style, Appearance appearance) const override;

 private:
  bool m_hovered = false;
  AnimatedValue m_fillMix;
  FrameTicker m_ticker;
};

// Lays out the buttons it is given side by side, 10 pt apart, centred in
// the full width.
class LibraryButtonPair : public QWidget {
  Q_OBJECT

 public:
  explicit LibraryButtonPair(const QList<QWidget*>& buttons, QWidget* parent = nullptr);
};

}  // namespace brevio
