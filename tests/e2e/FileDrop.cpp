#include "e2e/FileDrop.h"

#include "e2e/Desktop.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QPoint>

#include <gtest/gtest.h>

namespace brevio::e2e {

std::unique_ptr<ChildProcess> startDragSource(World& world, const QStringList& arguments) {
  auto source = world.startProgram(QStringLiteral("drag-source"), QStringLiteral(DRAG_SOURCE_EXECUTABLE), arguments);
  if (!source) {
    ADD_FAILURE() << "the drag source did not start";
    return nullptr;
  }
  if (!waitUntil([&] { return source->output().contains("ready"); }, 20000)) {
    ADD_FAILURE() << "the drag source's window never showed: " << source->output().toStdString();
    return nullptr;
  }
  return source;
}

bool dragFromSource(World& world, ChildProcess& source, QRect window, const std::function<void()>& whileOver) {
  Desktop& desktop = world.desktop();
  // The source's label, in the screen's lower left corner, to the library's
  // note area.
  const QPoint from(100, 690);
  const QPoint to(window.left() + 760, window.top() + 300);
  // The file manager in front, as a user brings it forward to drag from it:
  // on a busy machine a window the app opened a moment before may still
  // come up over it.
  for (const ScreenWindow& shown : desktop.visibleWindows(source.pid()))
    desktop.xdotool({QStringLiteral("windowraise"), shown.id});
  if (!desktop.moveTo(from)) {
    ADD_FAILURE() << "the pointer could not reach the drag source";
    return false;
  }
  bool ok = false;
  desktop.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}, &ok);
  if (!ok) {
    ADD_FAILURE() << "the pointer could not press on the drag source";
    return false;
  }
  // The drag starts when the source handles the press; moving before that,
  // on a busy machine, moves a pointer nothing drags yet.
  if (!waitUntil([&] { return source.output().contains("pressed"); }, 20000)) {
    world.screenshot(QStringLiteral("drag-source-not-pressed"));
    desktop.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}, &ok);
    ADD_FAILURE() << "the drag source never felt the press: " << source.output().toStdString();
    return false;
  }
  pause(300);
  for (int step = 1; step <= 20; ++step) {
    desktop.moveTo(from + (to - from) * step / 20);
    pause(60);
  }
  desktop.moveTo(to + QPoint(4, 4));
  pause(400);
  whileOver();
  desktop.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}, &ok);
  if (!ok) {
    ADD_FAILURE() << "the pointer could not let go";
    return false;
  }
  if (!waitUntil([&] { return source.output().contains("dropped"); }, 20000)) {
    ADD_FAILURE() << "the drag never ended in a drop: " << source.output().toStdString();
    return false;
  }
  return true;
}

std::unique_ptr<ChildProcess> dropFileOnLibrary(World& world, const QString& file, QRect window,
                                                const std::function<void()>& whileOver) {
  auto source = startDragSource(world, {file});
  if (!source || !dragFromSource(world, *source, window, whileOver)) return nullptr;
  return source;
}

}  // namespace brevio::e2e
