#include "meeting/import/ImportDropCatcher.h"

#include "meeting/import/ImportDropModel.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace brevio {

ImportDropCatcher::ImportDropCatcher(QWidget& view, ImportDropModel& model, DropHandler onDrop)
    : QObject(&view), m_view(&view), m_model(model), m_onDrop(std::move(onDrop)) {
  view.setAcceptDrops(true);
  view.installEventFilter(this);
}

QList<QUrl> ImportDropCatcher::fileURLs(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  QList<QUrl> files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files << url;
  return files;
}

bool ImportDropCatcher::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_view) return false;
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* enter = static_cast<QDragEnterEvent*>(event);
      const QList<QUrl> files = fileURLs(enter->mimeData());
      if (files.isEmpty()) {
        enter->ignore();
        return true;
      }
      m_tracking = true;
      m_model.dragEntered(files, enter->position());
      enter->setDropAction(Qt::CopyAction);
      enter->accept();
      return true;
    }
    case QEvent::DragMove: {
      auto* move = static_cast<QDragMoveEvent*>(event);
      if (!m_tracking) {
        move->ignore();
        return true;
      }
      m_model.moveHover(move->position());
      move->setDropAction(Qt::CopyAction);
      move->accept();
      return true;
    }
    case QEvent::DragLeave:
      endTracking();
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!m_tracking) {
        drop->ignore();
        return true;
      }
      const QList<QUrl> files = fileURLs(drop->mimeData());
      m_tracking = false;
      m_model.land(m_reduceMotion);
      if (m_onDrop) m_onDrop(files);
      if (files.isEmpty()) {
        drop->ignore();
      } else {
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
      }
      return true;
    }
    default:
      return false;
  }
}

void ImportDropCatcher::endTracking() {
  m_tracking = false;
  m_model.setHover(std::nullopt);
}

}  // namespace brevio
