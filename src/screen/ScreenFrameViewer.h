#pragma once

#include "screen/ScreenFrameSet.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;

namespace brevio {

class LibrarySecondaryButton;
class RoundIconButton;

// One kept frame shown large, with its text below it: "Previous" and
// "Next" (and the arrow keys) step through the frames without wrapping,
// Escape or the close button go back to the list, and a click on the picture
// or "Open" hands the file to the desktop's picture viewer.
class ScreenFrameViewer : public QWidget {
  Q_OBJECT

 public:
  using OpenFile = std::function<void(const QString& path)>;

  ScreenFrameViewer(ScreenFrameSet frames, int index, std::function<void()> close, OpenFile openFile,
                    QWidget* parent = nullptr);

  int index() const { return m_index; }
  // The image file of the frame shown; none when its index entry names a
  // file outside the session folder.
  std::optional<QString> currentFileURL() const { return m_frames.imagePath(m_index); }
  // Moves by `delta` frames, stopping at the first and the last.
  void step(int delta);
  // Opens the frame's file in the desktop's default picture viewer; a file
  // that is missing, outside the session folder or no picture is not opened.
  void openCurrent();

  QString positionText() const;
  QString frameText() const;
  LibrarySecondaryButton* previousButton() const { return m_previous; }
  LibrarySecondaryButton* nextButton() const { return m_next; }
  LibrarySecondaryButton* openButton() const { return m_open; }
  RoundIconButton* closeButton() const { return m_closeButton; }
  QWidget* picture() const { return m_picture; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void fitText();

  ScreenFrameSet m_frames;
  int m_index = 0;
  std::function<void()> m_close;
  OpenFile m_openFile;
  RoundIconButton* m_closeButton = nullptr;
  QLabel* m_position = nullptr;
  LibrarySecondaryButton* m_previous = nullptr;
  LibrarySecondaryButton* m_next = nullptr;
  LibrarySecondaryButton* m_open = nullptr;
  QWidget* m_picture = nullptr;
  QLabel* m_text = nullptr;
  QScrollArea* m_textScroll = nullptr;
};

}  // namespace brevio
