#include "panel/MirrorWindowView.h"

#include "panel/PillControls.h"
#include "platform/core/Clock.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace brevio {

namespace {

constexpr double disc = 300;
constexpr double cameraCircle = 200;
constexpr int rows = 6;

QColor warmDot(double opacity) { return QColor::fromRgbF(1.0f, 0.965f, 0.925f, float(std::clamp(opacity, 0.0, 1.0))); }

void setTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// A faint capsule behind a row: the glass capsule drawn flat.
class Capsule : public QWidget {
 public:
  explicit Capsule(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = height() / 2.0;
    painter.setPen(QPen(Theme::primaryLabel(this, 0.12), 0.5));
    painter.setBrush(Theme::isDark(this) ? QColor(44, 44, 46, 235) : QColor(250, 250, 252, 235));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
  }
};

double secondsSinceReferenceDate() {
  static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  return double(reference.msecsTo(Clock::shared().now())) / 1000.0;
}

}  // namespace

QList<RingDot> soundWaveRingDots(double t, double level, bool ringLight, bool live, bool glow) {
  QList<RingDot> dots;
  if (glow && !live) return dots;
  const double breathing = 3 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * 0.25 * t));
  const double centreRow = std::max(5 * level, breathing);
  const double p1 = 0.9 * t;
  const double p2 = 1.7 * t;
  const double p3 = 2.3 * t;
  for (int k = 0; k < rows; ++k) {
    const double radius = 108 + 6.5 * k;
    const int count = int(std::lround(2 * std::numbers::pi * radius / 6.5));
    const double weight = std::exp(-(k - centreRow) * (k - centreRow) / 1.1);
    for (int i = 0; i < count; ++i) {
      const double theta = 2 * std::numbers::pi * i / count;
      const QPointF centre(disc / 2 + radius * std::cos(theta), disc / 2 + radius * std::sin(theta));
      const double v =
          weight * (0.65 * (0.5 + 0.28 * std::sin(2 * theta + p1) + 0.18 * std::sin(5 * theta - p2) +
                            0.1 * std::sin(9 * theta + p3)) +
                    0.35) +
          0.08;
      const double sharpRadius = v < 1 ? 2 * v + 0.4 : 2.4;
      const double alpha = std::min(v + 0.25, 1.0);
      if (!glow) {
        if (!live) {
          dots.append({centre, 0.48, 0.29});
        } else if (ringLight) {
          dots.append({centre, 2.1, 1});
        } else {
          dots.append({centre, sharpRadius, alpha});
        }
      } else if (ringLight) {
        dots.append({centre, 5.04, 0.5});
      } else if (alpha >= 0.5) {
        dots.append({centre, v < 1 ? 2.4 * sharpRadius : 5.76, 0.5 * alpha});
      }
    }
  }
  return dots;
}

