#include "panel/FloatingPillView.h"

#include "panel/CompactPill.h"
#include "panel/PillClick.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace brevio {

namespace {

constexpr int kEndSpacing = 8;
constexpr int kQuietInset = 8;

// Takes every click on the pill during a recording. It is no control, so a
// press on it may start the window's own drag; a release that ends no drag
// reaches it and counts as a click.
class PillClickCatcher : public QWidget {
 public:
  PillClickCatcher(std::function<void()> action, QWidget* parent) : QWidget(parent), m_action(std::move(action)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    m_click.press(*event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (m_click.release(*event, rect()) && m_action) m_action();
  }

 private:
  std::function<void()> m_action;
  PillClick m_click;
};

}  // namespace

bool FloatingPillView::showsReminder(const BrevioModel& model) {
  return model.mode() != BrevioModel::Mode::Recording && !model.isGeneratingNote() && !model.callActive() &&
         model.upcomingMeeting().has_value();
}

FloatingPillView::FloatingPillView(BrevioModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), m_model(model), m_actions(std::move(actions)) {
  setAttribute(Qt::WA_TranslucentBackground);
  m_row = new QWidget(this);
  auto* row = new QHBoxLayout(m_row);
  row->setSpacing(kEndSpacing);
  auto expand = [this] {
    if (m_actions.onExpand) m_actions.onExpand();
  };
  m_leading = new CompactLeading(m_model, false, 6, 8, expand, m_row);
  CompactTrailing::Actions ends{m_actions.onRecord, m_actions.onJoin, m_actions.onDismiss, m_actions.onMirror};
  m_trailing = new CompactTrailing(m_model, false, 6, 5, 5, std::move(ends), m_row);
  row->addWidget(m_leading, 0, Qt::AlignVCenter);
  row->addWidget(m_trailing, 0, Qt::AlignVCenter);
  m_catcher = new PillClickCatcher([this] { click(); }, this);
  // The ends change size inside the row; its layout hears of it, this view not.
  m_row->installEventFilter(this);
  connect(&m_model, &BrevioModel::changed, this, [this] { modelChanged(); });
  modelChanged();
}

bool FloatingPillView::offersMeetingActions() const {
  if (m_model.mode() == BrevioModel::Mode::Recording || m_model.isGeneratingNote()) return false;
  return m_model.callActive() || m_model.upcomingMeeting().has_value();
}

bool FloatingPillView::expands() const {
  return m_model.mode() == BrevioModel::Mode::Recording || m_model.isGeneratingNote();
}

double FloatingPillView::contentWidth() const {
  const int inset = offersMeetingActions() ? 0 : kQuietInset;
  return m_leading->sizeHint().width() + kEndSpacing + m_trailing->sizeHint().width() + 2 * inset;
}

QSize FloatingPillView::sizeHint() const { return QSize(int(std::ceil(contentWidth())), int(kHeight)); }

void FloatingPillView::modelChanged() {
  const int inset = offersMeetingActions() ? 0 : kQuietInset;
  m_row->layout()->setContentsMargins(inset, 0, inset, 0);
  m_catcher->setVisible(m_model.mode() == BrevioModel::Mode::Recording);
  layoutContent();
  // The ends rebuild on the same change; their new size is known once they have.
  QTimer::singleShot(0, this, [this] { layoutContent(); });
}

bool FloatingPillView::eventFilter(QObject* watched, QEvent* event) {
  const bool handled = QWidget::eventFilter(watched, event);
  if (watched == m_row && event->type() == QEvent::LayoutRequest) {
    QPointer<FloatingPillView> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->layoutContent();
    });
  }
  return handled;
}

bool FloatingPillView::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::LayoutRequest) layoutContent();
  return handled;
}

void FloatingPillView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutContent();
}

// Content of fixed size, 30 high, centred in the 32-point capsule.
void FloatingPillView::layoutContent() {
  const QSize content(int(std::ceil(contentWidth())), int(kContentHeight));
  m_row->setGeometry((width() - content.width()) / 2, int((kHeight - kContentHeight) / 2), content.width(),
                     content.height());
  m_catcher->setGeometry(rect());
  m_catcher->raise();
  updateGeometry();
  reportWidth();
}

void FloatingPillView::reportWidth() {
  const double width = contentWidth();
  if (width == m_reported) return;
  m_reported = width;
  if (m_actions.onPillWidth) m_actions.onPillWidth(width);
}

void FloatingPillView::click() {
  if (expands() && m_actions.onExpand) m_actions.onExpand();
}

// Taken here, so the surface view below never counts the same click again.
void FloatingPillView::mousePressEvent(QMouseEvent* event) {
  if (!m_click.press(*event)) QWidget::mousePressEvent(event);
}

void FloatingPillView::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_click.pending()) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  if (m_click.release(*event, rect())) click();
}

}  // namespace brevio
