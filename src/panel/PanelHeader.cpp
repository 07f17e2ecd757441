#include "panel/PanelHeader.h"

#include "panel/BrevioMark.h"
#include "panel/CompactPill.h"
#include "platform/core/FeatureSwitch.h"
#include "ui/EmptyState.h"
#include "ui/Icon.h"
#include "ui/InstantTip.h"
#include "ui/RoundIconButton.h"
#include "ui/Theme.h"
#include "ui/TimeCode.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace brevio {

namespace {

PanelLibraryLinks& links() {
  static PanelLibraryLinks value;
  return value;
}

QColor pausedYellow() { return QColor(255, 204, 0); }

void callIfInstalled(const std::function<void()>& action) {
  if (action) action();
}

void setTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// The plain logo mark, for when the library views installed no logo.
class PlainLogo : public QWidget {
 public:
  explicit PlainLogo(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLogoMark(painter, QRectF(rect()), Theme::primaryLabel(this));
  }
};

// A faint capsule with a hairline behind its children.
class AgentChip : public QWidget {
 public:
  explicit AgentChip(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const double radius = box.height() / 2;
    painter.setPen(QPen(Theme::primaryLabel(this, 0.12), 0.5));
    painter.setBrush(Theme::primaryLabel(this, 0.07));
    painter.drawRoundedRect(box, radius, radius);
  }
};

RoundIconButton* toolButton(AppIcon icon, std::function<void()> action, std::function<QColor()> color,
                            QWidget* parent) {
  RoundIconButtonOptions options;
  options.size = 26;
  auto* button = new RoundIconButton(options, QString(), std::move(action), ButtonLabel{}, parent);
  button->setGlyph(iconLabel(icon, 16, std::move(color)));
  return button;
}

}  // namespace

void setPanelLibraryLinks(PanelLibraryLinks value) { links() = std::move(value); }
const PanelLibraryLinks& panelLibraryLinks() { return links(); }

QString agentChipText(bool followNudge) {
  if (!followNudge) return QStringLiteral("Agents");
  return QStringLiteral("Agents \u00B7 try \"follow the meeting\"");
}

QString agentChipTip(bool followNudge) {
  if (!followNudge) return QStringLiteral("An agent is reading this meeting's live transcript.");
  return QStringLiteral(
      "An agent is reading this meeting. Say 'follow the meeting' in Claude Code or Codex to have it stay on it.");
}

PanelHeader::PanelHeader(BrevioModel& model, PanelBinning binning, QWidget* parent)
    : QWidget(parent), m_model(model), m_binning(std::move(binning)) {
  m_row = new QHBoxLayout(this);
  m_row->setContentsMargins(16, 12, 16, 12);
  m_row->setSpacing(0);
  connect(&m_model, &BrevioModel::changed, this, [this] { modelChanged(); });
  rebuild();
}

PanelHeader::~PanelHeader() = default;

void PanelHeader::modelChanged() {
  const bool recording = m_model.mode() == BrevioModel::Mode::Recording;
  if (recording != m_recordingForm || !m_form) {
    rebuild();
  } else if (recording) {
    refreshRecording();
  }
}

void PanelHeader::clearForm() {
  m_ticks.reset();
  if (m_form) {
    m_form->hide();
    m_form->deleteLater();
  }
  m_form = nullptr;
  m_openWindow = nullptr;
  m_start = nullptr;
  m_paused = nullptr;
  m_scope = nullptr;
  m_time = nullptr;
  m_placement = m_pin = m_screenshots = nullptr;
  m_chip = nullptr;
  m_chipText = nullptr;
  m_discard = nullptr;
  m_pause = nullptr;
  m_stop = nullptr;
}

void PanelHeader::rebuild() {
  clearForm();
  m_recordingForm = m_model.mode() == BrevioModel::Mode::Recording;
  m_form = new QWidget(this);
  m_row->addWidget(m_form);
  if (m_recordingForm) {
    buildRecording();
  } else {
    buildIdle();
  }
  m_form->show();
}

