#include "e2e/FileDrop.h"

#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QPoint>

#include <gtest/gtest.h>

namespace brevio::e2e {

std::unique_ptr<ChildProcess> dropFileOnLibrary(World& world, const QString& file, QRect window,
                                                const std::function<void()>& whileOver) {
  auto source = world.startProgram(QStringLiteral("drag-source"), QStringLiteral(DRAG_SOURCE_EXECUTABLE), {file});
  if (!source) {
    ADD_FAILURE() << "the drag source did not start";
    return nullptr;
  }
  if (!waitUntil([&] { return source->output().contains("ready"); }, 20000)) {
    ADD_FAILURE() << "the drag source never showed: " << source->output().toStdString();
    return nullptr;
  }
  pause(500);
  // The source's label, in the screen's lower left corner, to the library's
  // note area, where a drop imports.
  const QPoint grip(100, 690);
  const QPoint target(window.left() + 760, window.top() + 300);
  if (!dragWithPointer(world, grip, target, whileOver)) {
    ADD_FAILURE() << "the pointer could not drag the file";
    return nullptr;
  }
  if (!waitUntil([&] { return source->output().contains("dropped"); }, 20000)) {
    ADD_FAILURE() << "the drag never ended in a drop: " << source->output().toStdString();
    return nullptr;
  }
  return source;
}

}  // namespace brevio::e2e
