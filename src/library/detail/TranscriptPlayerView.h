#pragma once

#include "ui/AttributedLine.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;

namespace brevio {

class AudioPlayback;
class RoundIconButton;
class Scrubber;
class SpeakerNamePopover;

// A meeting's transcript as a list of turns and, with a recording, a floating
// player: the turn being heard is highlighted and kept in sight above the
// bar, a click on a turn plays from it, a click on a speaker's name opens the
// naming popover. The view changes
// nothing itself; a rename leaves through the callback.
class TranscriptPlayerView : public QWidget {
  Q_OBJECT

 public:
  using RenameSpeaker = std::function<void(const QString& from, const QString& to)>;

  TranscriptPlayerView(const QList<AttributedLine>& lines, const std::optional<QString>& audioFile,
                       RenameSpeaker onRenameSpeaker, AudioPlayback* playback = nullptr, QWidget* parent = nullptr);
  ~TranscriptPlayerView() override;

  AudioPlayback& playback() const { return *m_playback; }
  std::optional<int> currentLineIndex() const;
  int rowCount() const { return int(m_rows.size()); }
  QWidget* row(int index) const { return m_rows.value(index); }
  QWidget* playerBar() const { return m_bar; }
  // The part of the view where a turn can be read: the list, which ends
  // above the bar.
  QRect readableArea() const;
  Scrubber* scrubber() const { return m_scrubber; }
  QString timeText() const;
  // What a click on turn `index` does.
  void playFrom(int index);
  // Opens the naming popover of turn `index`'s speaker.
  SpeakerNamePopover* openRename(int index);

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* makeRow(int index);
  void restyle();
  void refresh();
  void placeBar();
  void keepInSight(int index);

  QList<AttributedLine> m_lines;
  std::optional<QString> m_audioFile;
  RenameSpeaker m_onRename;
  AudioPlayback* m_playback = nullptr;
  bool m_ownsPlayback = false;
  std::optional<int> m_highlighted;
  std::optional<int> m_followed;
  QScrollArea* m_scroll = nullptr;
  QList<QWidget*> m_rows;
  QWidget* m_bar = nullptr;
  RoundIconButton* m_playButton = nullptr;
  Scrubber* m_scrubber = nullptr;
  QLabel* m_time = nullptr;
};

// The turn heard at `time`: the last one starting at most 50 ms later; none
// before the first play.
std::optional<int> currentLineIndex(const QList<AttributedLine>& lines, double time, bool loaded, bool playing);

}  // namespace brevio
