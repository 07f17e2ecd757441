#include "panel/RecordingBody.h"

#include "panel/RecordingTabsView.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace brevio {

namespace {

constexpr double hintSeconds = 20;

}  // namespace

bool consentHintVisible(const BrevioModel& model, const QDateTime& now) {
  return model.transcriptDisplayLines() < 2 && !model.consentHintDismissedForCurrentRecording() &&
         model.elapsed(now) < hintSeconds;
}

RecordingBody::RecordingBody(BrevioModel& model, bool liquidGlass, QWidget* commandBox, QWidget* parent,
                             double reach)
    : QWidget(parent), m_model(model), m_liquidGlass(liquidGlass), m_displayLines(model.transcriptDisplayLines()) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(int(reach), 0, int(reach), 0);
  column->setSpacing(0);
  outer->addLayout(column, 1);

  m_hint = new QLabel(QStringLiteral("Make sure everyone agrees to being recorded."), this);
  m_hint->setTextFormat(Qt::PlainText);
  m_hint->setWordWrap(true);
  m_hint->setAlignment(Qt::AlignHCenter);
  m_hint->setContentsMargins(16, 8, 16, 0);
  m_hint->setFont(Theme::systemFont(11, liquidGlass ? QFont::Medium : QFont::Normal));
  m_hint->setVisible(consentHintVisible(m_model, Clock::shared().now()));
  column->addWidget(m_hint);

  m_tabs = new RecordingTabsView(m_model, liquidGlass, this);
  column->addWidget(m_tabs, 1);
  if (commandBox) {
    commandBox->setParent(this);
    outer->addWidget(commandBox);
  }

  connect(&m_model, &BrevioModel::changed, this, [this] { modelChanged(); });
  startAutoDismiss();
}

RecordingBody::~RecordingBody() = default;

bool RecordingBody::showsConsentHint() const { return !m_hint->isHidden(); }

// The card takes the ink of the glass it stands on only once it is placed,
// so the reminder's colour is read when it shows, not when it is built; the
// secondary grey keeps 3:1 over a dark or a bright picture behind the glass.
void RecordingBody::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QPalette palette = m_hint->palette();
  palette.setColor(QPalette::WindowText, m_liquidGlass ? Theme::primaryLabel(this) : Theme::secondaryLabel(this));
  m_hint->setPalette(palette);
}

void RecordingBody::dismissHint() {
  m_model.setConsentHintDismissedFor(m_model.recordingStart());
  m_hint->hide();
}

// Measured once when it starts, so a pause does not stretch the wait.
void RecordingBody::startAutoDismiss() {
  m_autoDismiss.reset();  // a new recording start cancels the previous run
  m_taskStart = m_model.recordingStart();
  if (!m_taskStart || m_model.consentHintDismissedForCurrentRecording()) return;
  const double remaining = hintSeconds - m_model.elapsed(Clock::shared().now());
  if (remaining <= 0) {
    dismissHint();
    return;
  }
  m_autoDismiss = Clock::shared().schedule(Milliseconds(qint64(std::ceil(remaining * 1000))), [this] {
    m_autoDismiss.reset();
    dismissHint();
  });
}

void RecordingBody::modelChanged() {
  if (m_model.recordingStart() != m_taskStart) {
    startAutoDismiss();
    // A new recording shows its reminder again.
    m_hint->setVisible(consentHintVisible(m_model, Clock::shared().now()));
  }
  const int lines = m_model.transcriptDisplayLines();
  if (lines != m_displayLines) {
    m_displayLines = lines;
    if (lines >= 2 && showsConsentHint()) dismissHint();
  }
}

}  // namespace brevio
