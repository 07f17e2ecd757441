#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <optional>

namespace brevio::e2e {

class World;

// Waits until `area` (the whole screen when none) shows the same picture at
// three looks in a row, 150 ms apart: what a click or a key set moving (a
// sheet sliding in, a fade, a list scrolling) has come to rest, so the
// screenshot after it shows where it ended. Gives up after `timeoutMs` on a
// screen that never rests (a level meter, a live transcript) and then says in
// the test's output what it waited for; false then.
bool waitUntilStill(World& world, const QString& what, std::optional<QRect> area = std::nullopt,
                    int timeoutMs = 5000);

// The picture of an area before an action, to wait for the action's change:
// looked at when made, `settled` waits until the area shows something else
// and then rests (waitUntilStill). Where the picture never changes it gives
// up after `timeoutMs`, says what it waited for, and answers false.
class ScreenChange {
 public:
  ScreenChange(World& world, std::optional<QRect> area = std::nullopt);
  bool settled(const QString& what, int timeoutMs = 10000);

 private:
  World& m_world;
  std::optional<QRect> m_area;
  QImage m_before;
};

}  // namespace brevio::e2e
