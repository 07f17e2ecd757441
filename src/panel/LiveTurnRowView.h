#pragma once

#include "panel/LiveTranscriptTab.h"
#include "ui/Animation.h"

#include <QWidget>

#include <memory>

class QGraphicsOpacityEffect;
class QLabel;

namespace brevio {

// One speaker turn of the live transcript: the speaker's name over the
// words. The row is kept while its line keeps its place and start, so only
// what changed moves: a new row fades in, and a name that comes or goes
// fades with it, each over 0.2 s.
class LiveTurnRowView : public QWidget {
  Q_OBJECT

 public:
  // `blankLabel`: a line without a speaker keeps an empty label line, so the
  // words do not jump when the name arrives.
  LiveTurnRowView(const LiveTurnRow& row, bool provisional, bool blankLabel, bool fadeIn, QWidget* parent = nullptr);
  ~LiveTurnRowView() override;

  const LiveTurnRow::ID& id() const { return m_id; }
  void show(const LiveSpeakerLine& line);

  QString speakerText() const;
  // What the row reads: the name line when it shows, then the words.
  QStringList shownTexts() const;
  QString text() const;
  bool provisional() const { return m_provisional; }
  double rowOpacity() const { return m_rowFade.value(); }
  double labelOpacity() const { return m_labelFade.value(); }

 private:
  void applyColours();
  void applyFades();

  LiveTurnRow::ID m_id;
  LiveSpeakerLine m_line;
  bool m_provisional;
  bool m_blankLabel;
  QLabel* m_label;
  QLabel* m_text;
  QGraphicsOpacityEffect* m_rowEffect;
  QGraphicsOpacityEffect* m_labelEffect;
  AnimatedValue m_rowFade;
  AnimatedValue m_labelFade;
  std::unique_ptr<FrameTicker> m_ticker;
};

}  // namespace brevio
