#include "settings/DictationAppLists.h"

#include "settings/SettingsWidgets.h"
#include "ui/Icon.h"
#include "ui/RoundIconButton.h"
#include "ui/SettingsControlRows.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>

namespace brevio {

namespace {

std::function<std::optional<QString>(QWidget*, const QString&, const QString&)>& entryChooser() {
  static std::function<std::optional<QString>(QWidget*, const QString&, const QString&)> chooser;
  return chooser;
}

QIcon iconNamed(const QString& name) {
  if (name.isEmpty()) return {};
  if (QDir::isAbsolutePath(name)) return QIcon(name);
  return QIcon::fromTheme(name);
}

// The tinted square with the picture glyph, for an application without an icon.
class PlaceholderIcon : public QWidget {
 public:
  explicit PlaceholderIcon(QWidget* parent) : QWidget(parent) {
    setFixedSize(18, 18);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Icon(AppIcon::image, 11, [](const QWidget* w) { return Theme::secondaryLabel(w); },
                               IconWeight::bold, IconMotionVariant::standard, false, this),
                      0, Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::secondaryLabel(this);
    fill.setAlphaF(0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
  }
};

QWidget* appIcon(const QString& windowClass, QWidget* parent) {
  const std::optional<DesktopApplication> entry =
      DesktopApplications::forWindowClass(windowClass, DesktopApplications::installed());
  const QIcon icon = entry ? iconNamed(entry->iconName) : QIcon();
  if (icon.isNull()) return new PlaceholderIcon(parent);
  auto* label = new QLabel(parent);
  label->setFixedSize(18, 18);
  label->setPixmap(icon.pixmap(QSize(18, 18)));
  return label;
}

}  // namespace

QString appDisplayName(const QString& windowClass) {
  const std::optional<DesktopApplication> entry =
      DesktopApplications::forWindowClass(windowClass, DesktopApplications::installed());
  return entry ? entry->name : windowClass;
}

QList<RunningApplication> runningApps() {
  return DesktopApplications::running(DesktopWindows::stacking().value_or(QList<DesktopWindow>{}),
                                      DesktopApplications::installed(), QCoreApplication::applicationPid());
}

std::optional<QString> appIdentifierOfEntry(const QString& path) {
  const std::optional<DesktopApplication> entry = DesktopApplications::readEntry(path);
  if (!entry || entry->windowClass.isEmpty()) return std::nullopt;
  return entry->windowClass;
}

AppListRow::AppListRow(const QString& windowClass, std::optional<QString> detail, const QString& removeLabel,
                       std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("appListRow"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(10);
  row->addWidget(appIcon(windowClass, this));
  row->addWidget(settingsText(appDisplayName(windowClass), 13, false, this));
  row->addStretch(1);
  row->addSpacing(8);
  if (detail) row->addWidget(settingsText(*detail, 13, true, this));
  RoundIconButtonOptions options;
  options.size = 24;
  options.help = removeLabel;
  auto* remove = new RoundIconButton(options, removeLabel, std::move(onRemove),
                                     iconLabel(AppIcon::x, 12, [this] { return Theme::secondaryLabel(this); }), this);
  remove->setObjectName(QStringLiteral("removeApp"));
  row->addWidget(remove);
}

AddAppMenu::AddAppMenu(QString panelPrompt, QString panelMessage, std::function<void(const QString&)> onPick,
                       QWidget* parent)
    : QWidget(parent), m_prompt(std::move(panelPrompt)), m_message(std::move(panelMessage)), m_onPick(std::move(onPick)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_label = new SettingsMenuLabel(QStringLiteral("Add app"), this);
  m_label->setObjectName(QStringLiteral("addAppMenu"));
  auto* menu = new QMenu(m_label);
  m_label->setMenu(menu);
  // Listed anew each time it opens: what runs now.
  connect(menu, &QMenu::aboutToShow, this, &AddAppMenu::rebuild);
  layout->addWidget(m_label, 0, Qt::AlignRight);
  rebuild();
}

QMenu* AddAppMenu::menu() const { return m_label->menu(); }

void AddAppMenu::setEntryChooser(
    std::function<std::optional<QString>(QWidget*, const QString&, const QString&)> chooser) {
  entryChooser() = std::move(chooser);
}

void AddAppMenu::rebuild() {
  QMenu* menu = m_label->menu();
  menu->clear();
  const QList<RunningApplication> apps = runningApps();
  if (apps.isEmpty()) menu->addAction(QStringLiteral("No other apps are running"))->setEnabled(false);
  for (const RunningApplication& app : apps) {
    const QString id = app.windowClass;
    menu->addAction(iconNamed(app.iconName), app.name, this, [this, id] { m_onPick(id); });
  }
  menu->addSeparator();
  menu->addAction(QStringLiteral("Choose from Applications…"), this, &AddAppMenu::chooseFromDisk);
}

void AddAppMenu::chooseFromDisk() {
  std::optional<QString> path;
  if (entryChooser()) {
    path = entryChooser()(this, m_prompt, m_message);
  } else {
    QString start = QStringLiteral("/usr/share/applications");
    for (const QString& folder : DesktopApplications::applicationFolders())
      if (QDir(folder).exists()) {
        start = folder;
        break;
      }
    QFileDialog dialog(window(), m_message, start, QStringLiteral("Applications (*.desktop)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, m_prompt);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) path = dialog.selectedFiles().first();
  }
  if (!path) return;
  if (const std::optional<QString> id = appIdentifierOfEntry(*path)) m_onPick(*id);
}

}  // namespace brevio
