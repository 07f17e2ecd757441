// A gallery of the widget kit: every control in its states, side by side in
// the light and the dark appearance. With --screenshot FILE it settles every
// animation on a virtual clock, saves a picture of itself and exits.

#include "platform/core/Clock.h"
#include "ui/CheckboxMark.h"
#include "ui/ConfettiBurst.h"
#include "ui/CrispText.h"
#include "ui/EmptyState.h"
#include "ui/ErrorBanner.h"
#include "ui/GlassPillButton.h"
#include "ui/HoverSurface.h"
#include "ui/Icon.h"
#include "ui/InstantTip.h"
#include "ui/LibraryButtons.h"
#include "ui/PermissionRows.h"
#include "ui/PillWeave.h"
#include "ui/RoundIconButton.h"
#include "ui/SegmentToggle.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"
#include "ui/SlidingHoverList.h"
#include "ui/SnowLeopardShelf.h"
#include "ui/Theme.h"
#include "ui/TimeCode.h"
#include "ui/TranscriptActions.h"
#include "ui/TranscriptText.h"
#include "ui/UiEnvironment.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEnterEvent>
#include <QGridLayout>
#include <QIcon>
#include <QLinearGradient>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace brevio {
namespace {

using namespace std::chrono_literals;

// The states a screenshot cannot reach with a real pointer are produced by
// sending the pointer reports the widgets would get.
struct PendingHover {
  QWidget* widget;
  QPointF position;
  bool pressed;
};
QList<PendingHover>& pendingHovers() {
  static QList<PendingHover> list;
  return list;
}

void hoverLater(QWidget* widget, QPointF position, bool pressed = false) {
  pendingHovers().append({widget, position, pressed});
}

void deliverHovers() {
  for (const PendingHover& hover : pendingHovers()) {
    const QPointF global = hover.widget->mapToGlobal(hover.position);
    QEnterEvent enter(hover.position, hover.position, global);
    QApplication::sendEvent(hover.widget, &enter);
    QMouseEvent move(QEvent::MouseMove, hover.position, hover.position, global, Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(hover.widget, &move);
    if (hover.pressed) {
      QMouseEvent press(QEvent::MouseButtonPress, hover.position, hover.position, global, Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(hover.widget, &press);
    }
  }
}

// Paints the dictation pill's weave for a scripted voice.
class WeaveView : public QWidget {
 public:
  explicit WeaveView(QWidget* parent) : QWidget(parent) {
    setFixedSize(int(PillWeave::width * 2), int(PillWeave::height * 2));
    for (int i = 0; i < 90; ++i) {
      const double t = i / 60.0;
      m_weave.advance(ScopeVoice{0.45 + 0.25 * std::sin(t * 9), 0.55, 0, i == 30 ? 0.95 : 0.0}, 1.0 / 60.0);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(0, 0, PillWeave::width, PillWeave::height), 17.5, 17.5);
    painter.fillPath(capsule, QColor::fromRgbF(0.06f, 0.06f, 0.07f));
    painter.setClipPath(capsule);
    for (const auto& [path, opacity] : PillWeave::dotPaths(m_weave.figures(), 1.0)) {
      painter.setOpacity(opacity);
      painter.fillPath(path, Qt::white);
    }
  }

 private:
  PillWeave m_weave;
};

// Stand-in pictures for the app icon designs: a tinted rounded square with
// the design's initial, so the shelf has something to show.
QImage sampleIcon(int index, const QString& name) {
  QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor tint = QColor::fromHsvF(float(index) / 13.0f, 0.55f, 0.9f);
  QLinearGradient fill(0, 20, 0, 236);
  fill.setColorAt(0, tint.lighter(120));
  fill.setColorAt(1, tint.darker(130));
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(22, 22, 212, 212), 48, 48);
  painter.setPen(Qt::white);
  painter.setFont(Theme::systemFont(90, QFont::Bold));
  painter.drawText(QRectF(22, 22, 212, 212), Qt::AlignCenter, name.left(1));
  return image;
}

void provideSampleIcons(const QString& folder) {
  const QList<AppIconChoice> all = allAppIconChoices();
  for (qsizetype i = 0; i < all.size(); ++i)
    sampleIcon(int(i), displayName(all[i])).save(folder + QLatin1Char('/') + resourceName(all[i]) + QStringLiteral(".png"));
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(sampleIcon(0, displayName(AppIconChoice::classic)))));
  setAppIconFolder(folder);
}

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(Theme::systemFont(12, QFont::DemiBold));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Theme::secondaryLabel(parent));
  label->setPalette(palette);
  return label;
}

