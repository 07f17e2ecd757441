#include "library/sidebar/LibraryFilterRow.h"

#include "library/sidebar/SidebarGlass.h"
#include "library/tags/RenameTagPopover.h"
#include "library/tags/TagChip.h"
#include "library/window/LibraryState.h"
#include "library/window/LibraryView.h"
#include "team/TeamLibraryModel.h"
#include "ui/Icon.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace brevio {
namespace {

QString chipStyle(bool dark) {
  const QString ink = dark ? QStringLiteral("255,255,255") : QStringLiteral("0,0,0");
  return QStringLiteral(
             "QPushButton { border: 0.5px solid rgba(%1,0.12); border-radius: 11px; padding: 3px 10px;"
             " background: rgba(%1,0.05); color: rgba(%1,0.75); }"
             "QPushButton:hover { background: rgba(%1,0.09); }"
             "QPushButton:checked { background: rgba(%1,0.85); color: %2; border-color: transparent; }")
      .arg(ink, dark ? QStringLiteral("black") : QStringLiteral("white"));
}

constexpr int kFadeWidth = 28;

// The sidebar's plain surface: the window's background under the glass's
// stand-in, for a strip outside the library view.
QColor sidebarSurface(const QWidget* widget) {
  const QColor under = libraryBackgroundColor(widget);
  const QColor glass = sidebarGlassColor(widget);
  const auto blend = [a = glass.alphaF()](float top, float bottom) { return a * top + (1 - a) * bottom; };
  return QColor::fromRgbF(blend(glass.redF(), under.redF()), blend(glass.greenF(), under.greenF()),
                          blend(glass.blueF(), under.blueF()));
}

}  // namespace

// Paints what the view shows behind the chips (the sidebar's glass once it
// is baked, its plain stand-in before) over them, clear on the inner side and
// solid at the outer edge, so the chips melt into whatever lies under them.
// An opacity mask on the strip would fade them too, but it renders the whole
// strip through a buffer that also dims every chip's text.
class ChipEdgeFade : public QWidget {
 public:
  ChipEdgeFade(Qt::Edge edge, QWidget* parent) : QWidget(parent), m_edge(edge) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedWidth(kFadeWidth);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const qreal scale = devicePixelRatioF();
    QImage behind(size() * scale, QImage::Format_ARGB32_Premultiplied);
    behind.setDevicePixelRatio(scale);
    behind.fill(sidebarSurface(this));
    QPainter layer(&behind);
    if (LibraryView* view = enclosingView()) {
      layer.save();
      layer.translate(-mapTo(view, QPoint()));
      view->paintBackdrop(layer);
      layer.restore();
    }
    QLinearGradient ramp(0, 0, width(), 0);
    ramp.setColorAt(0, m_edge == Qt::LeftEdge ? Qt::black : Qt::transparent);
    ramp.setColorAt(1, m_edge == Qt::LeftEdge ? Qt::transparent : Qt::black);
    layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    layer.fillRect(rect(), ramp);
    layer.end();
    QPainter(this).drawImage(0, 0, behind);
  }

 private:
  LibraryView* enclosingView() const {
    for (QWidget* above = parentWidget(); above; above = above->parentWidget())
      if (auto* view = qobject_cast<LibraryView*>(above)) return view;
    return nullptr;
  }

  Qt::Edge m_edge;
};

LibraryFilterRow::LibraryFilterRow(LibraryState& state, QWidget* parent) : QWidget(parent), m_state(state) {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(false);
  scroll->setFixedHeight(30);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral(
      "QScrollArea, QWidget#chipStrip, QWidget#qt_scrollarea_viewport { background: transparent; border: none; }"));
  auto* strip = new QWidget(scroll);
  strip->setObjectName(QStringLiteral("chipStrip"));
  strip->setAutoFillBackground(false);
  m_chips = new QHBoxLayout(strip);
  m_chips->setContentsMargins(18, 0, 18, 0);
  m_chips->setSpacing(6);
  scroll->setWidget(strip);
  outer->addWidget(scroll);
  m_scroll = scroll;
  // Chips that do not fit fade out at the edge instead of ending in a cut.
  m_leadingFade = new ChipEdgeFade(Qt::LeftEdge, scroll);
  m_trailingFade = new ChipEdgeFade(Qt::RightEdge, scroll);
  scroll->viewport()->installEventFilter(this);
  strip->installEventFilter(this);
  connect(scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateFade(); });

  connect(&m_state, &LibraryState::changed, this, [this](LibraryState::Field field) {
    if (field == LibraryState::Field::notes || field == LibraryState::Field::activeTag ||
        field == LibraryState::Field::showingShared || field == LibraryState::Field::team)
      rebuild();
  });
  rebuild();
}

