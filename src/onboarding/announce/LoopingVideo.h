#pragma once

#include "onboarding/announce/AnnounceModal.h"
#include "onboarding/announce/WhatsNewArt.h"

#include <chrono>
#include <memory>

namespace brevio {

class ClockTimer;

// A muted clip on a card's stage, drawn frame by frame: it fills the stage
// and is cut at the edges (never letterboxed), repeats without a gap or, with
// `once`, stops on its last frame. Frames are stepped on the shared Clock only
// while the stage shows.
class LoopingVideo : public AnnounceStage {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds frameInterval{33};

  LoopingVideo(const DrawnFilm& film, bool once, QWidget* parent = nullptr);
  ~LoopingVideo() override;

  // Seconds into the current play.
  double position() const;
  bool isPlaying() const { return m_ticker != nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void step();
  void stop();

  DrawnFilm m_film;
  bool m_once;
  std::chrono::milliseconds m_startedAt;
  std::unique_ptr<ClockTimer> m_ticker;
};

}  // namespace brevio
