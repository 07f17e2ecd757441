#include "settings/team/TeamSyncStatusLine.h"

#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>

namespace brevio {

namespace {

// "5 min. ago"-style text for a past moment, in the user's locale: the
// largest whole unit, abbreviated.
QString agoText(qint64 seconds) {
  const QLocale locale;
  if (seconds < 3600) return QStringLiteral("%1 min. ago").arg(locale.toString(seconds / 60));
  if (seconds < 86400) return QStringLiteral("%1 hr. ago").arg(locale.toString(seconds / 3600));
  if (seconds < 7 * 86400) {
    const qint64 days = seconds / 86400;
    return days == 1 ? QStringLiteral("1 day ago") : QStringLiteral("%1 days ago").arg(locale.toString(days));
  }
  const qint64 weeks = seconds / (7 * 86400);
  return weeks == 1 ? QStringLiteral("1 wk. ago") : QStringLiteral("%1 wk. ago").arg(locale.toString(weeks));
}

QString counted(qint64 count, const QString& one, const QString& many) {
  return count == 1 ? one : QString::number(count) + many;
}

}  // namespace

QString teamSyncLine(const std::optional<TeamSyncSnapshot>& sync, const QDateTime& now) {
  using Outcome = TeamSyncSnapshot::Outcome;
  if (!sync) return QStringLiteral("Not syncing");
  if (sync->outcome == Outcome::Failed) return QStringLiteral("Sync problem");
  if (sync->outcome == Outcome::FinishingSetup) return QStringLiteral("Finishing setup\u2026");
  if (sync->conflictBlockedCount >= 1)
    return counted(sync->conflictBlockedCount, QStringLiteral("1 note conflicted, not syncing until you resolve the copy"),
                   QStringLiteral(" notes conflicted, not syncing until you resolve the copies"));
  if (sync->conflictCount >= 1)
    return counted(sync->conflictCount, QStringLiteral("1 note conflicted, kept as a copy in Shared"),
                   QStringLiteral(" notes conflicted, kept as copies in Shared"));
  if (sync->isSyncing) return QStringLiteral("Syncing\u2026");
  if (sync->queueDepth >= 1)
    return counted(sync->queueDepth, QStringLiteral("1 waiting to sync"), QStringLiteral(" waiting to sync"));
  if (!sync->lastSyncAt) return QStringLiteral("Not synced yet");
  const qint64 elapsed = sync->lastSyncAt->secsTo(now);
  if (elapsed < 60) return QStringLiteral("Synced just now");
  return QStringLiteral("Synced ") + agoText(elapsed);
}

StatusTone teamSyncTone(const std::optional<TeamSyncSnapshot>& sync) {
  using Outcome = TeamSyncSnapshot::Outcome;
  if (!sync) return StatusTone::quiet;
  if (sync->outcome == Outcome::Failed || sync->conflictCount > 0) return StatusTone::bad;
  if (sync->outcome == Outcome::FinishingSetup || sync->isSyncing || sync->queueDepth > 0) return StatusTone::pending;
  if (!sync->lastSyncAt) return StatusTone::quiet;
  return StatusTone::ok;
}

class StatusLine::Dot : public QWidget {
 public:
  explicit Dot(StatusLine& line) : QWidget(&line), m_line(line) { setFixedSize(6, 6); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_line.dotColour());
    painter.drawEllipse(QRectF(rect()));
  }

 private:
  StatusLine& m_line;
};

StatusLine::StatusLine(const QString& text, StatusTone tone, QWidget* parent) : QWidget(parent), m_tone(tone) {
  setObjectName(QStringLiteral("teamSyncStatus"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(new Dot(*this), 0, Qt::AlignVCenter);
  m_text = new QLabel(text, this);
  m_text->setTextFormat(Qt::PlainText);
  m_text->setFont(Theme::systemFont(11));
  m_text->setWordWrap(true);
  m_text->setMaximumHeight(2 * m_text->fontMetrics().lineSpacing());
  m_text->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(m_text, 1, Qt::AlignVCenter);
  setAccessibleName(text);
}

QString StatusLine::text() const { return m_text->text(); }

QColor StatusLine::dotColour() const {
  const bool dark = Theme::appearanceOf(this) == Appearance::dark;
  switch (m_tone) {
    case StatusTone::ok: return dark ? QColor::fromRgbF(0.188f, 0.82f, 0.345f) : QColor::fromRgbF(0.106f, 0.478f, 0.239f);
    case StatusTone::pending: return dark ? QColor::fromRgbF(1.0f, 0.624f, 0.039f) : QColor::fromRgbF(0.639f, 0.29f, 0.0f);
    case StatusTone::bad: return dark ? QColor::fromRgbF(1.0f, 0.271f, 0.227f) : QColor::fromRgbF(0.702f, 0.149f, 0.118f);
    case StatusTone::quiet: break;
  }
  return Theme::primaryLabel(this, 0.35);
}

}  // namespace brevio