void PanelHeader::buildIdle() {
  auto* row = new QHBoxLayout(m_form);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);

  QWidget* logo = links().headerLogo ? links().headerLogo(m_model, m_form) : new PlainLogo(m_form);
  logo->setFixedSize(20, 18);
  row->addWidget(logo, 0, Qt::AlignVCenter);
  row->addSpacing(8);
  row->addStretch(1);

  RoundIconButtonOptions options;
  options.size = 26;
  options.fill = Theme::ink(0.07);
  options.hairline = true;
  options.tip = QStringLiteral("Open the Tavlin window");
  m_openWindow = new RoundIconButton(
      options, QStringLiteral("Open the Tavlin window"),
      [this] {
        callIfInstalled(links().showLibrary);
        if (m_model.onClose()) m_model.onClose()(QStringLiteral("library"));
      },
      ButtonLabel{}, m_form);
  m_openWindow->setGlyph(iconLabel(AppIcon::library, 16, [this] { return Theme::secondaryLabel(m_openWindow); }));
  row->addWidget(m_openWindow, 0, Qt::AlignVCenter);

  PrimaryCTAButtonStyle style;
  style.loud = true;
  style.glassWhenQuiet = false;
  style.glass = false;
  style.hPadding = 14;
  style.vPadding = 6;
  m_start = new StyledButton(style, m_form);
  // Ink that reads on the loud capsule, which is light in a dark appearance.
  m_start->setLabel(crispTextLabel(QStringLiteral("Start recording"), 12, QFont::DemiBold, [this] {
    return Theme::isDark(m_start) ? QColor::fromRgbF(0, 0, 0, 0.9f) : QColor::fromRgbF(1, 1, 1, 0.95f);
  }));
  m_start->setAccessibleName(QStringLiteral("Start recording"));
  connect(m_start, &QAbstractButton::clicked, this, [this] { callIfInstalled(m_model.onToggleRecording()); });
  connect(m_start, &StyledButton::hoverChanged, this, [this](bool hovering) { m_pillHover = hovering; });
  row->addWidget(m_start, 0, Qt::AlignVCenter);
}

void PanelHeader::buildRecording() {
  auto* row = new QHBoxLayout(m_form);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);

  m_paused = new QLabel(QStringLiteral("Paused"), m_form);
  m_paused->setFont(Theme::systemFont(12, QFont::DemiBold));
  m_paused->setFixedHeight(20);
  setTextColor(m_paused, pausedYellow());
  row->addWidget(m_paused, 0, Qt::AlignVCenter);
  m_scope = makeMiniScope(m_model, Theme::primaryLabel(this), 12, m_form);
  m_scope->setFixedHeight(20);
  row->addWidget(m_scope, 0, Qt::AlignVCenter);

  m_time = new QLabel(m_form);
  m_time->setFont(Theme::monospacedDigitFont(12, QFont::Medium));
  row->addWidget(m_time, 0, Qt::AlignVCenter);

  auto* tools = new QHBoxLayout;
  tools->setSpacing(6);
  m_placement = toolButton(
      AppIcon::detach, [this] { callIfInstalled(m_model.onTogglePlacement()); },
      [this] {
        return m_model.panelTheme() == PanelTheme::glass ? Theme::primaryLabel(m_placement)
                                                         : Theme::secondaryLabel(m_placement);
      },
      m_form);
  m_pin = toolButton(
      AppIcon::pushPin, [this] { callIfInstalled(m_model.onTogglePin()); },
      [this] { return Theme::secondaryLabel(m_pin); }, m_form);
  m_screenshots = toolButton(
      AppIcon::image, [this] { callIfInstalled(m_model.onToggleScreenPause()); },
      [this] {
        const bool paused = m_model.screenContext() && m_model.screenContext()->screenPaused;
        return paused ? Theme::secondaryLabel(m_screenshots) : Theme::primaryLabel(m_screenshots);
      },
      m_form);
  tools->addWidget(m_placement);
  tools->addWidget(m_pin);
  tools->addWidget(m_screenshots);
  row->addLayout(tools);

  m_chip = new AgentChip(m_form);
  auto* chipRow = new QHBoxLayout(m_chip);
  chipRow->setContentsMargins(8, 3, 8, 3);
  chipRow->setSpacing(4);
  chipRow->addWidget(new Icon(AppIcon::sparkle, 12, [](const QWidget* w) { return Theme::secondaryLabel(w); },
                              IconWeight::bold, IconMotionVariant::standard, false, m_chip),
                     0, Qt::AlignVCenter);
  m_chipText = new QLabel(m_chip);
  m_chipText->setFont(Theme::systemFont(11, QFont::Medium));
  setTextColor(m_chipText, Theme::secondaryLabel(this));
  chipRow->addWidget(m_chipText, 0, Qt::AlignVCenter);
  row->addWidget(m_chip, 0, Qt::AlignVCenter);

  row->addSpacing(8);
  row->addStretch(1);
  m_discard = new DiscardControl(m_model, m_binning, m_form);
  row->addWidget(m_discard, 0, Qt::AlignVCenter);

  auto* endButtons = new QHBoxLayout;
  endButtons->setContentsMargins(2, 0, 0, 0);
  endButtons->setSpacing(8);
  m_pause = new MeetingPauseButton(m_model, m_form);
  m_stop = new MeetingStopButton(m_model, m_form);
  endButtons->addWidget(m_pause);
  endButtons->addWidget(m_stop);
  row->addLayout(endButtons);

  // Redrawn every second from now on; the figure itself leaves pauses out.
  m_ticks = Clock::shared().schedule(Milliseconds(1000), [this] { refreshTime(); }, Milliseconds(1000));
  refreshRecording();
}