MirrorWindowView::MirrorWindowView(MirrorState& state, std::function<void(QString)> onSelectCamera, QWidget* parent)
    : QWidget(parent), m_state(state), m_onSelectCamera(std::move(onSelectCamera)) {
  setAttribute(Qt::WA_TranslucentBackground);
  // The ring moves at most 30 times a second while the mirror is shown.
  m_ticker = std::make_unique<FrameTicker>(this, [this] {
    return isVisible() && (m_glow.isAnimating() || (m_state.status() == MirrorState::Status::live &&
                                                    !UiEnvironment::reduceMotion(this)));
  });

  m_discStatus = new QWidget(this);
  Theme::setAppearanceName(m_discStatus, QStringLiteral("dark"));
  auto* statusColumn = new QVBoxLayout(m_discStatus);
  statusColumn->setSpacing(8);
  statusColumn->addStretch(1);
  m_discText = new QLabel(m_discStatus);
  m_discText->setFont(Theme::systemFont(12, QFont::Medium));
  m_discText->setAlignment(Qt::AlignCenter);
  statusColumn->addWidget(m_discText, 0, Qt::AlignHCenter);
  // Linux asks no camera permission, so nothing here reopens one; the button
  // exists for the shared look of the denied state.
  m_settings = new PillButton(AppIcon::gear, QStringLiteral("Open Settings"), Qt::white, false, {}, m_discStatus);
  m_settings->hide();
  statusColumn->addWidget(m_settings, 0, Qt::AlignHCenter);
  statusColumn->addStretch(1);

  m_darkHint = new Capsule(this);
  Theme::setAppearanceName(m_darkHint, QStringLiteral("dark"));
  auto* hintRow = new QHBoxLayout(m_darkHint);
  hintRow->setContentsMargins(10, 4, 4, 4);
  hintRow->setSpacing(6);
  auto* dark = new QLabel(QStringLiteral("A bit dark"), m_darkHint);
  dark->setFont(Theme::systemFont(11, QFont::Medium));
  setTextColor(dark, Qt::white);
  hintRow->addWidget(dark);
  hintRow->addWidget(new PillButton(AppIcon::lightbulb, QStringLiteral("Ring light"), Qt::white, false,
                                    [this] { m_state.setRingLight(true); }, m_darkHint));

  m_controls = new Capsule(this);
  auto* controlsRow = new QHBoxLayout(m_controls);
  controlsRow->setContentsMargins(4, 4, 4, 4);
  controlsRow->setSpacing(8);
  m_ringLight = new PillButton(AppIcon::lightbulb, QStringLiteral("Ring light"), Theme::primaryLabel(this),
                               m_state.ringLight(), [this] { m_state.setRingLight(!m_state.ringLight()); }, m_controls);
  controlsRow->addWidget(m_ringLight);
  CapsuleButtonStyle menuStyle;
  menuStyle.fill = Theme::ink(0.08);
  menuStyle.stroke = Theme::ink(0.12);
  menuStyle.hPadding = 10;
  menuStyle.vPadding = 4;
  menuStyle.flatten = true;
  m_cameraMenu = new StyledButton(menuStyle, m_controls);
  connect(m_cameraMenu, &QAbstractButton::clicked, this, [this] { openCameraMenu(); });
  controlsRow->addWidget(m_cameraMenu);

  m_caption = new QLabel(QStringLiteral("Only you see this. Nothing is recorded."), this);
  m_caption->setFont(Theme::systemFont(11));
  m_caption->setAlignment(Qt::AlignCenter);

  connect(&m_state, &MirrorState::changed, this, [this] { refresh(); });
  refresh();
}

MirrorWindowView::~MirrorWindowView() = default;

QSize MirrorWindowView::sizeHint() const { return {300, 372}; }

QString MirrorWindowView::cameraMenuLabel() const {
  const std::optional<QString> id = m_state.selectedCameraID();
  for (const MirrorCamera& camera : m_state.cameras())
    if (id && camera.id == *id) return camera.name;
  return QStringLiteral("Camera");
}

QString MirrorWindowView::discText() const { return m_discStatus->isHidden() ? QString() : m_discText->text(); }

bool MirrorWindowView::showsDarkHint() const { return !m_darkHint->isHidden(); }

StyledButton* MirrorWindowView::settingsButton() const { return m_settings; }

void MirrorWindowView::showPicture(const QImage& picture) {
  m_picture = picture;
  update();
}

void MirrorWindowView::setStill(const QImage& still) {
  m_still = still;
  update();
}

void MirrorWindowView::refresh() {
  const MirrorState::Status status = m_state.status();
  const bool picture = status == MirrorState::Status::starting || status == MirrorState::Status::live;
  m_controls->setVisible(picture);
  m_discStatus->setVisible(!picture);
  if (status == MirrorState::Status::denied) {
    m_discText->setText(QStringLiteral("Camera access is off"));
    setTextColor(m_discText, Qt::white);
  } else if (status == MirrorState::Status::noCamera) {
    m_discText->setText(QStringLiteral("No camera found"));
    setTextColor(m_discText, QColor::fromRgbF(1, 1, 1, 0.85f));
  }
  m_darkHint->setVisible(picture && m_state.tooDark() && !m_state.ringLight());
  m_ringLight->setSelected(m_state.ringLight());
  m_glow.animateTo(m_state.ringLight() ? 1 : 0, Curve::easeInOut(0.3));

  PillLabel label{AppIcon::webcam, cameraMenuLabel(), Theme::primaryLabel(this), Theme::primaryLabel(this),
                  AppIcon::caretDown};
  ButtonLabel menuLabel;
  menuLabel.text = label.label;
  menuLabel.glyphSize = label.size();
  menuLabel.glyph = [this](QPainter& painter, const QRectF& rect) {
    PillLabel{AppIcon::webcam, cameraMenuLabel(), Theme::primaryLabel(this), Theme::primaryLabel(this),
              AppIcon::caretDown}
        .paint(painter, rect);
  };
  m_cameraMenu->setLabel(menuLabel);
  m_cameraMenu->setAccessibleName(label.label);
  // One camera or none: nothing to choose.
  m_cameraMenu->setEnabled(m_state.cameras().size() >= 2);
  setTextColor(m_caption, Theme::primaryLabel(this, 0.55));
  layoutParts();
  m_ticker->kick();
  update();
}

