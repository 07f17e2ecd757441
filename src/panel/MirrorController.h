#pragma once

#include "panel/MirrorCapture.h"
#include "panel/MirrorState.h"
#include "platform/desktop/ScreenLayer.h"
#include "ui/Theme.h"

#include <QDateTime>
#include <QObject>
#include <QRectF>

#include <memory>
#include <optional>

namespace brevio {

class BrevioPanel;
class MirrorWindowView;

// Opens and closes the camera mirror: a small floating panel beside the
// meeting panel that shows the user's own camera picture. Linux asks no
// permission for cameras, so an opening goes straight to capture; a machine
// without a camera shows "No camera found".
class MirrorController : public QObject {
  Q_OBJECT

 public:
  static constexpr double kWidth = 300;
  static constexpr double kHeight = 372;

  // Without a capture the desktop's cameras are used.
  explicit MirrorController(std::unique_ptr<MirrorCapture> capture = {}, QObject* parent = nullptr);
  ~MirrorController() override;

  // Where the mirror goes for an anchor (global, y up): 6 below it, or 6
  // above when there is no room below, centred, kept on the screen.
  static QRectF mirrorFrame(const QRectF& anchor, const ScreenGeometry& screen);

  // The pill's mirror button: closes a visible mirror, else opens it.
  void toggle(const QRectF& anchor, const ScreenGeometry& screen, std::optional<Appearance> appearance,
              std::optional<QDateTime> meetingStart);
  // The announcement card's opening: a click in any ordinary window closes it.
  void open(const QRectF& anchor, const ScreenGeometry& screen, std::optional<Appearance> appearance,
            std::optional<QDateTime> meetingStart);
  void hide();

  bool isVisible() const;
  bool openedFromCard() const { return m_openedFromCard; }
  int opening() const { return m_opening; }
  MirrorState& state() { return m_state; }
  BrevioPanel* panel() const { return m_panel; }
  MirrorWindowView* view() const { return m_view; }

  void startCapture();
  void selectCamera(const QString& id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void openMirror(const QRectF& anchor, const ScreenGeometry& screen, std::optional<Appearance> appearance,
                  std::optional<QDateTime> meetingStart, bool fromCard);
  void present(const QRectF& anchor, const ScreenGeometry& screen);
  void installClickWatch();
  void removeClickWatch();

  MirrorState m_state;
  std::unique_ptr<MirrorCapture> m_capture;
  BrevioPanel* m_panel = nullptr;
  MirrorWindowView* m_view = nullptr;
  bool m_openedFromCard = false;
  bool m_watchingClicks = false;
  int m_opening = 0;
};

}  // namespace brevio
