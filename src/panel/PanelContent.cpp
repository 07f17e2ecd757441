#include "panel/PanelContent.h"

#include "panel/CommandBox.h"
#include "panel/PanelHeader.h"
#include "panel/RecordingBody.h"
#include "ui/ErrorBanner.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace brevio {

namespace {

constexpr double binnedScale = 0.04;

// The separator line under the header.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setOpacity(0.35);
    painter.fillRect(rect(), Theme::primaryLabel(this, 0.1));
  }
};

void assertMainThread() { Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread()); }

}  // namespace

PanelContent::PanelContent(BrevioModel& model, PanelTheme theme, bool liquidGlass, std::optional<bool> inset,
                           QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_theme(theme),
      m_liquidGlass(liquidGlass),
      m_inset(inset.value_or(theme == PanelTheme::notch)),
      m_ticker(this, [this] { return m_shrink.isAnimating(); }) {
  // At the notch the panel is always dark; the floating card follows the app.
  if (theme == PanelTheme::notch) Theme::setAppearanceName(this, QStringLiteral("dark"));
  setFocusPolicy(Qt::ClickFocus);

  m_column = new QWidget(this);
  m_columnLayout = new QVBoxLayout(m_column);
  m_columnLayout->setContentsMargins(0, 0, 0, 0);
  m_columnLayout->setSpacing(0);

  PanelBinning binning;
  binning.isBinning = [this] { return m_binning; };
  binning.startBinning = [this] { startBinning(); };
  binning.panelSize = [this] { return m_panelSize; };
  binning.setBinPoint = [this](QPointF point) { m_binPoint = point; };
  binning.panel = [this] { return m_column; };
  m_header = new PanelHeader(m_model, binning, m_column);
  const int side = int(reach());
  auto* top = new QVBoxLayout;
  top->setContentsMargins(side, 0, side, 0);
  top->setSpacing(0);
  top->addWidget(m_header);
  top->addWidget(new Divider(m_column));
  m_columnLayout->addLayout(top);

  auto* close = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), this);
  close->setContext(Qt::WidgetWithChildrenShortcut);
  connect(close, &QShortcut::activated, this, [this] { openSettings(); });

  connect(&m_model, &BrevioModel::didChange, this, [this](BrevioModel::Property p) { modelChanged(p); });
  refreshBanner();
  refreshBody();
}

PanelContent::~PanelContent() = default;

double PanelContent::reach() const { return m_inset ? CommandBox::kInsetReach : 0; }

void PanelContent::setPlates(double plates) {
  m_plates = plates;
  if (m_commandBox) m_commandBox->setPlates(plates);
}

void PanelContent::modelChanged(BrevioModel::Property property) {
  switch (property) {
    case BrevioModel::Property::banner:
      refreshBanner();
      break;
    case BrevioModel::Property::mode:
      setBinning(false);
      refreshBody();
      break;
    case BrevioModel::Property::discardPending:
      // Only the end of a discard matters: undone, or done with.
      if (!m_model.discardPending()) setBinning(false);
      break;
    default:
      break;
  }
}

void PanelContent::refreshBanner() {
  const std::optional<BrevioModel::Banner>& banner = m_model.banner();
  if (!banner) {
    if (m_banner) {
      m_banner->hide();
      m_banner->deleteLater();
      m_banner = nullptr;
    }
    return;
  }
  ErrorBanner::Content content{banner->text, banner->actionLabel, banner->action,
                               [this] { m_model.setBanner(std::nullopt); }};
  if (m_banner) {
    m_banner->setContent(content);
    return;
  }
  m_banner = new ErrorBanner(content, m_column);
  m_banner->setContentsMargins(int(reach()), 0, int(reach()), 0);
  // Between the divider and the recording body.
  m_columnLayout->insertWidget(1, m_banner);
  m_banner->show();
}

