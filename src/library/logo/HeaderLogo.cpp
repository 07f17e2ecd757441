#include "library/logo/HeaderLogo.h"

#include "library/logo/LivelyLogo.h"
#include "library/logo/LogoMark.h"
#include "panel/BrevioModel.h"
#include "ui/Theme.h"

namespace brevio {

HeaderLogo::HeaderLogo(BrevioModel& model, QWidget* parent) : QWidget(parent), m_model(&model) {
  setAttribute(Qt::WA_TranslucentBackground);
  connect(&model, &BrevioModel::didChange, this, [this](BrevioModel::Property property) {
    if (property == BrevioModel::Property::mode) {
      rebuild();
    } else if (property == BrevioModel::Property::level && m_recording && m_model) {
      m_recording->setLevel(m_model->level());
    }
  });
  rebuild();
}

void HeaderLogo::rebuild() {
  if (!m_model) return;
  const bool recording = m_model->mode() == BrevioModel::Mode::Recording;
  if (recording == bool(m_recording) && (recording || m_lively)) return;
  delete m_lively;
  delete m_recording;
  QWidget* mark = nullptr;
  if (recording) {
    mark = m_recording = new RecordingLogo(m_model->level(), this);
  } else {
    mark = m_lively = new LivelyLogo([](const QWidget* w) { return Theme::primaryLabel(w); }, {3.5, 7}, true,
                                     std::nullopt, 0, this);
  }
  mark->setGeometry(rect());
  mark->show();
}

void HeaderLogo::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (QWidget* mark : {static_cast<QWidget*>(m_lively.data()), static_cast<QWidget*>(m_recording.data())})
    if (mark) mark->setGeometry(rect());
}

}  // namespace brevio