void LibraryFilterRow::rebuild() {
  while (QLayoutItem* item = m_chips->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->setObjectName(QString());
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  const QStringList tags = m_state.allTags();
  const bool enrolled = m_state.team().enrolled();
  setVisible(!tags.isEmpty() || enrolled);
  if (tags.isEmpty() && !enrolled) return;
  m_chips->setSizeConstraint(QLayout::SetFixedSize);
  auto* glyph = new Icon(AppIcon::tag, 14, [](const QWidget* w) { return Theme::secondaryLabel(w); },
                         IconWeight::bold, IconMotionVariant::standard, false, m_chips->parentWidget());
  m_chips->addWidget(glyph);
  if (enrolled) m_chips->addWidget(makeSharedChip());
  for (const QString& tag : tags) {
    auto* chip = new QPushButton(tag, m_chips->parentWidget());
    chip->setObjectName(QStringLiteral("tagChip:") + tag);
    chip->setCheckable(true);
    const bool active = !m_state.sharedActive() && m_state.activeTag() && sameTag(*m_state.activeTag(), tag);
    chip->setChecked(active);
    chip->setFont(Theme::systemFont(12, QFont::Medium));
    chip->setCursor(Qt::PointingHandCursor);
    chip->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chip, &QPushButton::clicked, this, [this, tag] {
      toggleTagFilter(tag, !m_state.sharedActive() && m_state.activeTag() && sameTag(*m_state.activeTag(), tag));
    });
    connect(chip, &QPushButton::customContextMenuRequested, this, [this, chip, tag](const QPoint& at) {
      QMenu menu(chip);
      menu.addAction(QStringLiteral("Rename\u2026"), this, [this, tag] { beginRename(tag); });
      menu.addAction(QStringLiteral("Delete"), this, [this, tag] { beginDelete(tag); });
      menu.exec(chip->mapToGlobal(at));
    });
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_chips->addWidget(chip);
  }
  restyleChips();
  m_chips->parentWidget()->adjustSize();
  updateFade();
}

bool LibraryFilterRow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && m_scroll &&
      (watched == m_scroll->viewport() || watched == m_scroll->widget()))
    updateFade();
  return QWidget::eventFilter(watched, event);
}

QScrollBar* LibraryFilterRow::horizontalScroll() const { return m_scroll->horizontalScrollBar(); }

std::pair<bool, bool> LibraryFilterRow::fadedEdges() const {
  if (!m_scroll || !m_scroll->widget()) return {false, false};
  // The strip's own margins may be cut without a fade: no chip lies there.
  const QMargins margins = m_chips->contentsMargins();
  const int visible = m_scroll->viewport()->width();
  const int offset = m_scroll->horizontalScrollBar()->value();
  return {offset > margins.left(), m_scroll->widget()->width() - margins.right() - offset > visible};
}

void LibraryFilterRow::updateFade() {
  const auto [leading, trailing] = fadedEdges();
  const QRect visible = m_scroll->viewport()->geometry();
  m_leadingFade->setGeometry(visible.left(), visible.top(), kFadeWidth, visible.height());
  m_trailingFade->setGeometry(visible.right() + 1 - kFadeWidth, visible.top(), kFadeWidth, visible.height());
  m_leadingFade->setVisible(leading);
  m_trailingFade->setVisible(trailing);
  m_leadingFade->raise();
  m_trailingFade->raise();
}

