#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QMimeData;

namespace brevio {

class ImportDropModel;

// Where files dragged onto the library window enter the import: it watches
// the drag events of the view it is given (which then accepts drops), takes
// only drags that carry local files, reports the drag to the drop model and
// hands the dropped files on. It never takes mouse clicks, so everything
// else reaches the views below as before.
class ImportDropCatcher : public QObject {
  Q_OBJECT

 public:
  using DropHandler = std::function<void(const QList<QUrl>&)>;

  ImportDropCatcher(QWidget& view, ImportDropModel& model, DropHandler onDrop);

  void setReduceMotion(bool reduceMotion) { m_reduceMotion = reduceMotion; }
  void setOnDrop(DropHandler onDrop) { m_onDrop = std::move(onDrop); }
  bool isTracking() const { return m_tracking; }

  // The local files a drag carries, in its order; anything else (text, web
  // links, remote files) gives nothing.
  static QList<QUrl> fileURLs(const QMimeData* data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void endTracking();

  QPointer<QWidget> m_view;
  ImportDropModel& m_model;
  DropHandler m_onDrop;
  bool m_reduceMotion = false;
  bool m_tracking = false;
};

}  // namespace brevio
