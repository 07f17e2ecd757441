#include "e2e/ControlPing.h"

#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace brevio::e2e {

namespace {

// The window id the text window printed after "ready", once it did.
QString shownWindowId(const QString& log) {
  QFile file(log);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QRegularExpressionMatch ready =
      QRegularExpression(QStringLiteral("^ready (\\d+)$"), QRegularExpression::MultilineOption)
          .match(QString::fromUtf8(file.readAll()));
  return ready.hasMatch() ? ready.captured(1) : QString();
}

}  // namespace

ControlPing::ControlPing(World& world) {
  const QString name = QStringLiteral("control-window");
  // Unmanaged and off the screen: no window manager frames it and nothing
  // the test reads or clicks on the screen changes.
  m_program = world.startProgram(name, QStringLiteral(TEXT_WINDOW_EXECUTABLE),
                                 {QStringLiteral("-name"), name, QStringLiteral("--unmanaged"), QStringLiteral("-600"),
                                  QStringLiteral("-600"), QStringLiteral("200"), QStringLiteral("100"),
                                  QStringLiteral("control")});
  if (!m_program) return;
  const QString log = world.outputFolder() + u'/' + name + QStringLiteral(".log");
  QString id;
  if (!waitUntil([&] { return !(id = shownWindowId(log)).isEmpty(); }, 60000)) return;
  m_ping = std::make_unique<WindowPing>(world.display(), id);
}

qint64 stallBound(qint64 floorMs, qint64 controlMs) { return std::max(floorMs, 4 * controlMs); }

}  // namespace brevio::e2e
