#include "meeting/import/ImportWritingPage.h"

#include "meeting/import/ImportDropModel.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace brevio {

namespace {

// Rows of grey capsules standing in for text that has not arrived yet.
class PlaceholderBars : public QWidget {
 public:
  PlaceholderBars(QVector<double> widths, QWidget* parent) : QWidget(parent), m_widths(std::move(widths)) {
    setFixedHeight(int(m_widths.size() * kRow + (m_widths.size() - 1) * kSpacing));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.08f);
    painter.setBrush(fill);
    for (qsizetype i = 0; i < m_widths.size(); ++i)
      painter.drawRoundedRect(QRectF(0, double(i) * (kRow + kSpacing), width() * m_widths[i], kRow), kRow / 2, kRow / 2);
  }

 private:
  static constexpr double kRow = 9;
  static constexpr double kSpacing = 9;
  QVector<double> m_widths;
};

QLabel* sectionLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = Theme::system11();
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QString firstLines(const QString& text, int count) {
  const QStringList lines = text.split(u'\n');
  return lines.mid(0, count).join(u'\n');
}

}  // namespace

QString importDurationLabel(double seconds) {
  if (seconds < 90) return QString::number(std::llround(seconds)) + QStringLiteral(" s");
  return QString::number(std::llround(seconds / 60)) + QStringLiteral(" min");
}

QString ImportWritingPage::statusLine(const ImportDropModel& model) {
  QStringList parts{QStringLiteral("Imported just now")};
  if (const auto& running = model.running(); running && model.waves().contains(*running))
    parts << importDurationLabel(model.waves().value(*running).seconds);
  parts << (model.summarizing() ? QStringLiteral("Writing the note\u2026") : QStringLiteral("Transcribing on this computer\u2026"));
  return parts.join(QStringLiteral(" \u00B7 "));
}

std::optional<QString> ImportWritingPage::summaryLines(const std::optional<QString>& note) {
  if (!note) return std::nullopt;
  static const QString kMarks = QStringLiteral("-*\u2022 ");
  bool inSection = false;
  QStringList collected;
  for (const QString& raw : note->split(u'\n')) {
    // Spaces and tabs only: the split already took the line breaks.
    qsizetype begin = 0, end = raw.size();
    while (begin < end && raw[begin].isSpace()) ++begin;
    while (end > begin && raw[end - 1].isSpace()) --end;
    const QString line = raw.mid(begin, end - begin);
    if (line.startsWith(QStringLiteral("## "))) {
      if (!collected.isEmpty()) break;
      inSection = true;
      continue;
    }
    if (!inSection || line.isEmpty() || line.startsWith(u'#')) continue;
    QString text = line;
    text.remove(QStringLiteral("**"));
    qsizetype from = 0, to = text.size();
    while (from < to && kMarks.contains(text[from])) ++from;
    while (to > from && kMarks.contains(text[to - 1])) --to;
    text = text.mid(from, to - from);
    if (!text.isEmpty()) collected << text;
  }
  if (collected.isEmpty()) return std::nullopt;
  return collected.join(u'\n');
}

ImportWritingPage::ImportWritingPage(const QString& title, ImportDropModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
  auto* column = new QWidget(this);
  column->setMaximumWidth(int(kMaximumWidth));
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Titles and the model's words are shown as written, never read as markup.
  auto* heading = new QLabel(title, column);
  heading->setTextFormat(Qt::PlainText);
  heading->setFont(Theme::system20Semibold());
  layout->addWidget(heading);
  layout->addSpacing(4);
  m_status = new QLabel(column);
  m_status->setTextFormat(Qt::PlainText);
  m_status->setFont(Theme::system11());
  m_status->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(m_status);
  layout->addSpacing(26);
  layout->addWidget(sectionLabel(QStringLiteral("Summary"), column));
  layout->addSpacing(10);
  m_summary = new QLabel(column);
  m_summary->setTextFormat(Qt::PlainText);
  m_summary->setFont(Theme::system13());
  m_summary->setWordWrap(true);
  layout->addWidget(m_summary);
  m_summaryBars = new PlaceholderBars({0.92, 0.84, 0.62}, column);
  layout->addWidget(m_summaryBars);
  layout->addSpacing(22);
  layout->addWidget(sectionLabel(QStringLiteral("Transcript"), column));
  layout->addSpacing(10);
  m_transcript = new QLabel(column);
  m_transcript->setTextFormat(Qt::PlainText);
  m_transcript->setFont(Theme::system13());
  m_transcript->setWordWrap(true);
  m_transcript->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(m_transcript);
  m_transcriptBars = new PlaceholderBars({0.9, 0.78, 0.86, 0.7, 0.4}, column);
  layout->addWidget(m_transcriptBars);

  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(column, 1);
  row->addStretch(0);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(44, 76, 44, 0);
  outer->addLayout(row);
  outer->addStretch(1);

  connect(&m_model, &ImportDropModel::changed, this, &ImportWritingPage::refresh);
  refresh();
}

void ImportWritingPage::refresh() {
  m_status->setText(statusLine(m_model));
  const std::optional<QString> summary = summaryLines(m_model.noteDraft());
  const bool hasSummary = summary && !summary->isEmpty();
  m_summary->setText(hasSummary ? *summary : QString());
  m_summary->setVisible(hasSummary);
  m_summaryBars->setVisible(!hasSummary);
  const std::optional<QString>& preview = m_model.transcriptPreview();
  const bool hasTranscript = preview && !preview->isEmpty();
  m_transcript->setText(hasTranscript ? firstLines(*preview, kTranscriptLines) : QString());
  m_transcript->setVisible(hasTranscript);
  m_transcriptBars->setVisible(!hasTranscript);
  if (layout()) layout()->activate();
}

}  // namespace brevio
