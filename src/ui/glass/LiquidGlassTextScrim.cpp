#include "ui/glass/LiquidGlassTextScrim.h"

#include "platform/core/UserDefaults.h"
#include "ui/UiEnvironment.h"
#include "ui/glass/LiquidGlassLookStore.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <vector>

namespace brevio {

namespace {

constexpr double kShadowOpacity = 0.35;
constexpr double kShadowRadius = 0.75;
constexpr double kShadowDown = 0.5;

// The layer under a scrimmed view: follows the view's geometry and
// visibility and paints the cloud around it.
class ScrimLayer : public QWidget {
 public:
  ScrimLayer(QWidget* content, LiquidGlassTextScrim scrim)
      : QWidget(content->parentWidget()), m_content(content), m_scrim(scrim) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("liquidGlassTextScrim"));
    content->installEventFilter(this);
    connect(&LiquidGlassLookStore::shared(), &LiquidGlassLookStore::lookChanged, this, [this] { follow(); });
    connect(content, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
  }

  std::optional<ScrimCloud> cloud() const {
    if (!m_content) return std::nullopt;
    const QWidget* around = m_content->parentWidget();
    return m_scrim.cloud(LiquidGlassLookStore::shared().look(), around && UiEnvironment::liquidGlassInk(around),
                         UiEnvironment::liquidGlassPlates(m_content));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_content) {
      switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
          follow();
          break;
        default:
          break;
      }
    }
    return QWidget::eventFilter(watched, event);
  }

  void paintEvent(QPaintEvent*) override {
    const std::optional<ScrimCloud> shown = cloud();
    if (!shown || !m_content) return;
    QPainter painter(this);
    const QRectF content(QPointF(m_content->geometry().topLeft() - pos()), QSizeF(m_content->size()));
    LiquidGlassTextScrim::paintCloud(painter, content, *shown);
  }

 private:
  void follow() {
    if (!m_content) return;
    const std::optional<ScrimCloud> shown = cloud();
    const int grow = shown ? int(std::ceil(shown->feather * 2)) : 0;
    setGeometry(m_content->geometry().adjusted(-grow, -grow, grow, grow));
    setVisible(shown.has_value() && m_content->isVisibleTo(parentWidget()));
    stackUnder(m_content);
    update();
  }

  QPointer<QWidget> m_content;
  LiquidGlassTextScrim m_scrim;
};

}  // namespace

std::optional<ScrimCloud> LiquidGlassTextScrim::cloud(const LiquidGlassLook& look, bool nested, double plates) const {
  if (!enabled || nested) return std::nullopt;
  const double opacity = opacityOverride.value_or(look.scrimOpacity) * plates;
  const double feather = featherOverride.value_or(look.scrimFeather);
  return ScrimCloud{opacity, feather};
}

void LiquidGlassTextScrim::apply(QWidget* content) const {
  if (!enabled || !content || !content->parentWidget()) return;
  if (UiEnvironment::liquidGlassInk(content->parentWidget())) return;
  UiEnvironment::setLiquidGlassInk(content, true);
  if (!content->graphicsEffect()) {
    auto* shadow = new QGraphicsDropShadowEffect(content);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, float(kShadowOpacity)));
    shadow->setBlurRadius(kShadowRadius);
    shadow->setOffset(0, kShadowDown);
    content->setGraphicsEffect(shadow);
  }
  new ScrimLayer(content, *this);
}

bool LiquidGlassTextScrim::mergedScrimEnabled(const UserDefaults& defaults) {
  const QVariant value = defaults.value(QString::fromLatin1(kLiquidGlassMergedScrimKey));
  return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

bool LiquidGlassTextScrim::mergedScrimEnabled() { return mergedScrimEnabled(UserDefaults::standard()); }

double LiquidGlassTextScrim::edgeProfile(double distanceIntoBox, double feather) {
  if (feather <= 0) return distanceIntoBox >= 0 ? 1.0 : 0.0;
  const double sigma = feather / 2;
  return 0.5 * (1 + std::erf(distanceIntoBox / (sigma * std::sqrt(2.0))));
}

void LiquidGlassTextScrim::paintCloud(QPainter& painter, const QRectF& content, const ScrimCloud& cloud) {
  if (!(cloud.opacity > 0) || content.isEmpty()) return;
  const double f = std::max(0.0, cloud.feather);
  const QRectF box = content.adjusted(-f, -f, f, f);
  // The blur reaches about two feathers beyond the grown box.
  const QRectF area = box.adjusted(-f, -f, f, f);
  const int w = std::max(1, int(std::ceil(area.width())));
  const int h = std::max(1, int(std::ceil(area.height())));
  // A box blurred along one axis: rising over its low edge, falling over its high one.
  const auto profile = [f](double position, double low, double high) {
    return std::max(0.0, LiquidGlassTextScrim::edgeProfile(position - low, f) +
                             LiquidGlassTextScrim::edgeProfile(high - position, f) - 1);
  };
  std::vector<double> across(static_cast<std::size_t>(w));
  std::vector<double> down(static_cast<std::size_t>(h));
  for (int x = 0; x < w; ++x) across[size_t(x)] = profile(area.left() + x + 0.5, box.left(), box.right());
  for (int y = 0; y < h; ++y) down[size_t(y)] = profile(area.top() + y + 0.5, box.top(), box.bottom());
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  const double opacity = std::min(1.0, cloud.opacity);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int alpha = int(std::lround(255 * opacity * across[size_t(x)] * down[size_t(y)]));
      row[x] = qRgba(0, 0, 0, alpha);
    }
  }
  // Drawn before the text (the layer lies under it), so it darkens only
  // what lies behind the glyphs.
  painter.drawImage(area.topLeft(), image);
}

const DynamicColor& glassSecondaryInk() {
  static const DynamicColor ink = Theme::ink(0.8);
  return ink;
}

}  // namespace brevio
