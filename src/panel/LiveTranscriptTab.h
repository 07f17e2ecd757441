#pragma once

#include "panel/BrevioModel.h"
#include "recording/TranscriptFollow.h"

#include <QScrollArea>

#include <optional>

class QVBoxLayout;

namespace brevio {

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
  Content chooseContent() const;
  TranscriptFollow::Geometry geometry() const;
  void geometryChanged();
  void scrollToEnd();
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
  TranscriptFollow::Geometry m_lastGeometry;
};

}  // namespace brevio
