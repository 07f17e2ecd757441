#pragma once

#include "screen/ScreenFrameSet.h"
#include "screen/ScreenFrameViewer.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;

namespace brevio {

class ScreenFrameThumbnail;

// One row of the frames list: the thumbnail beside the frame's time code,
// source and text. A click opens the frame large.
class ScreenFrameRow : public QAbstractButton {
  Q_OBJECT

 public:
  ScreenFrameRow(const ScreenFrame& frame, const std::optional<QString>& image, QWidget* parent = nullptr);

  QString headerText() const;
  QString descriptionText() const;
  ScreenFrameThumbnail* thumbnail() const { return m_thumbnail; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ScreenFrameThumbnail* m_thumbnail = nullptr;
  QLabel* m_header = nullptr;
  QLabel* m_description = nullptr;
};

// The frames kept during a meeting, one row each in the order they were
// kept; a click on a row shows that frame large in place of the list until
// the viewer is closed. Only reads the session folder.
class ScreenFramesList : public QWidget {
  Q_OBJECT

 public:
  explicit ScreenFramesList(ScreenFrameSet frames, QWidget* parent = nullptr);

  // Where the viewer's "Open" hands a frame's file; the desktop's default
  // picture viewer unless set.
  void setOpenFile(ScreenFrameViewer::OpenFile openFile) { m_openFile = std::move(openFile); }

  const ScreenFrameSet& frames() const { return m_frames; }
  std::optional<int> opened() const { return m_opened; }
  // Shows frame `index` large; an index outside the list shows the list.
  void open(int index);
  void closeViewer();
  QList<ScreenFrameRow*> rows() const { return m_rows; }
  ScreenFrameViewer* viewer() const { return m_viewer; }
  QScrollArea* scrollArea() const { return m_scroll; }

 private:
  ScreenFrameSet m_frames;
  std::optional<int> m_opened;
  ScreenFrameViewer::OpenFile m_openFile;
  QStackedLayout* m_stack = nullptr;
  QScrollArea* m_scroll = nullptr;
  QList<ScreenFrameRow*> m_rows;
  QPointer<ScreenFrameViewer> m_viewer;
};

// Hands a file to the desktop's default application for it.
void openInDefaultApplication(const QString& path);

}  // namespace brevio
