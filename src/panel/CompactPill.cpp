#include "panel/CompactPill.h"

#include "panel/CallPill.h"
#include "panel/MeetingReminder.h"
#include "panel/ProgressSpinner.h"
#include "panel/PillControls.h"
#include "ui/Icon.h"
#include "ui/RoundIconButton.h"
#include "ui/Theme.h"
#include "ui/TimeCode.h"
#include "ui/UiEnvironment.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr double dotSide = 8;
constexpr double endHeight = 32;

MiniScopeMaker& scopeMaker() {
  static MiniScopeMaker maker;
  return maker;
}

QColor warmWhite() { return QColor::fromRgbF(0.9490f, 0.9373f, 0.9098f); }

QFont smallMedium() { return Theme::systemFont(11, QFont::Medium); }

// The end's collapsed look: a clear strip one point wide.
QWidget* idleStrip(QWidget* parent) {
  auto* strip = new QWidget(parent);
  strip->setFixedWidth(1);
  return strip;
}

// The recent voice levels as a trace, for when no scope maker is installed.
class LevelTrace : public QWidget {
 public:
  LevelTrace(const BrevioModel& model, QColor ink, double hPadding, QWidget* parent)
      : QWidget(parent), m_model(model), m_ink(std::move(ink)), m_hPadding(hPadding) {
    setFixedWidth(int(std::ceil(2 * hPadding + 36)));
    connect(&m_model, &BrevioModel::changed, this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<VoiceFrame>& frames = m_model.voiceFrames();
    const QRectF area = QRectF(rect()).adjusted(m_hPadding, 4, -m_hPadding, -4);
    constexpr int bars = 9;
    const double step = area.width() / bars;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_ink);
    for (int i = 0; i < bars; ++i) {
      const qsizetype index = frames.size() - bars + i;
      const double level = index >= 0 ? std::clamp(double(frames.at(index).level), 0.0, 1.0) : 0.0;
      const double h = std::max(2.0, level * area.height());
      painter.drawRoundedRect(QRectF(area.left() + i * step + step * 0.25, area.center().y() - h / 2, step * 0.5, h),
                              1, 1);
    }
  }

 private:
  const BrevioModel& m_model;
  QColor m_ink;
  double m_hPadding;
};

}  // namespace

CompactPillState compactPillState(const BrevioModel& model) {
  if (model.mode() == BrevioModel::Mode::Recording) return CompactPillState::recording;
  if (model.isGeneratingNote()) return CompactPillState::noteWork;
  if (model.callActive()) return CompactPillState::call;
  if (model.upcomingMeeting()) return CompactPillState::meetingReminder;
  return CompactPillState::idle;
}

QString processingStageText(ProcessingStage stage) {
  switch (stage) {
    case ProcessingStage::Transcribing: return QStringLiteral("Transcribing…");
    case ProcessingStage::Diarizing: return QStringLiteral("Telling speakers apart…");
    case ProcessingStage::Summarizing: return QStringLiteral("Writing note…");
  }
  return {};
}

void setMiniScopeMaker(MiniScopeMaker maker) { scopeMaker() = std::move(maker); }

QWidget* makeMiniScope(const BrevioModel& model, const QColor& ink, double hPadding, QWidget* parent) {
  if (scopeMaker()) return scopeMaker()(model, ink, hPadding, parent);
  return new LevelTrace(model, ink, hPadding, parent);
}

RecordingDot::RecordingDot(BrevioModel& model, bool onDark, double hPadding, QWidget* parent)
    : QWidget(parent), m_model(model), m_onDark(onDark), m_hPadding(hPadding), m_fade(this, [this] {
        return m_opacity.isAnimating();
      }) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  connect(&m_model, &BrevioModel::changed, this, [this] { modelChanged(); });
  m_opacity.jumpTo(m_model.mode() == BrevioModel::Mode::Recording ? 1.0 : 0.7);
  m_ticks = Clock::shared().schedule(Milliseconds(1000), [this] { update(); }, Milliseconds(1000));
  modelChanged();
}

RecordingDot::~RecordingDot() = default;