ButtonLabel text(const QString& title) { return ButtonLabel{title, Theme::system12(), std::nullopt, {}, {}}; }

class Column : public QWidget {
 public:
  Column(const QString& appearance, QWidget* parent) : QWidget(parent) {
    Theme::setAppearanceName(this, appearance);
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    QPalette palette = this->palette();
    const QColor ink = Theme::primaryLabel(this);
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Base, Theme::surface().resolve(this));
    palette.setColor(QPalette::Window, Theme::surface().resolve(this));
    setPalette(palette);

    addTimeCodes(layout);
    addButtons(layout);
    addRoundButtons(layout);
    addToggles(layout);
    addPermissions(layout);
    addSettings(layout);
    addShelf(layout);
    addEffects(layout);
    layout->addStretch(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::surface().resolve(this));
  }

 private:
  void addTimeCodes(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Time codes and transcript text"), this));
    auto* codes = new QLabel(this);
    codes->setTextFormat(Qt::PlainText);
    codes->setFont(Theme::mono13());
    codes->setText(transcriptPlainText({{QStringLiteral("You"), QStringLiteral("Shall we start?"), 5, 7},
                                        {QStringLiteral("Speaker 1"), QStringLiteral("Yes, let's."), 65.4, 67},
                                        {QString(), QStringLiteral("(laughter)"), 3725, 3726}}) +
                   QStringLiteral("\n") + formatTimeCode(59.5) + QStringLiteral("  ") + formatTimeCode(3599.5));
    layout->addWidget(codes);
  }

  void addButtons(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Buttons: normal, hovered, pressed, disabled"), this));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* normal = new StyledButton(CapsuleButtonStyle{}, this);
    normal->setLabel(text(QStringLiteral("Pause")));
    auto* hovered = new StyledButton(CapsuleButtonStyle{}, this);
    hovered->setLabel(text(QStringLiteral("Hovered")));
    hoverLater(hovered, QPointF(30, 12));
    auto* pressed = new StyledButton(CapsuleButtonStyle{}, this);
    pressed->setLabel(text(QStringLiteral("Pressed")));
    hoverLater(pressed, QPointF(30, 12), true);
    CapsuleButtonStyle glass;
    glass.glass = true;
    glass.fill = Theme::accentBlue();
    auto* glassButton = new StyledButton(glass, this);
    glassButton->setLabel(ButtonLabel{QStringLiteral("Glass"), Theme::system12(), DynamicColor{Qt::white, Qt::white}, {}, {}});
    CapsuleButtonStyle destructive;
    destructive.role = HoverRole::destructive;
    auto* red = new StyledButton(destructive, this);
    red->setLabel(text(QStringLiteral("Discard")));
    hoverLater(red, QPointF(30, 12));
    for (QWidget* w : {static_cast<QWidget*>(normal), static_cast<QWidget*>(hovered), static_cast<QWidget*>(pressed),
                       static_cast<QWidget*>(glassButton), static_cast<QWidget*>(red)})
      row->addWidget(w);
    row->addStretch(1);
    layout->addLayout(row);

    auto* pair = new LibraryButtonPair(
        {new LibraryPrimaryButton(QStringLiteral("Share with team"), true, {}),
         new LibrarySecondaryButton(QStringLiteral("Not now"), true, {}),
         new LibraryPrimaryButton(QStringLiteral("Disabled"), false, {})},
        this);
    layout->addWidget(pair);

    auto* more = new QHBoxLayout;
    more->setSpacing(12);
    PrimaryCTAButtonStyle quiet{false, true, false, 16, 0, 38.0, false};
    auto* quietButton = new StyledButton(quiet, this);
    quietButton->setLabel(text(QStringLiteral("Quiet call to action")));
    more->addWidget(quietButton);
    more->addWidget(new GlassPillButton(QStringLiteral("Start recording"),
                                        GlassPillButtonStyle{Theme::systemFont(13, QFont::DemiBold), false, std::nullopt},
                                        this));
    more->addWidget(new GlassPillButton(QStringLiteral("Stop"),
                                        GlassPillButtonStyle{Theme::systemFont(13, QFont::DemiBold), false,
                                                             QColor::fromRgbF(0.9f, 0.25f, 0.22f)},
                                        this));
    more->addStretch(1);
    layout->addLayout(more);
  }

  void addRoundButtons(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Round icon buttons, copy, share and delete"), this));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto secondary = [this] { return Theme::secondaryLabel(this); };
    RoundIconButtonOptions plain;
    plain.tip = QStringLiteral("Settings");
    row->addWidget(new RoundIconButton(plain, QStringLiteral("Settings"), {}, iconLabel(AppIcon::calendar, 16, secondary), this));
    RoundIconButtonOptions filled;
    filled.fill = Theme::ink07();
    filled.hairline = true;
    auto* mic = new RoundIconButton(filled, QStringLiteral("Microphone"), {}, iconLabel(AppIcon::microphone, 16, secondary), this);
    row->addWidget(mic);
    hoverLater(mic, QPointF(13, 13));
    RoundIconButtonOptions glass;
    glass.glass = true;
    glass.size = 32;
    row->addWidget(new RoundIconButton(glass, QStringLiteral("Record"), {}, iconLabel(AppIcon::record, 18, [] {
                                         return QColor::fromRgbF(0.9f, 0.25f, 0.22f);
                                       }), this));
    auto* copy = new CopyAction(QStringLiteral("Copy transcript"), 26, 16, true, [] { return QStringLiteral("text"); }, this);
    row->addWidget(copy);
    auto* copied = new CopyAction(QStringLiteral("Copy notes"), 26, 16, true, [] { return QStringLiteral("notes"); }, this);
    row->addWidget(copied);
    QTimer::singleShot(0, copied, [copied] { copied->click(); });
    row->addWidget(new ShareAction(QStringLiteral("Share"), {}, this));
    DeleteAction::Options deleteOptions;
    deleteOptions.help = QStringLiteral("Delete this meeting and its recording");
    auto* del = new DeleteAction(deleteOptions, {}, this);
    row->addWidget(del);
    auto* confirming = new DeleteAction(deleteOptions, {}, this);
    row->addWidget(confirming);
    QTimer::singleShot(0, confirming, [confirming] { confirming->button()->click(); });
    auto* tipped = new RoundIconButton(RoundIconButtonOptions{26, std::nullopt, false, false, HoverRole::normal,
                                                              QStringLiteral("Play from 1:05"), std::nullopt},
                                       QStringLiteral("Play"), {}, iconLabel(AppIcon::play, 16, secondary), this);
    row->addWidget(tipped);
    hoverLater(tipped, QPointF(13, 13));
    row->addStretch(1);
    layout->addLayout(row);
  }

  void addToggles(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Segment toggle: selected, hovered, no selection"), this));
    auto* toggle = new SegmentToggle({QStringLiteral("Notes"), QStringLiteral("Transcript"), QStringLiteral("Ask")}, 1, this);
    layout->addWidget(toggle);
    QTimer::singleShot(0, toggle, [toggle] { hoverLater(toggle, toggle->segmentRect(2).center()); });
    layout->addWidget(new SegmentToggle({QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("System")}, -1, this));
  }

  void addPermissions(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Permission rows: open, granted, denied, waiting"), this));
    auto row = [](const QString& id, AppIcon icon, const QString& title, DictationPermission state) {
      PermissionRow r;
      r.id = id;
      r.icon = icon;
      r.title = title;
      r.why = QStringLiteral("Needed to hear the meeting.");
      r.deniedTitle = title + QStringLiteral(" is off");
      r.deniedWhy = QStringLiteral("Turn it on in your sound settings, then come back.");
      r.help = QStringLiteral("Waiting for you to allow it.");
      r.state = state;
      return r;
    };
    layout->addWidget(new PermissionRowList(
        {row(QStringLiteral("mic"), AppIcon::microphone, QStringLiteral("Microphone"), DictationPermission::open),
         row(QStringLiteral("audio"), AppIcon::speakerHigh, QStringLiteral("System audio"), DictationPermission::granted),
         row(QStringLiteral("screen"), AppIcon::webcam, QStringLiteral("Screen"), DictationPermission::denied),
         row(QStringLiteral("keys"), AppIcon::terminal, QStringLiteral("Accessibility"), DictationPermission::waiting)},
        ReceiptTickTone::primary, true, this));
  }

  void addSettings(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Settings sections, rows, fields and tiles"), this));
    auto* section = new SettingsSection(QStringLiteral("Recording"), this);
    section->addRow(new SettingsToggleRow(QStringLiteral("Keep audio"), QStringLiteral("Recordings stay for 30 days."),
                                          SettingCaption::Tone::info, true));
    auto* menuLabel = new SettingsMenuLabel(QStringLiteral("Follow the desktop"));
    section->addRow(new SettingsPickerRow(QStringLiteral("Appearance"), std::nullopt, menuLabel));
    SettingsControlRow::Options download;
    download.title = QStringLiteral("Speech model");
    download.description = QStringLiteral("The download stalled. Check your connection, then try again.");
    download.descriptionTone = SettingCaption::Tone::warning;
    download.progress = 0.42;
    section->addRow(new SettingsControlRow(download, new SettingsSecondaryButton(QStringLiteral("Retry"), true, false, {})));
    section->addRow(new SettingsListRow(AppIcon::phone, QStringLiteral("Phone"), QStringLiteral("Paired yesterday"),
                                        new SettingsRowStatus(QStringLiteral("Connected")),
                                        new SettingsSecondaryButton(QStringLiteral("Forget"), true, false, {})));
    section->addRow(new SettingsLocationRow(QStringLiteral("Notes folder"),
                                            QStringLiteral("/home/someone/Documents/Meeting notes/Tavlin vault"),
                                            QStringLiteral("Notes are Markdown files in this folder."),
                                            QStringLiteral("Choose…"), {}, new QMenu));
    auto* idle = new BrevioField(BrevioField::FocusSource::caller, 32.0);
    idle->lineEdit()->setPlaceholderText(QStringLiteral("Idle field"));
    auto* focused = new BrevioField(BrevioField::FocusSource::caller, 32.0);
    focused->lineEdit()->setText(QStringLiteral("Focused field"));
    focused->setFocused(true);
    section->addRow(new SettingsFieldRow(QStringLiteral("API key"), idle, new SettingsRowStatus(QStringLiteral("Checked")),
                                         QStringLiteral("Stored in your keyring.")));
    section->addRow(new SettingsFieldRow(QStringLiteral("Endpoint"), focused));
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 10, 0, 10);
    buttonRow->addWidget(new SettingsPrimaryButton(QStringLiteral("Save"), true, {}));
    buttonRow->addWidget(new SettingsSecondaryButton(QStringLiteral("Cancel"), true, false, {}));
    buttonRow->addWidget(new SettingsPrimaryButton(QStringLiteral("Disabled"), false, {}));
    buttonRow->addWidget(new SettingsEllipsisMenu(QStringLiteral("More options"), 32, new QMenu));
    buttonRow->addStretch(1);
    section->addRow(buttons);
    layout->addWidget(section);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    tiles->addWidget(new SettingsTile(QStringLiteral("At the top"), QStringLiteral("The panel hangs from the top edge of the screen."), true));
    tiles->addWidget(new SettingsTile(QStringLiteral("Floating"), QStringLiteral("The panel floats as a card you can move."), false));
    tiles->addWidget(new SettingsTile(QStringLiteral("Disabled"), QStringLiteral("Not available on this screen."), false, false));
    layout->addLayout(tiles);
  }

  void addShelf(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Icon shelf"), this));
    auto* shelf = new SnowLeopardShelf(allAppIconChoices(), AppIconChoice::coral, {}, this);
    layout->addWidget(shelf);
    QTimer::singleShot(0, shelf, [shelf] { hoverLater(shelf, QPointF(shelf->width() / 2.0, 120)); });
  }

  void addEffects(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Pill weave and confetti burst"), this));
    auto* row = new QHBoxLayout;
    row->addWidget(new WeaveView(this));
    auto* confettiHost = new QWidget(this);
    confettiHost->setFixedSize(360, 160);
    auto* burst = new ConfettiBurst(460, 0x3f1a7d29e4cULL, confettiHost);
    burst->setGeometry(confettiHost->rect());
    row->addWidget(confettiHost);
    row->addStretch(1);
    layout->addLayout(row);
  }
};


