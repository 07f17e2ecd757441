#include "panel/CallPill.h"

#include "platform/desktop/DesktopEntry.h"
#include "ui/Theme.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QStandardPaths>

#include <algorithm>
#include <map>

namespace brevio {

namespace {

constexpr double maxRowWidth = 190;
constexpr double iconSide = 16;
constexpr double spacing = 6;
constexpr double trailingInset = 10;

std::map<QString, std::optional<QImage>>& iconCache() {
  static std::map<QString, std::optional<QImage>> cache;
  return cache;
}

std::function<std::optional<QImage>(const QString&)>& finderOverride() {
  static std::function<std::optional<QImage>(const QString&)> finder;
  return finder;
}

QFont nameFont() { return Theme::systemFont(12, QFont::Medium); }
QFont inCallFont() { return Theme::systemFont(11, QFont::Medium); }
const QString inCall = QStringLiteral("in call");

}  // namespace

std::optional<QImage> CallAppIcon::icon(const std::optional<QString>& bundleID) {
  if (!bundleID || bundleID->isEmpty()) return std::nullopt;
  auto& cache = iconCache();
  const auto found = cache.find(*bundleID);
  if (found != cache.end()) return found->second;
  std::optional<QImage> image = findIcon(*bundleID);
  cache.emplace(*bundleID, image);
  return image;
}

std::optional<QImage> CallAppIcon::findIcon(const QString& bundleID) {
  if (finderOverride()) return finderOverride()(bundleID);
  // An id is a file name, never a path: nothing outside the application folders is read.
  if (bundleID.contains(QLatin1Char('/')) || bundleID.startsWith(QLatin1Char('.'))) return std::nullopt;
  const QString entryName = bundleID.endsWith(QLatin1String(".desktop")) ? bundleID
                                                                          : bundleID + QStringLiteral(".desktop");
  const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entryName);
  if (path.isEmpty()) return std::nullopt;
  const std::optional<QMap<QString, QString>> entry = readDesktopEntry(path);
  if (!entry) return std::nullopt;
  const QString iconName = entry->value(QStringLiteral("Icon"));
  if (iconName.isEmpty()) return std::nullopt;
  const QIcon icon = QFileInfo(iconName).isAbsolute() ? QIcon(iconName) : QIcon::fromTheme(iconName);
  if (icon.isNull()) return std::nullopt;
  const QImage image = icon.pixmap(64, 64).toImage();
  if (image.isNull()) return std::nullopt;
  return image;
}

void CallAppIcon::setFinderForTests(std::function<std::optional<QImage>(const QString&)> finder) {
  finderOverride() = std::move(finder);
  iconCache().clear();
}

CallAppIcon::CallAppIcon(const std::optional<QString>& bundleID, double size, QWidget* parent)
    : QWidget(parent), m_image(icon(bundleID)), m_size(size) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize CallAppIcon::sizeHint() const {
  const int side = m_image ? int(std::ceil(m_size)) : 6;
  return QSize(side, side);
}

void CallAppIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (m_image) {
    painter.drawImage(QRectF(0, 0, m_size, m_size), *m_image);
    return;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::systemGreen());  // a plain light that a call is on
  painter.drawEllipse(QRectF(0, 0, 6, 6));
}

CallPillLeading::CallPillLeading(const QString& name, const std::optional<QString>& bundleID, bool onDark, double edge,
                                 QWidget* parent)
    : QWidget(parent), m_name(name), m_onDark(onDark), m_edge(edge) {
  m_icon = new CallAppIcon(bundleID, iconSide, this);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QSize CallPillLeading::sizeHint() const {
  const double natural = m_icon->width() + spacing + QFontMetricsF(nameFont()).horizontalAdvance(m_name) + spacing +
                         QFontMetricsF(inCallFont()).horizontalAdvance(inCall);
  return QSize(int(std::ceil(m_edge + std::min(maxRowWidth, natural) + trailingInset)), 22);
}

QRectF CallPillLeading::rowRect() const {
  return QRectF(m_edge, 0, std::min(maxRowWidth, width() - m_edge - trailingInset), height());
}

QString CallPillLeading::shownName() const {
  const QRectF row = rowRect();
  const double room = row.width() - m_icon->width() - 2 * spacing - QFontMetricsF(inCallFont()).horizontalAdvance(inCall);
  return QFontMetricsF(nameFont()).elidedText(m_name, Qt::ElideRight, std::max(0.0, room));
}

void CallPillLeading::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF row = rowRect();
  const double midY = row.center().y();
  m_icon->move(int(row.left()), int(std::round(midY - m_icon->height() / 2.0)));
  double x = row.left() + m_icon->width() + spacing;
  const QString shown = shownName();
  painter.setFont(nameFont());
  painter.setPen(m_onDark ? QColor(Qt::white) : Theme::primaryLabel(this));
  const double nameWidth = QFontMetricsF(nameFont()).horizontalAdvance(shown);
  painter.drawText(QRectF(x, row.top(), nameWidth + 1, row.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
  x += nameWidth + spacing;
  painter.setFont(inCallFont());
  painter.setPen(m_onDark ? QColor::fromRgbF(1, 1, 1, 0.55f) : Theme::primaryLabel(this, 0.55));
  painter.drawText(QRectF(x, row.top(), row.right() - x + 20, row.height()), Qt::AlignVCenter | Qt::AlignLeft, inCall);
}

}  // namespace brevio