void PanelHeader::refreshTime() {
  if (!m_time) return;
  const bool paused = m_model.isPaused();
  m_time->setText(formatTimeCode(m_model.elapsed(Clock::shared().now())));
  m_time->setAccessibleName(paused ? QStringLiteral("Paused") : QStringLiteral("Recording duration"));
  setTextColor(m_time, paused ? pausedYellow() : Theme::secondaryLabel(this));
}

void PanelHeader::refreshRecording() {
  const bool paused = m_model.isPaused();
  m_paused->setVisible(paused);
  m_scope->setVisible(!paused);
  refreshTime();

  const bool floating = m_model.panelTheme() == PanelTheme::glass;
  m_placement->setVisible(featureSwitch(FeatureSwitch::PanelPlacement, true) && m_model.notchAvailable());
  m_placement->setAccessibleName(floating ? QStringLiteral("Move back into the notch")
                                          : QStringLiteral("Move out of the notch"));
  const bool pinned = m_model.pinned();
  if (m_pin->property("pinnedGlyph") != QVariant(pinned)) {
    m_pin->setProperty("pinnedGlyph", pinned);
    m_pin->setGlyph(iconLabel(pinned ? AppIcon::pushPinFill : AppIcon::pushPin, 16, [this] {
      return m_model.pinned() ? Theme::primaryLabel(m_pin) : Theme::secondaryLabel(m_pin);
    }));
  }
  m_pin->setAccessibleName(pinned ? QStringLiteral("Unpin panel") : QStringLiteral("Keep Tavlin open"));
  const std::optional<ScreenContextLive>& screen = m_model.screenContext();
  m_screenshots->setVisible(screen && screen->state != ScreenContextState::NoAccess);
  m_screenshots->setAccessibleName(screen && screen->screenPaused ? QStringLiteral("Resume screenshots")
                                                                  : QStringLiteral("Pause screenshots"));
  for (RoundIconButton* button : {m_placement, m_pin, m_screenshots}) button->update();

  const bool nudge = m_model.agentFollowNudge();
  m_chip->setVisible(m_model.agentReadingLive());
  m_chipText->setText(agentChipText(nudge));
  m_chip->setAccessibleName(agentChipTip(nudge));
  instantTip(m_chip, agentChipTip(nudge), 0.7);
}

}  // namespace brevio