void RecordingDot::modelChanged() {
  const bool recording = m_model.mode() == BrevioModel::Mode::Recording;
  m_opacity.animateTo(recording ? 1.0 : 0.7, Curve::easeInOut(0.2));
  m_fade.kick();
  setAccessibleName(m_model.isPaused() ? QStringLiteral("Recording paused") : QStringLiteral("Recording"));
  updateGeometry();
  update();
}

QColor RecordingDot::dotColor() const {
  if (m_model.mode() != BrevioModel::Mode::Recording) return Theme::secondaryLabel(this);
  return m_model.isPaused() ? Theme::systemOrange() : Theme::systemRed();
}

std::optional<QString> RecordingDot::timeText() const {
  if (m_model.mode() != BrevioModel::Mode::Recording || !m_model.recordingStart()) return std::nullopt;
  return formatTimeCode(m_model.elapsed(Clock::shared().now()));
}

QSize RecordingDot::sizeHint() const {
  double width = dotSide;
  // Room for an hour's worth of digits, so the pill does not grow each second.
  if (timeText()) width += 8 + QFontMetricsF(Theme::systemFont(11, QFont::Medium))
                                   .horizontalAdvance(timeText()->size() > 5 ? QStringLiteral("0:00:00")
                                                                             : QStringLiteral("00:00"));
  return QSize(int(std::ceil(width + 2 * m_hPadding)), int(endHeight));
}

void RecordingDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double midY = height() / 2.0;
  painter.setOpacity(m_opacity.value());
  painter.setPen(Qt::NoPen);
  painter.setBrush(dotColor());
  painter.drawEllipse(QRectF(m_hPadding, midY - dotSide / 2, dotSide, dotSide));
  painter.setOpacity(1);
  if (const std::optional<QString> time = timeText()) {
    painter.setFont(Theme::systemFont(11, QFont::Medium));
    painter.setPen(m_onDark ? QColor::fromRgbF(1, 1, 1, 0.55f) : Theme::primaryLabel(this, 0.55));
    const double x = m_hPadding + dotSide + 8;
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, *time);
  }
}

CompactEnd::CompactEnd(BrevioModel& model, bool onDark, QWidget* parent)
    : QWidget(parent), m_model(model), m_onDark(onDark) {
  m_layout = new QHBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&m_model, &BrevioModel::changed, this, [this] { refresh(); });
}

QString CompactEnd::signature(CompactPillState state) const {
  switch (state) {
    case CompactPillState::noteWork: return QStringLiteral("work|%1").arg(int(m_model.processingStage()));
    case CompactPillState::call: {
      const auto& meeting = m_model.upcomingMeeting();
      return QStringLiteral("call|%1|%2|%3")
          .arg(meeting ? meeting->title : QString(), m_model.callAppName().value_or(QString()),
               m_model.callAppBundleID().value_or(QString()));
    }
    case CompactPillState::meetingReminder: return QStringLiteral("meeting|") + m_model.upcomingMeeting()->key() +
                                                   m_model.upcomingMeeting()->joinURL.value_or(QUrl()).toString();
    case CompactPillState::recording: return QStringLiteral("recording");
    case CompactPillState::idle: return QStringLiteral("idle");
  }
  return {};
}

void CompactEnd::refresh() {
  const CompactPillState state = compactPillState(m_model);
  const QString next = signature(state);
  if (m_content && next == m_signature) return;
  m_state = state;
  m_signature = next;
  if (m_content) {
    // The old content may be in the middle of its own click.
    m_layout->removeWidget(m_content);
    m_content->hide();
    m_content->setParent(nullptr);
    m_content->deleteLater();
  }
  m_content = build(state);
  m_layout->addWidget(m_content);
  m_content->show();
  updateGeometry();
  adjustSize();
}

QSize CompactEnd::sizeHint() const {
  // The layout's hint, not the content's own: contents that only fix their
  // width (the level trace, the spinner) state no hint of their own, and the
  // pill measured without them squeezed the other end.
  const QSize content = m_content ? m_layout->sizeHint() : QSize(1, 0);
  return QSize(std::max(1, content.width()), int(endHeight));
}

CompactLeading::CompactLeading(BrevioModel& model, bool onDark, double recordingPadding, double callEdge,
                               std::function<void()> onRecord, QWidget* parent)
    : CompactEnd(model, onDark, parent),
      m_recordingPadding(recordingPadding),
      m_callEdge(callEdge),
      m_onRecord(std::move(onRecord)) {
  refresh();
}

