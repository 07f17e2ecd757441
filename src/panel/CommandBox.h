#pragma once

#include "panel/BrevioModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace brevio {

class Icon;
class RoundIconButton;

// The one-line field at the bottom of the recording body. On the notes tab it
// adds a note (its leading button adds an image); on the other tabs it asks
// about the meeting, and asking from the transcript opens the chat. Each mode
// keeps its own draft in the model.
class CommandBox : public QWidget {
  Q_OBJECT

 public:
  // How far the box reaches past the recording body on the left, right and
  // bottom when it is inset: the panel leaves this much room around itself.
  static constexpr double kInsetReach = 7;

  CommandBox(BrevioModel& model, PanelTheme theme, bool liquidGlass, bool inset, QWidget* parent = nullptr);

  bool notesMode() const;
  QLineEdit* field() const { return m_field; }
  QLabel* placeholder() const { return m_placeholder; }
  QLabel* returnSymbol() const { return m_return; }
  RoundIconButton* imageButton() const { return m_image; }
  Icon* sparkle() const { return m_sparkle; }
  // The rounded box inside the widget's outer padding.
  QRectF boxRect() const;
  // The fill's opacity on liquid glass (the glass plates' strength).
  void setPlates(double plates);
  bool isInset() const { return m_inset; }

  void submit();

 Q_SIGNALS:
  void focusChanged(bool focused);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void applyColors();
  QString draft() const;
  void setDraft(const QString& text);
  bool pasteImage();

  BrevioModel& m_model;
  bool m_liquidGlass;
  bool m_inset;
  double m_plates = 1;
  RoundIconButton* m_image;
  Icon* m_sparkle;
  QLineEdit* m_field;
  QLabel* m_placeholder;
  QLabel* m_return;
};

}  // namespace brevio
