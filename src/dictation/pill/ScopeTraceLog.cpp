#include "dictation/pill/ScopeTraceLog.h"

#include "dictation/KeptDictationAudio.h"
#include "platform/core/UserDefaults.h"

#include <QDir>
#include <QSaveFile>

namespace brevio {

namespace {

const QString kHeader = QStringLiteral("t,dt,pose,drawn,sweep,level,pitch,hiss,onset,lag,held,jumped");

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

QString drawnName(const PillScopeFrame& frame) {
  if (!frame) return QStringLiteral("none");
  return frame->sweep ? QStringLiteral("settle") : QStringLiteral("weave");
}

}  // namespace

bool ScopeTraceLog::wanted() { return UserDefaults::standard().boolean(QStringLiteral("ScopeTrace")); }

void ScopeTraceLog::record(const QDateTime& at, const QString& pose, const PillScopeFrame& frame, double dt,
                           const ScopeVoice& voice, const ScopeVoiceTracker& tracker) {
  if (!m_start) m_start = at;
  // The take is written as soon as it starts being processed.
  if (pose == QLatin1String("processing") && m_lastPose != QLatin1String("processing")) flush();
  m_lastPose = pose;
  if (m_rows.size() >= kMostRows) return;
  const QString sweep = frame && frame->sweep ? fixed(*frame->sweep, 3) : QString();
  const QString pitch = voice.pitch ? fixed(*voice.pitch, 4) : QString();
  m_rows << QStringList{fixed(double(m_start->msecsTo(at)) / 1000.0, 4),
                        fixed(dt, 4),
                        pose,
                        drawnName(frame),
                        sweep,
                        fixed(voice.level, 4),
                        pitch,
                        fixed(voice.hiss, 4),
                        fixed(voice.onset, 4),
                        fixed(tracker.lastLag(), 4),
                        QString::number(tracker.lastHeld() ? 1 : 0),
                        QString::number(tracker.lastJumped() ? 1 : 0)}
                .join(u',');
}

QString ScopeTraceLog::fileName() const {
  if (!m_start) return {};
  return QStringLiteral("scope-trace-") + m_start->toUTC().toString(Qt::ISODate).remove(u':') + QStringLiteral(".csv");
}

void ScopeTraceLog::flush() const {
  if (m_rows.isEmpty() || !m_start) return;
  const QString folder = dictationDebugFolder();
  QDir().mkpath(folder);
  QSaveFile file(folder + u'/' + fileName());
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write((kHeader + u'\n' + m_rows.join(u'\n') + u'\n').toUtf8());
  file.commit();
}

}  // namespace brevio
