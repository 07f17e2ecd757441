#include "ui/PermissionRows.h"

#include "ui/ButtonStyles.h"
#include "ui/HoverEffect.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace brevio {

namespace {

constexpr QSizeF capsuleFrame{74, 26};
constexpr QSizeF tickFrame{22, 22};

bool isGranted(DictationPermission state) { return state == DictationPermission::granted; }
bool needsSettings(DictationPermission state) {
  return state == DictationPermission::denied || state == DictationPermission::waiting;
}

double lerp(double a, double b, double u) { return a + (b - a) * u; }

QFont medium(QFont font) {
  font.setWeight(QFont::Medium);
  return font;
}

}  // namespace

void paintReceiptTick(QPainter& painter, const QRectF& rect, ReceiptTickTone tone, const QWidget* widget) {
  paintIcon(painter, rect, AppIcon::checkCircleFill,
            Theme::primaryLabel(widget, tone == ReceiptTickTone::secondary ? 0.85 : 1.0));
}

QString PermissionRow::shownTitle() const { return state == DictationPermission::denied ? deniedTitle : title; }

QString PermissionRow::shownExplanation() const {
  switch (state) {
    case DictationPermission::denied:
      return deniedWhy;
    case DictationPermission::waiting:
      return help.value_or(why);
    case DictationPermission::open:
    case DictationPermission::granted:
      return why;
  }
  return why;
}

// The "Allow" capsule, shrinking into the tick against the right edge.
class PermissionAllowButton : public QAbstractButton {
 public:
  explicit PermissionAllowButton(PermissionControl* control) : QAbstractButton(control), m_control(control) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  bool hitButton(const QPoint& pos) const override {
    return m_control->allowTakesClicks() && frameRect().contains(QPointF(pos));
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_control->allowLayerOpacity());
    const QRectF frame = frameRect();
    const Appearance appearance = Theme::appearanceOf(this);
    const double capsule = m_control->allowCapsuleOpacity();
    if (capsule > 0) {
      painter.save();
      painter.setOpacity(painter.opacity() * capsule);
      painter.fillPath(capsulePath(frame), Theme::ink07().resolve(appearance));
      painter.setPen(QPen(Theme::primaryLabel(this, 0.12), 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(capsulePath(frame.adjusted(0.5, 0.5, -0.5, -0.5)));
      painter.setFont(Theme::system12());
      painter.setPen(Theme::primaryLabel(this));
      painter.drawText(frame, Qt::AlignCenter, QStringLiteral("Allow"));
      painter.restore();
    }
    const double tick = m_control->tickOpacity();
    if (tick > 0) {
      painter.setOpacity(painter.opacity() * tick);
      const QRectF tickRect(frame.center().x() - 11, frame.center().y() - 11, 22, 22);
      paintReceiptTick(painter, tickRect, m_control->m_tone, this);
    }
  }

 private:
  QRectF frameRect() const {
    const QSizeF size = m_control->allowFrameSize();
    return QRectF(width() - size.width(), (height() - size.height()) / 2, size.width(), size.height());
  }

  PermissionControl* m_control;
};

PermissionControl::PermissionControl(const PermissionRow& row, ReceiptTickTone tone, QWidget* parent)
    : QWidget(parent), m_row(row), m_tone(tone), m_ticker(this, [this] {
        // The children draw the layers; each frame hands "Open Settings"
        // its fade, and the frame's repaint of this control redraws both.
        m_openSettings->setLayerOpacity(openSettingsOpacity());
        return m_granted.isAnimating() || m_settingsShown.isAnimating();
      }) {
  CapsuleButtonStyle style;
  style.fill = Theme::ink07();
  style.stroke = Theme::ink(0.12);
  style.hPadding = 14;
  style.vPadding = 5;
  m_openSettings = new StyledButton(style, this);
  m_openSettings->setLabel(ButtonLabel{QStringLiteral("Open Settings"), Theme::system12(), std::nullopt, {}, {}});
  m_openSettings->setText(QStringLiteral("Open Settings"));
  connect(m_openSettings, &QAbstractButton::clicked, this, [this] {
    if (needsSettings(m_row.state) && m_row.settings) m_row.settings();
  });
  m_allow = new PermissionAllowButton(this);
  connect(m_allow, &QAbstractButton::clicked, this, [this] {
    if (allowTakesClicks() && m_row.allow) m_row.allow();
  });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  applyState(false);
}

PermissionControl::~PermissionControl() = default;

QAbstractButton* PermissionControl::allowButton() const { return m_allow; }

void PermissionControl::setRow(const PermissionRow& row) {
  m_row = row;
  applyState(!UiEnvironment::reduceMotion(this));
}

void PermissionControl::setTickTone(ReceiptTickTone tone) {
  m_tone = tone;
  update();
  m_allow->update();
}

void PermissionControl::applyState(bool animated) {
  const DictationPermission state = m_row.state;
  const bool firstTime = !m_shownState.has_value();
  m_shownState = state;
  const double grantedTarget = isGranted(state) ? 1.0 : 0.0;
  const double settingsTarget = needsSettings(state) ? 1.0 : 0.0;
  if (firstTime || !animated) {
    m_granted.jumpTo(grantedTarget);
    m_settingsShown.jumpTo(settingsTarget);
  } else {
    m_granted.animateTo(grantedTarget, Curve::easeInOut(0.35));
    m_settingsShown.animateTo(settingsTarget, Curve::easeInOut(0.2));
  }
  // Clicks follow the state at once; only the looks ease.
  m_openSettings->setAttribute(Qt::WA_TransparentForMouseEvents, !openSettingsTakesClicks());
  m_allow->setAttribute(Qt::WA_TransparentForMouseEvents, !allowTakesClicks());
  m_openSettings->setLayerOpacity(openSettingsOpacity());
  m_ticker.kick();
  m_allow->update();
}

double PermissionControl::allowLayerOpacity() const { return 1 - m_settingsShown.value(); }
double PermissionControl::allowCapsuleOpacity() const { return 1 - m_granted.value(); }
double PermissionControl::tickOpacity() const { return m_granted.value(); }
double PermissionControl::openSettingsOpacity() const { return m_settingsShown.value(); }

QSizeF PermissionControl::allowFrameSize() const {
  const double u = m_granted.value();
  return {lerp(capsuleFrame.width(), tickFrame.width(), u), lerp(capsuleFrame.height(), tickFrame.height(), u)};
}

bool PermissionControl::allowTakesClicks() const { return m_row.state == DictationPermission::open; }
bool PermissionControl::openSettingsTakesClicks() const { return needsSettings(m_row.state); }

QSize PermissionControl::sizeHint() const {
  const QSize settings = m_openSettings->sizeHint();
  return QSize(std::max(settings.width(), int(capsuleFrame.width())),
               std::max(settings.height(), int(capsuleFrame.height())));
}

void PermissionControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutChildren();
}

