#include "panel/RecordingTabsView.h"

#include "panel/LiveNotesTab.h"
#include "panel/LiveTranscriptTab.h"
#include "platform/core/Analytics.h"
#include "ui/ErrorBanner.h"
#include "ui/SegmentToggle.h"
#include "ui/Theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace brevio {

namespace {

const QStringList usageValues{QStringLiteral("transcript"), QStringLiteral("notes"), QStringLiteral("chat")};

bool hasPictureKind(const QMimeData* data) { return data && (data->hasImage() || data->hasUrls()); }

}  // namespace

RecordingTabsView::RecordingTabsView(BrevioModel& model, bool liquidGlass, QWidget* parent)
    : QWidget(parent), m_model(model), m_liquidGlass(liquidGlass) {
  setAcceptDrops(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_stage = new QWidget(this);
  column->addWidget(m_stage, 1);

  m_headerBox = new QWidget(m_stage);
  auto* headerLayout = new QHBoxLayout(m_headerBox);
  headerLayout->setContentsMargins(16, 8, 16, 8);
  m_header = new SegmentToggle({QStringLiteral("Transcript"), QStringLiteral("Notes"), QStringLiteral("Chat")},
                               std::clamp(tab(), 0, 2), m_headerBox);
  headerLayout->addWidget(m_header);
  connect(m_header, &SegmentToggle::selectionChanged, this, [this](int index) { chooseTab(index); });

  connect(&m_model, &BrevioModel::changed, this, [this] { refresh(); });
  refresh();
}

int RecordingTabsView::tab() const { return m_model.recordingTab(); }

void RecordingTabsView::setTab(int index) {
  if (m_model.recordingTab() != index) m_model.setRecordingTab(index);
}

void RecordingTabsView::chooseTab(int index) {
  if (index == tab()) return;
  Analytics::trackPanel(QStringLiteral("panel_tab_selected"), usageValues.at(std::clamp(index, 0, 2)));
  setTab(index);
}

LiveTranscriptTab* RecordingTabsView::transcript() const { return qobject_cast<LiveTranscriptTab*>(m_body); }
LiveNotesTab* RecordingTabsView::notes() const { return qobject_cast<LiveNotesTab*>(m_body); }
CopilotTab* RecordingTabsView::copilot() const { return qobject_cast<CopilotTab*>(m_body); }

void RecordingTabsView::refresh() {
  const bool notice = m_model.systemAudioResolved() && !m_model.capturingSystemAudio();
  if (notice && !m_notice) {
    m_notice = new ErrorBanner({QStringLiteral("Only your mic is being recorded, not the others in the call."),
                                QStringLiteral("Open Settings"),
                                [this] {
                                  if (m_model.onFixSystemAudio()) m_model.onFixSystemAudio()();
                                },
                                {}},
                               this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_notice);
    m_notice->show();
  } else if (!notice && m_notice) {
    m_notice->hide();
    m_notice->deleteLater();
    m_notice = nullptr;
  }
  if (m_header->selection() != std::clamp(tab(), 0, 2)) m_header->setSelection(std::clamp(tab(), 0, 2));
  showBody();
}

void RecordingTabsView::showBody() {
  const int index = (tab() == 1 || tab() == 2) ? tab() : 0;
  if (index == m_shownTab) return;
  m_shownTab = index;
  if (m_body) {
    m_body->hide();
    m_body->setParent(nullptr);
    m_body->deleteLater();
  }
  if (index == 0) {
    auto* transcript = new LiveTranscriptTab(m_model, m_liquidGlass, m_stage);
    transcript->setTopMargin(m_headerHeight);
    transcript->setFollowsBottom(m_transcriptFollowsBottom);
    connect(transcript, &LiveTranscriptTab::followsBottomChanged, this,
            [this](bool follows) { m_transcriptFollowsBottom = follows; });
    m_body = transcript;
  } else if (index == 1) {
    m_body = new LiveNotesTab(m_model, m_liquidGlass, m_headerHeight, m_noteListWidth, m_stage);
  } else {
    m_body = new CopilotTab(m_model, m_liquidGlass, m_headerHeight, m_copilotState, m_stage);
  }
  // The header's band stays clear; the content fades in below it.
  m_body->setGraphicsEffect(new ContentFade(18, 0, std::max(0.0, m_headerHeight - 8), m_body));
  m_body->show();
  m_headerBox->raise();
  layoutParts();
}

void RecordingTabsView::layoutParts() {
  m_headerBox->setGeometry(0, 0, m_stage->width(), m_headerBox->sizeHint().height());
  const double measured = m_headerBox->height();
  if (measured > 0 && measured != m_headerHeight) {
    m_headerHeight = measured;
    if (auto* transcriptTab = transcript()) {
      transcriptTab->setTopMargin(m_headerHeight);
    } else if (m_body) {
      // The notes and chat take the header's height when they are built.
      m_shownTab = -1;
      showBody();
      return;
    }
    if (m_body) m_body->setGraphicsEffect(new ContentFade(18, 0, std::max(0.0, m_headerHeight - 8), m_body));
  }
  if (m_body) m_body->setGeometry(m_stage->rect());
}

void RecordingTabsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  QTimer::singleShot(0, this, [self = QPointer<RecordingTabsView>(this)] {
    if (self) self->layoutParts();
  });
  layoutParts();
}

bool RecordingTabsView::dropImages(const QList<QImage>& images, int pictureKinds) {
  if (pictureKinds == 0) return false;
  for (const QImage& image : images) {
    if (image.isNull()) continue;  // a picture that does not load is ignored
    if (m_model.onAddImage()) m_model.onAddImage()(image);
    setTab(1);  // straight to the notes, without a usage event
  }
  return true;
}

void RecordingTabsView::dragEnterEvent(QDragEnterEvent* event) {
  if (!hasPictureKind(event->mimeData())) return;
  m_dropTargeted = true;
  event->acceptProposedAction();
  update();
}

void RecordingTabsView::dragLeaveEvent(QDragLeaveEvent* event) {
  QWidget::dragLeaveEvent(event);
  m_dropTargeted = false;
  update();
}

void RecordingTabsView::dropEvent(QDropEvent* event) {
  m_dropTargeted = false;
  update();
  const QMimeData* dropped = event->mimeData();
  QList<QImage> images;
  int kinds = 0;
  if (dropped->hasImage()) {
    ++kinds;
    images.append(qvariant_cast<QImage>(dropped->imageData()));
  }
  for (const QUrl& url : dropped->urls()) {
    if (!url.isLocalFile()) continue;  // only files on this machine are read
    QImageReader reader(url.toLocalFile());
    if (!reader.canRead()) continue;
    ++kinds;
    images.append(reader.read());
  }
  if (dropImages(images, kinds)) event->acceptProposedAction();
}

void RecordingTabsView::paintEvent(QPaintEvent*) {
  if (!m_dropTargeted) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Theme::primaryLabel(this, 0.55), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(7, 7, -7, -7), 9, 9);
}

}  // namespace brevio
