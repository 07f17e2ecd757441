#include "team/TeamStateWriter.h"

#include "platform/core/FileSafety.h"

#include <QJsonDocument>

namespace brevio {

TeamStateWriter::TeamStateWriter(TeamPaths paths) : m_paths(std::move(paths)) {}

quint64 TeamStateWriter::ticket() {
  const std::lock_guard lock(m_mutex);
  return ++m_issued;
}

QString TeamStateWriter::write(quint64 ticket, const TeamState& state) {
  const QByteArray bytes = QJsonDocument(state.toJson()).toJson(QJsonDocument::Compact);
  const std::lock_guard lock(m_mutex);
  if (ticket < m_written) return {};
  m_paths.createRoot();
  const WriteOutcome outcome = writeFileAtomically(m_paths.stateFile(), bytes);
  if (!outcome.ok) return outcome.error.isEmpty() ? QStringLiteral("the file could not be written") : outcome.error;
  m_written = ticket;
  return {};
}

}  // namespace brevio
