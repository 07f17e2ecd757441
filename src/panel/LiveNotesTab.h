#pragma once

#include "panel/BrevioModel.h"

#include <QScrollArea>
#include <QSizeF>

#include <functional>

class QVBoxLayout;

namespace brevio {

class EmptyState;

// The drawn size of a note's picture: at most 150 high and as wide as the
// list leaves beside the time code, keeping its proportions, so a small
// picture grows until it meets one of the limits. Before the list has been
// measured (width 1 or less once the time code is taken off) 400 points of
// width are assumed.
QSizeF livePictureSize(QSizeF picture, double listWidth);

// The notes tab of a running recording: every note and picture added so far
// with the meeting time it was added at, or a hint when there is none yet.
class LiveNotesTab : public QWidget {
  Q_OBJECT

 public:
  // `listWidth` is the measured list width, kept by the tabs view across
  // tab switches; the tab writes it.
  LiveNotesTab(BrevioModel& model, bool liquidGlass, double headerHeight, double& listWidth,
               QWidget* parent = nullptr);

  EmptyState* emptyState() const { return m_empty; }
  QScrollArea* list() const { return m_list; }
  QWidget* endMarker() const { return m_end; }
  // The rows on screen: (time code, the note's text or "" for a picture).
  QList<std::pair<QString, QString>> shownRows() const;
  // The sizes of the pictures on screen, in list order.
  QList<QSizeF> shownPictureSizes() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void rebuildRows();
  void measure();

  BrevioModel& m_model;
  bool m_liquidGlass;
  double m_headerHeight;
  double& m_listWidth;
  QList<LiveNote> m_shown;
  bool m_built = false;
  EmptyState* m_empty = nullptr;
  QScrollArea* m_list = nullptr;
  QWidget* m_content = nullptr;
  QVBoxLayout* m_rows = nullptr;
  QWidget* m_end = nullptr;
};

}  // namespace brevio