void PermissionControl::layoutChildren() {
  const QSize settings = m_openSettings->sizeHint();
  m_openSettings->setGeometry(width() - settings.width(), (height() - settings.height()) / 2, settings.width(),
                              settings.height());
  m_allow->setGeometry(rect());
  m_allow->raise();
}

PermissionRowList::PermissionRowList(const QList<PermissionRow>& rows, ReceiptTickTone tickTone, bool showsControl,
                                     QWidget* parent)
    : QWidget(parent), m_tickTone(tickTone), m_showsControl(showsControl) {
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(10);
  setRows(rows);
}

PermissionRowList::RowView PermissionRowList::makeRow(const PermissionRow& row) {
  RowView view;
  auto* widget = new QWidget(this);
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(0, 6, 0, 6);
  layout->setSpacing(12);

  auto* glyph = new QWidget(widget);
  glyph->setFixedSize(22, 22);
  const AppIcon icon = row.icon;
  layout->addWidget(glyph, 0, Qt::AlignVCenter);
  glyph->setObjectName(QStringLiteral("glyph"));
  glyph->setProperty("brevioIcon", int(icon));

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  view.title = new QLabel(widget);
  view.title->setTextFormat(Qt::PlainText);
  view.title->setFont(medium(Theme::system12()));
  view.explanation = new QLabel(widget);
  view.explanation->setTextFormat(Qt::PlainText);
  view.explanation->setFont(Theme::system11());
  view.explanation->setWordWrap(true);
  QPalette faded = view.explanation->palette();
  faded.setColor(QPalette::WindowText, Theme::primaryLabel(this, 0.55));
  view.explanation->setPalette(faded);
  texts->addWidget(view.title);
  texts->addWidget(view.explanation);
  layout->addLayout(texts, 1);
  layout->addSpacing(8);

  if (m_showsControl) {
    view.control = new PermissionControl(row, m_tickTone, widget);
    layout->addWidget(view.control, 0, Qt::AlignVCenter);
  }
  view.widget = widget;
  return view;
}

namespace {

// Paints a row's glyph; the row widget filters its glyph child's paints.
class GlyphPainter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* glyph = qobject_cast<QWidget*>(watched);
    QPainter painter(glyph);
    paintIcon(painter, QRectF(glyph->rect()), static_cast<AppIcon>(glyph->property("brevioIcon").toInt()),
              Theme::primaryLabel(glyph, 0.85));
    return true;
  }
};

}  // namespace

void PermissionRowList::setRows(const QList<PermissionRow>& rows) {
  QStringList ids;
  for (const PermissionRow& row : rows) ids.append(row.id);
  // Rows that are gone leave; rows that stay keep their widgets so their
  // controls can animate the change of state.
  for (auto it = m_views.begin(); it != m_views.end();) {
    if (!ids.contains(it.key())) {
      delete it->widget;
      it = m_views.erase(it);
    } else {
      ++it;
    }
  }
  for (const PermissionRow& row : rows) {
    if (!m_views.contains(row.id)) {
      RowView view = makeRow(row);
      auto* painter = new GlyphPainter(view.widget);
      view.widget->findChild<QWidget*>(QStringLiteral("glyph"))->installEventFilter(painter);
      m_views.insert(row.id, view);
    }
    RowView& view = m_views[row.id];
    view.title->setText(row.shownTitle());
    view.explanation->setText(row.shownExplanation());
    view.widget->findChild<QWidget*>(QStringLiteral("glyph"))->setProperty("brevioIcon", int(row.icon));
    if (view.control) view.control->setRow(row);
  }
  while (m_layout->count() > 0) delete m_layout->takeAt(0);
  for (const PermissionRow& row : rows) m_layout->addWidget(m_views[row.id].widget);
  m_rows = rows;
}

PermissionControl* PermissionRowList::control(const QString& id) const {
  return m_views.contains(id) ? m_views[id].control : nullptr;
}

QLabel* PermissionRowList::titleLabel(const QString& id) const {
  return m_views.contains(id) ? m_views[id].title : nullptr;
}

QLabel* PermissionRowList::explanationLabel(const QString& id) const {
  return m_views.contains(id) ? m_views[id].explanation : nullptr;
}

}  // namespace brevio