// The chips' style sheet holds the appearance's colours, so a switch between
// light and dark must write it again.
void LibraryFilterRow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    restyleChips();
    m_leadingFade->update();
    m_trailingFade->update();
  }
}

void LibraryFilterRow::restyleChips() {
  const QString style = chipStyle(Theme::isDark(this));
  for (QPushButton* chip : findChildren<QPushButton*>())
    if (chip->objectName().startsWith(QStringLiteral("tagChip:")) && chip->styleSheet() != style)
      chip->setStyleSheet(style);
}

TagChip* LibraryFilterRow::makeSharedChip() {
  const int fresh = m_state.team().newSharedCount();
  TagChip::Options options;
  options.active = m_state.sharedActive();
  if (fresh > 0) options.leading = TagChip::Dot{};
  options.accessibility = sharedChipAccessibility(fresh);
  options.onTap = [this] { m_state.toggleSharedFilter(); };
  auto* chip = new TagChip(QStringLiteral("Shared"), options, m_chips->parentWidget());
  chip->setObjectName(QStringLiteral("sharedFilterChip"));
  chip->setCursor(Qt::PointingHandCursor);
  chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return chip;
}

TagChip* LibraryFilterRow::sharedChip() const { return findChild<TagChip*>(QStringLiteral("sharedFilterChip")); }

QString LibraryFilterRow::sharedChipAccessibility(int newCount) {
  if (newCount == 0) return QStringLiteral("Show what the team shares");
  return QStringLiteral("Show what the team shares, ") + QString::number(newCount) + QStringLiteral(" new");
}

QMessageBox* LibraryFilterRow::openConfirmation() const { return m_confirmation; }

RenameTagPopover* LibraryFilterRow::renamePopover() const { return m_rename; }

QPushButton* LibraryFilterRow::chip(const QString& tag) const {
  return findChild<QPushButton*>(QStringLiteral("tagChip:") + tag);
}

void LibraryFilterRow::toggleTagFilter(const QString& tag, bool wasActive) {
  if (m_state.sharedActive()) m_state.leaveSharedMode();
  m_state.setActiveTag(wasActive ? std::nullopt : std::optional<QString>(tag));
}

void LibraryFilterRow::beginRename(const QString& tag) {
  if (m_rename) m_rename->close();
  QPointer<LibraryFilterRow> self(this);
  auto* popover = new RenameTagPopover(
      tag,
      [self, tag](const QString& name) {
        if (!self) return;
        self->m_state.renameTag(tag, name);
        if (self->m_rename) self->m_rename->close();
      },
      [self] {
        if (self && self->m_rename) self->m_rename->close();
      },
      window());
  // A popover under the chip: it closes on a click elsewhere, like a menu.
  popover->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  popover->setAttribute(Qt::WA_DeleteOnClose);
  const QWidget* anchor = chip(tag);
  const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height() + 6)) : mapToGlobal(QPoint(18, height()));
  popover->move(at);
  m_rename = popover;
  popover->show();
}

QString LibraryFilterRow::deleteButtonText(int count) {
  return QStringLiteral("Delete from ") + QString::number(count) + QStringLiteral(" meeting") +
         (count == 1 ? QString() : QStringLiteral("s"));
}

void LibraryFilterRow::beginDelete(const QString& tag) {
  auto* box = new QMessageBox(window());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIcon(QMessageBox::Warning);
  box->setText(QStringLiteral("Delete the tag \"%1\"?").arg(tag));
  box->setInformativeText(QStringLiteral("The meetings stay; only the tag is removed from them."));
  QPushButton* remove = box->addButton(deleteButtonText(m_state.noteCount(tag)), QMessageBox::DestructiveRole);
  box->addButton(QMessageBox::Cancel);
  box->setDefaultButton(QMessageBox::Cancel);
  connect(box, &QMessageBox::finished, this, [this, box, remove, tag] {
    if (box->clickedButton() == remove) m_state.deleteTag(tag);
  });
  m_confirmation = box;
  box->open();
}

}  // namespace brevio