void MirrorWindowView::openCameraMenu() {
  QMenu menu(this);
  for (const MirrorCamera& camera : m_state.cameras()) {
    QAction* row = menu.addAction(camera.name);
    row->setCheckable(true);
    row->setChecked(m_state.selectedCameraID() == camera.id);
    const QString id = camera.id;
    connect(row, &QAction::triggered, this, [this, id] {
      if (m_onSelectCamera) m_onSelectCamera(id);
    });
  }
  menu.exec(m_cameraMenu->mapToGlobal(QPoint(0, m_cameraMenu->height())));
}

void MirrorWindowView::layoutParts() {
  const double left = (width() - disc) / 2;
  const QRectF circle(left + (disc - cameraCircle) / 2, (disc - cameraCircle) / 2, cameraCircle, cameraCircle);
  m_discStatus->setGeometry(circle.toRect());
  m_darkHint->adjustSize();
  m_darkHint->move(int(circle.center().x() - m_darkHint->width() / 2.0),
                   int(circle.bottom() - 22 - m_darkHint->height()));
  double y = disc + 10;
  if (!m_controls->isHidden()) {
    m_controls->adjustSize();
    m_controls->move(int((width() - m_controls->width()) / 2.0), int(y));
    y += m_controls->height() + 10;
  }
  m_caption->adjustSize();
  const QSize caption = m_caption->sizeHint() + QSize(20, 8);
  m_caption->setGeometry(int((width() - caption.width()) / 2.0), int(y), caption.width(), caption.height());
}

void MirrorWindowView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutParts();
}

void MirrorWindowView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF discRect((width() - disc) / 2, 0, disc, disc);
  // The caption's capsule.
  const QRectF caption = QRectF(m_caption->geometry());
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::isDark(this) ? QColor(44, 44, 46, 235) : QColor(250, 250, 252, 235));
  painter.drawRoundedRect(caption, caption.height() / 2, caption.height() / 2);

  // The disc: dark glass, always in the dark scheme.
  painter.setBrush(QColor(30, 30, 32));
  painter.drawEllipse(discRect);
  painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
  painter.drawEllipse(discRect);

  const bool live = m_state.status() == MirrorState::Status::live;
  const double t = UiEnvironment::reduceMotion(this) ? 0 : secondsSinceReferenceDate();
  painter.save();
  painter.translate(discRect.topLeft());
  for (const bool glow : {true, false}) {
    for (const RingDot& dot : soundWaveRingDots(t, m_state.level(), m_state.ringLight(), live, glow)) {
      painter.setBrush(warmDot(dot.opacity));
      painter.drawEllipse(dot.centre, dot.radius, dot.radius);
    }
  }
  painter.restore();

  const QRectF circle(discRect.left() + (disc - cameraCircle) / 2, (disc - cameraCircle) / 2, cameraCircle,
                      cameraCircle);
  QPainterPath clip;
  clip.addEllipse(circle);
  painter.save();
  painter.setClipPath(clip);
  painter.fillRect(circle, Qt::black);
  const bool picture = m_state.status() == MirrorState::Status::starting || live;
  const QImage shown = !m_still.isNull() ? m_still : (live ? m_picture.mirrored(true, false) : QImage());
  if (picture && !shown.isNull()) {
    // Scaled to fill the circle, cropped at the long side.
    const QSizeF size = QSizeF(shown.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(circle.center().x() - size.width() / 2, circle.center().y() - size.height() / 2,
                        size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, shown);
  }
  if (picture && m_glow.value() > 0) {
    painter.setOpacity(m_glow.value());
    painter.setBrush(Qt::NoBrush);
    for (int band = 0; band < 6; ++band) {  // a soft white rim, the blur drawn as bands
      painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35f / 6 * (6 - band)), 36 - band * 5));
      painter.drawEllipse(circle);
    }
    painter.setOpacity(1);
  }
  painter.restore();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 0.5));
  painter.drawEllipse(circle.adjusted(0.25, 0.25, -0.25, -0.25));
}

}  // namespace brevio
