#pragma once

#include "panel/BrevioModel.h"
#include "recording/TranscriptFollow.h"
#include "ui/Animation.h"

#include <QScrollArea>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace brevio {

class LiveTurnRowView;

// The confirmed transcript reflowed into paragraphs of three sentences,
// separated by a blank line.
QString transcriptParagraphs(const QString& text);

// One row of the speaker view: identified by its place in its own list and
// its start, so a line that keeps both keeps its row.
struct LiveTurnRow {
  struct ID {
    int index = 0;
    std::optional<double> start;
    bool operator==(const ID&) const = default;
  };
  ID id;
  LiveSpeakerLine line;
};
QList<LiveTurnRow> liveTurnRows(const QList<LiveSpeakerLine>& lines);

// The live transcript tab: what the speech engine is doing while there is
// no text, its error, or the transcript as speaker turns or paragraphs,
// following its end while the user has not scrolled away.
class LiveTranscriptTab : public QScrollArea {
  Q_OBJECT

 public:
  enum class Content { error, preparing, waiting, plainText, speakers };

  LiveTranscriptTab(BrevioModel& model, bool liquidGlass, QWidget* parent = nullptr);

  Content shownContent() const { return m_content; }
  bool followsBottom() const { return m_followsBottom; }
  void setFollowsBottom(bool follows);
  // The texts on screen, in order, for the states made of text.
  QStringList shownTexts() const;
  QWidget* endMarker() const { return m_end; }
  // The rows of the speaker view, confirmed then provisional.
  QList<LiveTurnRowView*> turnRows() const { return m_confirmedRows + m_provisionalRows; }
  // Room above the first line that scrolled content can pass beneath (the
  // tabs' header lies over it).
  void setTopMargin(double margin);

 Q_SIGNALS:
  void followsBottomChanged(bool follows);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void rebuild(Content content);
  // Brings the rows of one list in line with its lines, keeping each row
  // whose line kept its place and start.
  void syncRows(QVBoxLayout* stack, QList<LiveTurnRowView*>& rows, const QList<LiveSpeakerLine>& lines,
                bool provisional, bool fadeIn);
  Content chooseContent() const;
  TranscriptFollow::Geometry geometry() const;
  void geometryChanged();
  // Straight to the end, or gliding there over 0.2 s.
  void scrollToEnd(bool animated = false);
  void stepScroll();
  QColor mutedColor(bool small) const;

  BrevioModel& m_model;
  bool m_liquidGlass;
  QWidget* m_body;
  QVBoxLayout* m_bodyLayout;
  QWidget* m_state = nullptr;
  QWidget* m_end;
  Content m_content = Content::waiting;
  QString m_signature;
  qsizetype m_characters = -1;
  bool m_followsBottom = true;
  bool m_glideToNewEnd = false;  // the next new end was brought by new words
  AnimatedValue m_scroll;
  std::unique_ptr<FrameTicker> m_scrollTicker;
  bool m_blankLabels = false;
  QVBoxLayout* m_confirmedStack = nullptr;
  QVBoxLayout* m_provisionalStack = nullptr;
  QList<LiveTurnRowView*> m_confirmedRows;
  QList<LiveTurnRowView*> m_provisionalRows;
  TranscriptFollow::Geometry m_lastGeometry;
};

}  // namespace brevio
