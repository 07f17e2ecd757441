#include "ui/TranscriptText.h"

#include "ui/TimeCode.h"

#include <QStringList>

namespace brevio {

QString transcriptPlainText(const QList<AttributedLine>& lines) {
  QStringList rendered;
  rendered.reserve(lines.size());
  for (const AttributedLine& line : lines) {
    QString out = QLatin1Char('[') + formatTimeCode(line.start) + QLatin1Char(']');
    if (line.speaker.isEmpty())
      out += QLatin1Char(' ');
    else
      out += QLatin1Char(' ') + line.speaker + QLatin1String(": ");
    out += line.text;
    rendered.append(out);
  }
  return rendered.join(QLatin1Char('\n'));
}

}  // namespace brevio