// The icon set and the shared hover, empty-state and banner views.
class IconsColumn : public QWidget {
 public:
  IconsColumn(const QString& appearance, QWidget* parent) : QWidget(parent) {
    Theme::setAppearanceName(this, appearance);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Theme::primaryLabel(this));
    palette.setColor(QPalette::Window, Theme::surface().resolve(this));
    setPalette(palette);
    addGlyphs(layout);
    addMotion(layout);
    addMarks(layout);
    addHover(layout);
    addEmptyStates(layout);
    addBanners(layout);
    layout->addStretch(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::surface().resolve(this));
  }

 private:
  static Icon::ColorSource primary() {
    return [](const QWidget* w) { return Theme::primaryLabel(w); };
  }

  QLabel* caption(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setFont(Theme::systemFont(9));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Theme::secondaryLabel(this));
    label->setPalette(p);
    label->setAlignment(Qt::AlignHCenter);
    return label;
  }

  void addGlyphs(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Glyphs at 24 points"), this));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    const QList<AppIcon> all = allAppIcons();
    for (qsizetype i = 0; i < all.size(); ++i) {
      const int row = int(i / 8) * 2;
      const int column = int(i % 8);
      grid->addWidget(new Icon(all.at(i), 24, primary(), IconWeight::bold, IconMotionVariant::standard, false, this),
                      row, column, Qt::AlignHCenter);
      grid->addWidget(caption(appIconName(all.at(i))), row + 1, column);
    }
    layout->addLayout(grid);
    auto* sizes = new QHBoxLayout;
    for (double size : {12.0, 16.0, 20.0, 32.0})
      sizes->addWidget(new Icon(AppIcon::gearFill, size, primary(), IconWeight::bold, IconMotionVariant::standard,
                                false, this));
    sizes->addWidget(new Icon(AppIcon::warningFill, 16, [](const QWidget*) { return Theme::systemOrange(); },
                              IconWeight::bold, IconMotionVariant::standard, false, this));
    sizes->addWidget(new Icon(AppIcon::record, 16, [](const QWidget*) { return Theme::systemRed(); },
                              IconWeight::bold, IconMotionVariant::standard, false, this));
    sizes->addStretch(1);
    layout->addLayout(sizes);
  }

  void addMotion(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Motion frozen at 0.12 s: check, trash, copy, gear, celebrate, export"),
                              this));
    auto* row = new QHBoxLayout;
    for (AppIcon icon : {AppIcon::check, AppIcon::trash, AppIcon::copy, AppIcon::gear, AppIcon::celebrate,
                         AppIcon::export_, AppIcon::pause, AppIcon::speakerHigh}) {
      auto* view = new Icon(icon, 28, primary(), IconWeight::bold, IconMotionVariant::standard, false, this);
      view->setMotionFreeze(0.12);
      row->addWidget(view);
    }
    row->addStretch(1);
    layout->addLayout(row);
  }

  void addMarks(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Crisp text, check box marks, receipt ticks"), this));
    auto* row = new QHBoxLayout;
    for (const QString& text : {QStringLiteral("10:00"), QStringLiteral("11:11"), QStringLiteral("Start recording")}) {
      auto* label = new CrispText(text, 13, QFont::DemiBold, true, this);
      label->setColor(Theme::primaryLabel(this));
      row->addWidget(label);
    }
    auto* hoveredOff = new CheckboxMark(false, 18, Theme::accentBlue().resolve(this), true, this);
    hoveredOff->setHovered(true);
    row->addWidget(new CheckboxMark(false, 18, Theme::accentBlue().resolve(this), true, this));
    row->addWidget(hoveredOff);
    row->addWidget(new CheckboxMark(true, 18, Theme::accentBlue().resolve(this), true, this));
    row->addWidget(new CheckboxMark(true, 18, Theme::primaryLabel(this), false, this));
    auto* ticks = new QWidget(this);
    ticks->setFixedSize(40, 18);
    row->addWidget(new Icon(AppIcon::checkCircleFill, 16, primary(), IconWeight::bold, IconMotionVariant::standard,
                            false, this));
    row->addStretch(1);
    layout->addLayout(row);
  }

  void addHover(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Sliding hover list (second row hovered), active surface"), this));
    auto* list = new SlidingHoverList(8, this);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    QWidget* hovered = nullptr;
    for (const QString& name : {QStringLiteral("Weekly planning"), QStringLiteral("Design review"),
                                QStringLiteral("Customer call")}) {
      auto* row = new QWidget(list);
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(10, 6, 10, 6);
      line->addWidget(new Icon(AppIcon::calendar, 14, [](const QWidget* w) { return Theme::secondaryLabel(w); },
                               IconWeight::bold, IconMotionVariant::standard, false, row));
      auto* label = new QLabel(name, row);
      label->setFont(Theme::system12());
      line->addWidget(label, 1);
      rows->addWidget(row);
      list->markRow(row, name);
      if (!hovered && name == QStringLiteral("Design review")) hovered = row;
    }
    list->setFixedWidth(360);
    layout->addWidget(list);
    hoverLater(hovered, QPointF(120, 12));

    auto* card = new QWidget(this);
    card->setFixedSize(360, 34);
    auto* surface = new HoverSurface(card, 10, true, true);
    card->installEventFilter(new PaintBehind(card, [surface, card](QPainter& painter) {
      surface->paint(painter, Theme::appearanceOf(card));
    }));
    auto* cardLine = new QHBoxLayout(card);
    cardLine->setContentsMargins(10, 0, 10, 0);
    auto* cardLabel = new QLabel(QStringLiteral("Selected surface with hairline"), card);
    cardLabel->setFont(Theme::system12());
    cardLine->addWidget(cardLabel);
    layout->addWidget(card);
  }

  void addEmptyStates(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Empty state"), this));
    EmptyState::Content content;
    content.mark = EmptyState::Mark::glyph(AppIcon::chatCircleText);
    content.headline = QStringLiteral("No notes yet");
    content.subline = QStringLiteral("Type a note below or drop a picture onto the panel while you record.");
    content.actionTitle = QStringLiteral("Start recording");
    content.action = [] {};
    content.secondaryTitle = QStringLiteral("Open library");
    content.secondaryAction = [] {};
    auto* state = new EmptyState(content, this);
    state->setFixedHeight(190);
    layout->addWidget(state);
  }

  void addBanners(QVBoxLayout* layout) {
    layout->addWidget(heading(QStringLiteral("Error banners"), this));
    auto* first = new ErrorBanner({QStringLiteral("Screen recording is not allowed."),
                                   QStringLiteral("Open Settings"), [] {}, [] {}},
                                  this);
    layout->addWidget(first);
    layout->addWidget(new ErrorBanner(
        {QStringLiteral("Only your microphone is being recorded: the other participants' audio could not be "
                        "captured. Check the output device in the sound settings and try again."),
         std::nullopt, {}, [] {}},
        this));
    hoverLater(first->actionButton(), QPointF(20, 8));
  }

  // Paints something behind a widget's children.
  class PaintBehind : public QObject {
   public:
    PaintBehind(QWidget* target, std::function<void(QPainter&)> paint) : QObject(target), m_paint(std::move(paint)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        QPainter painter(static_cast<QWidget*>(watched));
        m_paint(painter);
      }
      return false;
    }

   private:
    std::function<void(QPainter&)> m_paint;
  };
};

}  // namespace
}  // namespace brevio

