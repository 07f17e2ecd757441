#include "settings/AppIconSettingsForm.h"

#include "library/window/AppIcon.h"
#include "platform/core/UserDefaults.h"
#include "settings/SettingsWidgets.h"
#include "ui/CheckboxMark.h"
#include "ui/SnowLeopardShelf.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace brevio {

namespace {

constexpr double kPreviewScale = 1024.0 / 824.0;

// The preview: the design at 132 pt, scaled about its centre, with a faded
// upside-down reflection hanging 1 pt below it.
class IconPreview : public QWidget {
 public:
  explicit IconPreview(QWidget* parent) : QWidget(parent) { setFixedSize(132, 132 + 1 + 52); }
  void setImage(const QImage& image) {
    m_image = image;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (m_image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, 132, 132);
    const double side = 132 * kPreviewScale;
    const QRectF drawn(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    painter.save();
    painter.setClipRect(QRectF(0, 0, 132, 133 + 52));
    painter.drawImage(drawn, m_image);
    painter.restore();

    QImage reflection(QSize(132, 52) * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    reflection.setDevicePixelRatio(devicePixelRatioF());
    reflection.fill(Qt::transparent);
    {
      QPainter mirror(&reflection);
      mirror.setRenderHint(QPainter::SmoothPixmapTransform);
      mirror.translate(66, 0);
      mirror.scale(1, -1);
      mirror.translate(-66, -132);
      mirror.drawImage(drawn, m_image);
      mirror.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      mirror.resetTransform();
      QLinearGradient fade(0, 0, 0, 132);
      fade.setColorAt(0, Qt::black);
      fade.setColorAt(0.38, Qt::transparent);
      mirror.fillRect(QRectF(0, 0, 132, 52), fade);
    }
    painter.setOpacity(0.28);
    painter.drawImage(QPointF(0, 133), reflection);
  }

 private:
  QImage m_image;
};

QIcon& ownIcon() {
  static QIcon icon = QGuiApplication::windowIcon();
  return icon;
}

}  // namespace

void applyStoredAppIcon() {
  const QIcon& own = ownIcon();
  const AppIconChoice choice = storedAppIconChoice();
  const QImage image = choice == AppIconChoice::classic ? QImage() : appIconImage(choice);
  // Without a readable picture the app keeps its own icon rather than none.
  QGuiApplication::setWindowIcon(image.isNull() ? own : QIcon(QPixmap::fromImage(image)));
}

AppIconSettingsForm::AppIconSettingsForm(QWidget* parent) : QWidget(parent), m_choice(storedAppIconChoice()) {
  setObjectName(QStringLiteral("appIconForm"));
  ownIcon();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QWidget(this);
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(28, 28, 28, 0);
  headerColumn->setSpacing(0);
  headerColumn->addWidget(settingsText(QStringLiteral("App Icon"), 22, false, header, true));
  headerColumn->addSpacing(6);
  headerColumn->addWidget(settingsText(QStringLiteral("Changes right away, no restart."), 13, true, header));
  headerColumn->addSpacing(34);
  auto* row = new QHBoxLayout();
  row->setSpacing(28);
  auto* preview = new IconPreview(header);
  m_preview = preview;
  row->addWidget(preview, 0, Qt::AlignTop);
  auto* nameBlock = new QVBoxLayout();
  nameBlock->setSpacing(6);
  auto* nameLine = new QHBoxLayout();
  nameLine->setSpacing(8);
  m_name = settingsText(QString(), 20, false, header, true);
  m_name->setWordWrap(false);
  nameLine->addWidget(m_name);
  auto* mark = new CheckboxMark(true, 18, Theme::primaryLabel(header), false, header);
  mark->setAccessibleName(QStringLiteral("Selected"));
  nameLine->addWidget(mark);
  nameLine->addStretch(1);
  nameBlock->addLayout(nameLine);
  auto* where = settingsText(QStringLiteral("Shows in the task switcher and on Tavlin's windows while it is running."),
                             13, true, header);
  where->setMaximumWidth(210);
  nameBlock->addWidget(where);
  nameBlock->addStretch(1);
  row->addLayout(nameBlock, 1);
  headerColumn->addLayout(row);
  column->addWidget(header);
  column->addStretch(1);
  m_shelf = new SnowLeopardShelf(allAppIconChoices(), m_choice, [this](AppIconChoice choice) { pick(choice); }, this);
  column->addWidget(m_shelf);
  column->addSpacing(34);
  showChoice(m_choice);
}

void AppIconSettingsForm::showChoice(AppIconChoice choice) {
  m_choice = choice;
  m_name->setText(displayName(choice));
  static_cast<IconPreview*>(m_preview)->setImage(appIconImage(choice));
  m_shelf->setSelection(choice);
}

void AppIconSettingsForm::pick(AppIconChoice choice) {
  showChoice(choice);
  UserDefaults::standard().set(QLatin1String(kAppIconKey), resourceName(choice));
  applyStoredAppIcon();
}

}  // namespace brevio