void PanelContent::refreshBody() {
  const bool recording = m_model.mode() == BrevioModel::Mode::Recording;
  if (m_laidOutForRecording == recording) return;
  m_laidOutForRecording = recording;
  if (m_body) {
    m_body->hide();
    m_body->deleteLater();
    m_body = nullptr;
    m_commandBox = nullptr;
    m_commandFocused = false;
  }
  // The idle panel leaves its reach band empty below it.
  while (m_columnLayout->count() > (m_banner ? 2 : 1)) delete m_columnLayout->takeAt(m_columnLayout->count() - 1);
  if (recording) {
    m_commandBox = new CommandBox(m_model, m_theme, m_liquidGlass, m_inset);
    m_commandBox->setPlates(m_plates);
    connect(m_commandBox, &CommandBox::focusChanged, this, [this](bool focused) { m_commandFocused = focused; });
    m_body = new RecordingBody(m_model, m_liquidGlass, m_commandBox, m_column, reach());
    m_columnLayout->addWidget(m_body, 1);
    m_body->show();
  } else {
    m_columnLayout->addSpacing(int(reach()));
  }
  updateGeometry();
}

void PanelContent::startBinning() {
  assertMainThread();
  m_binning = true;
  m_shrink.animateTo(1, Curve::easeIn(0.28).after(0.1));
  applyBinEffect();
  m_ticker.kick();
}

void PanelContent::setBinning(bool binning) {
  if (binning) {
    startBinning();
    return;
  }
  if (!m_binning) return;
  m_binning = false;
  m_shrink.jumpTo(0);
  applyBinEffect();
  if (m_header->discardControl()) m_header->discardControl()->refreshLid();
}

double PanelContent::presentedScale() const {
  // With reduced motion the column only fades, in place.
  if (UiEnvironment::reduceMotion(this)) return 1;
  return 1 - (1 - binnedScale) * m_shrink.value();
}

double PanelContent::presentedOpacity() const { return 1 - m_shrink.value(); }

// While it shrinks, the column is drawn from a picture taken as the discard
// began: a live column would redraw every control at every frame, and the
// hover effects of its buttons cannot be nested inside a scaling effect.
void PanelContent::applyBinEffect() {
  if (!m_binning) {
    m_snapshot = QPixmap();
    m_column->show();
    update();
    return;
  }
  if (m_snapshot.isNull()) {
    const qreal ratio = devicePixelRatioF();
    m_snapshot = QPixmap(m_column->size() * ratio);
    m_snapshot.setDevicePixelRatio(ratio);
    m_snapshot.fill(Qt::transparent);  // the card's backdrop shows through, as before
    m_column->render(&m_snapshot, QPoint(), QRegion(), QWidget::DrawChildren);
    m_column->hide();
  }
  update();
}

void PanelContent::openSettings() {
  assertMainThread();
  if (const auto& settings = panelLibraryLinks().showLibrarySettings) settings();
}

QSize PanelContent::sizeHint() const { return m_column->sizeHint(); }

void PanelContent::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_theme == PanelTheme::notch && !m_liquidGlass) painter.fillRect(rect(), Qt::black);
  if (!m_binning || m_snapshot.isNull()) return;
  const QPointF anchor(m_binPoint.x() * m_column->width(), m_binPoint.y() * m_column->height());
  const double scale = presentedScale();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setOpacity(presentedOpacity());
  painter.translate(m_column->pos() + anchor);
  painter.scale(scale, scale);
  painter.translate(-anchor);
  painter.drawPixmap(QRectF(QPointF(0, 0), QSizeF(m_column->size())), m_snapshot, QRectF(m_snapshot.rect()));
}

void PanelContent::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    assertMainThread();
    if (m_model.onClose()) m_model.onClose()(QStringLiteral("esc"));
    event->accept();  // handled whether or not anything closes
    return;
  }
  QWidget::keyPressEvent(event);
}

void PanelContent::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_column->setGeometry(rect());
  m_panelSize = QSizeF(m_column->size());
  // The trash button's frame follows the new layout once it is done.
  QTimer::singleShot(0, this, [self = QPointer<PanelContent>(this)] {
    if (self && self->m_header->discardControl()) self->m_header->discardControl()->reportFrame();
  });
}

}  // namespace brevio