int main(int argc, char** argv) {
  using namespace brevio;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tavlin-ui-gallery"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Shows every control of the widget kit in light and dark."));
  parser.addHelpOption();
  const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                      QStringLiteral("Save a picture of the gallery to <file> and exit."),
                                      QStringLiteral("file"));
  parser.addOption(screenshot);
  const QCommandLineOption page(QStringLiteral("page"),
                                QStringLiteral("The page to show: \"kit\" (the controls) or \"icons\" (glyphs, "
                                               "hover, empty state and banners)."),
                                QStringLiteral("name"), QStringLiteral("kit"));
  parser.addOption(page);
  parser.process(app);
  const bool iconsPage = parser.value(page) == QLatin1String("icons");
  if (!iconsPage && parser.value(page) != QLatin1String("kit")) {
    fprintf(stderr, "There is no gallery page called %s. Use \"kit\" or \"icons\".\n", qPrintable(parser.value(page)));
    return 2;
  }

  // A screenshot settles every animation on a virtual clock so it shows the
  // same picture on every run.
  std::unique_ptr<VirtualClock> clock;
  if (parser.isSet(screenshot)) {
    clock = std::make_unique<VirtualClock>();
    Clock::overrideShared(clock.get());
  }

  QTemporaryDir icons;
  if (icons.isValid()) provideSampleIcons(icons.path());

  QWidget window;
  window.setWindowTitle(QStringLiteral("Tavlin UI gallery"));
  auto* columns = new QHBoxLayout(&window);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
    if (iconsPage)
      columns->addWidget(new IconsColumn(appearance, &window));
    else
      columns->addWidget(new Column(appearance, &window));
  }
  InstantTipLayer::install(&window);
  window.resize(iconsPage ? 1000 : 1640, window.sizeHint().height());
  window.show();

  if (!parser.isSet(screenshot)) return QApplication::exec();

  QApplication::processEvents();
  clock->advance(std::chrono::milliseconds(10));
  deliverHovers();
  clock->advance(std::chrono::milliseconds(500));
  QApplication::processEvents();
  const QString file = parser.value(screenshot);
  const bool saved = window.grab().save(file);
  Clock::overrideShared(nullptr);
  if (!saved) {
    fprintf(stderr, "Couldn't save the screenshot to %s. Check that the folder exists and is writable.\n",
            qPrintable(file));
    return 1;
  }
  return 0;
}