QWidget* CompactLeading::build(CompactPillState state) {
  switch (state) {
    case CompactPillState::recording: {
      const QColor ink = onDark() ? warmWhite() : Theme::primaryLabel(this);
      return makeMiniScope(model(), ink, m_recordingPadding, this);
    }
    case CompactPillState::noteWork:
      {
      auto* spinner = new ProgressSpinner(onDark() ? QColor(Qt::white) : Theme::primaryLabel(this), 0.7, this);
      spinner->setContentsMargins(12, 0, 12, 0);
      spinner->setFixedWidth(16 + 24);  // the scale does not shrink its place
      return spinner;
    }
    case CompactPillState::call: {
      const auto& meeting = model().upcomingMeeting();
      const QString name = meeting ? meeting->title : model().callAppName().value_or(QStringLiteral("Call"));
      return new CallPillLeading(name, model().callAppBundleID(), onDark(), m_callEdge, this);
    }
    case CompactPillState::meetingReminder: return new MeetingCountdown(*model().upcomingMeeting(), onDark(), false, this);
    case CompactPillState::idle: return idleStrip(this);
  }
  return idleStrip(this);
}

CompactTrailing::CompactTrailing(BrevioModel& model, bool onDark, double recordingPadding, double buttonsEdge,
                                 double buttonSpacing, Actions actions, QWidget* parent)
    : CompactEnd(model, onDark, parent),
      m_recordingPadding(recordingPadding),
      m_buttonsEdge(buttonsEdge),
      m_buttonSpacing(buttonSpacing),
      m_actions(std::move(actions)) {
  refresh();
}

QWidget* CompactTrailing::buttonRow(const QList<QWidget*>& buttons) {
  auto* row = new QWidget(this);
  if (onDark()) Theme::setAppearanceName(row, QStringLiteral("dark"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 0, int(m_buttonsEdge), 0);
  layout->setSpacing(int(m_buttonSpacing));
  for (QWidget* button : buttons) {
    button->setParent(row);
    layout->addWidget(button, 0, Qt::AlignVCenter);
  }
  return row;
}

QWidget* CompactTrailing::build(CompactPillState state) {
  switch (state) {
    case CompactPillState::recording: return new RecordingDot(model(), onDark(), m_recordingPadding, this);
    case CompactPillState::noteWork: {
      auto* label = new QLabel(processingStageText(model().processingStage()), this);
      label->setFont(smallMedium());
      label->setContentsMargins(12, 0, 12, 0);
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText,
                       onDark() ? QColor::fromRgbF(1, 1, 1, 0.85f) : Theme::primaryLabel(this, 0.85));
      label->setPalette(palette);
      return label;
    }
    case CompactPillState::call:
      return buttonRow({new PillButton(AppIcon::record, QStringLiteral("Record"), Theme::systemRed(), false,
                                       m_actions.onRecord),
                        new PillDismissButton(onDark(), m_actions.onDismiss)});
    case CompactPillState::meetingReminder: {
      QList<QWidget*> buttons;
      if (m_actions.onMirror) {
        RoundIconButtonOptions options;
        options.size = 24;
        options.fill = onDark() ? DynamicColor{QColor::fromRgbF(1, 1, 1, 0.08f), QColor::fromRgbF(1, 1, 1, 0.08f)}
                                : Theme::ink(0.08);
        options.tip = QStringLiteral("Check how you look");
        const bool dark = onDark();
        auto* mirror = new RoundIconButton(options, QStringLiteral("Mirror"), m_actions.onMirror, ButtonLabel{});
        mirror->setGlyph(iconLabel(AppIcon::webcam, 14, [mirror, dark] {
          return dark ? QColor::fromRgbF(1, 1, 1, 0.95f) : Theme::primaryLabel(mirror, 0.95);
        }));
        buttons.append(mirror);
      }
      buttons.append(new ReminderRecordButton(*model().upcomingMeeting(), m_actions.onRecord, m_actions.onJoin));
      buttons.append(new PillDismissButton(onDark(), m_actions.onDismiss));
      return buttonRow(buttons);
    }
    case CompactPillState::idle: return idleStrip(this);
  }
  return idleStrip(this);
}

}  // namespace brevio
