#pragma once

#include "library/window/AppAnnounceKind.h"
#include "onboarding/announce/AnnounceModal.h"

#include <QImage>

#include <functional>
#include <optional>

namespace brevio {

class MirrorState;

// The card for one application announcement, chosen by its kind: the panel
// placement card, the mirror card, the screen card, the phone card, or the
// standard card (a film or the pill stage, the kind's texts and buttons).
QWidget* makeAppAnnounceCard(AppAnnounceKind kind, std::function<void()> onPrimary,
                             std::function<void()> onSecondary, const std::optional<QImage>& videoFrame,
                             QWidget* parent);

// The modal the library's layer shows while the model names a kind: no
// confetti, its exit kept in the announcements' slot, the buttons closing
// the card through the announcements.
AnnounceModal* makeAppAnnounceModal(AppAnnounceKind kind, QWidget* parent);

// The mirror card's stage: a still mock of the round mirror (no camera) on
// the floating ground.
class WhatsNewMirrorStage : public AnnounceStage {
  Q_OBJECT

 public:
  explicit WhatsNewMirrorStage(QWidget* parent = nullptr);
  ~WhatsNewMirrorStage() override;
  // Live, half level, no cameras, no meeting start.
  static std::unique_ptr<MirrorState> demoState();
  // The mirror's size and top gap at this stage height.
  QRectF mirrorRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage mirrorPicture();

  std::unique_ptr<MirrorState> m_state;
  QImage m_mirror;
};

}  // namespace brevio
