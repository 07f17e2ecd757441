// Every settings pane with 500-character texts in its rows: a dictation that
// long, an app that long, and then every text of every row filled to that
// length. No control may leave the sheet, and a line cut short carries its
// whole text as its tip.
#include "settings/SettingsFixture.h"

#include "dictation/DictationHistory.h"
#include "dictation/settings/DictationSettings.h"
#include "library/window/LibraryModalLayer.h"
#include "library/window/LibraryState.h"
#include "library/window/SettingsModal.h"
#include "settings/DictationSettingsForm.h"
#include "settings/SettingsNav.h"
#include "settings/SettingsTabInfo.h"
#include "settings/SettingsView.h"
#include "settings/devices/DevicesSettingsForm.h"
#include "settings/team/TeamSettingsForm.h"
#include "support/FakeTeamService.h"
#include "support/TestSupport.h"
#include "ui/FittingLabel.h"
#include "ui/SettingsControlRows.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolTip>

namespace brevio {
namespace {

using test::SettingsTest;

const QUrl kBase(QStringLiteral("https://team.example"));

// 500 characters: words, or one run with no place to break it.
QString longText(bool words) {
  const QString piece = words ? QStringLiteral("launch moves ") : QStringLiteral("launchmoves_");
  QString text;
  while (text.size() < 500) text += piece;
  text.truncate(500);
  return text;
}

class NoAdvertiser final : public ServiceAdvertiser {
 public:
  void publish(const ServiceAdvertisement&, AdvertisementEvents) override {}
  void withdraw() override {}
};

class LongRowText : public test::SettingsWindowTest {
 protected:
  LongRowText() {
    SettingsHooks& hooks = settingsHooks();
    hooks.makeDictationForm = [](QWidget* parent) -> QWidget* { return new DictationSettingsForm(parent); };
    hooks.makeTeamForm = [](QWidget* parent) -> QWidget* { return new TeamSettingsForm(nullptr, parent); };
    auto service = std::make_shared<test::FakeTeamService>();
    auto store = std::make_shared<TeamStore>(std::make_shared<TeamSyncAPI>(kBase, service),
                                             TeamPaths{test::makeTempFolder(QStringLiteral("personal")), true, {}});
    hooks.makeDevicesForm = [store](QWidget* parent) -> QWidget* {
      DevicesSettingsModel::Services services;
      services.advertiser = [] { return std::make_unique<NoAdvertiser>(); };
      return new DevicesSettingsForm(
          std::make_unique<DevicesSettingsModel>(std::make_shared<PersonalSpace>(store), kBase, services), parent);
    };
  }

  static void settle() {
    for (int pass = 0; pass < 4; ++pass) {
      QCoreApplication::processEvents();
      // The pane of the tab before goes by deleteLater.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  // What the pane shows its sections in (its scroll area's content, or the
  // pane itself when it has none) and the sheet they must keep inside.
  struct Sheet {
    QWidget* content = nullptr;
    QWidget* viewport = nullptr;
  };
  static Sheet paneSheet(QWidget* modal) {
    for (SettingsView* view : modal->findChildren<SettingsView*>()) {
      if (!view->pane() || !view->isVisibleTo(modal)) continue;
      auto* scroll = qobject_cast<QScrollArea*>(view->pane());
      if (!scroll) scroll = view->pane()->findChild<QScrollArea*>();
      if (scroll && scroll->widget()) return {scroll->widget(), scroll->viewport()};
      return {view->pane(), view->pane()};
    }
    return {};
  }

  // Every text a row of the pane shows becomes `text`.
  static void fillRows(QWidget* pane, const QString& text) {
    QList<QWidget*> rows;
    for (auto* row : pane->findChildren<SettingsControlRow*>()) rows << row;
    for (auto* row : pane->findChildren<SettingsListRow*>()) rows << row;
    for (QWidget* row : rows) {
      for (QLabel* label : row->findChildren<QLabel*>())
        if (!label->text().isEmpty()) label->setText(text);
      for (SettingsMenuLabel* menu : row->findChildren<SettingsMenuLabel*>()) menu->setValue(text);
    }
  }

  // The wrapped texts of the pane given less height than their lines need.
  static QStringList clippedTexts(QWidget* content) {
    QStringList clipped;
    for (FittingLabel* label : content->findChildren<FittingLabel*>()) {
      if (label->fit() != FittingLabel::Fit::wrap || !label->isVisibleTo(content) || label->text().isEmpty()) continue;
      if (label->height() + 1 < label->heightForWidth(label->width()))
        clipped << QStringLiteral("%1 at %2 of %3")
                       .arg(label->text().left(20))
                       .arg(label->height())
                       .arg(label->heightForWidth(label->width()));
    }
    return clipped;
  }

  // The controls of the pane that do not lie wholly inside the sheet's
  // visible width, by name.
  static QStringList controlsOffTheSheet(const Sheet& sheet) {
    QStringList off;
    QWidget* viewport = sheet.viewport;
    QList<QWidget*> controls;
    for (auto* control : sheet.content->findChildren<QAbstractButton*>()) controls << control;
    for (auto* control : sheet.content->findChildren<QLineEdit*>()) controls << control;
    for (auto* control : sheet.content->findChildren<QPlainTextEdit*>()) controls << control;
    for (auto* control : sheet.content->findChildren<QAbstractSlider*>()) controls << control;
    for (QWidget* control : controls) {
      if (!control->isVisibleTo(viewport) || control->width() == 0) continue;
      const QRect placed(control->mapTo(viewport, QPoint(0, 0)), control->size());
      if (placed.left() < 0 || placed.right() >= viewport->width())
        off << QStringLiteral("%1 %2 at %3..%4 of %5")
                   .arg(QString::fromLatin1(control->metaObject()->className()),
                        control->objectName().isEmpty() ? control->accessibleName() : control->objectName())
                   .arg(placed.left())
                   .arg(placed.right())
                   .arg(viewport->width());
    }
    return off;
  }

};

TEST_F(LongRowText, NoTextOfAnyLengthInARowWidensItsPane) {
  DictationHistory::shared().add(longText(true));
  DictationHistory::shared().add(longText(false));
  defaults().set(QLatin1String(kDictationBlockedAppsKey), QStringList{longText(false)});
  forEveryPane([](SettingsTab tab, const QString& appearance, QWidget* modal) {
    settle();
    const QString name = settingsTabTitle(tab);
    // A pane may build its screen once its first events are done.
    Sheet sheet;
    ASSERT_TRUE(waitFor([&] {
      sheet = paneSheet(modal);
      return sheet.content != nullptr;
    })) << name.toStdString();
    // As the pane comes: the long dictations and the long app.
    EXPECT_EQ(controlsOffTheSheet(sheet).join(u'\n').toStdString(), "") << name.toStdString() << " as built";
    for (bool words : {true, false}) {
      fillRows(sheet.content, longText(words));
      // The rows grow as the layouts below them are redone, one event each.
      EXPECT_TRUE(waitFor([&] { return clippedTexts(sheet.content).isEmpty(); }))
          << name.toStdString() << ": " << clippedTexts(sheet.content).join(u'\n').toStdString();
      EXPECT_EQ(controlsOffTheSheet(sheet).join(u'\n').toStdString(), "")
          << name.toStdString() << (words ? " with long sentences" : " with long words");
      EXPECT_LE(sheet.content->width(), sheet.viewport->width()) << name.toStdString();
      if (appearance == QLatin1String("light") || tab == SettingsTab::Dictation)
        test::saveScreenshot(modal, QStringLiteral("settings-long-") +
                                        (words ? QStringLiteral("sentences-") : QStringLiteral("words-")) +
                                        name.toLower().replace(u' ', u'-') + u'-' + appearance);
    }
  });
  // Every tab was offered: the panes of other folders too.
  for (SettingsTab tab : kAllSettingsTabs) EXPECT_TRUE(settingsTabOffered(tab)) << settingsTabTitle(tab).toStdString();
}

// A recent dictation's line is cut with "…" and shows the whole take as its
// tip; a line that fits has no tip.
TEST_F(LongRowText, ARecentDictationCutShortShowsItsWholeTextAsItsTip) {
  const QString take = QStringLiteral("The launch moves to March 3rd and the press release goes out on Monday.");
  DictationHistory::shared().add(QStringLiteral("Short one."));
  DictationHistory::shared().add(take);
  DictationSettingsForm form;
  form.resize(560, 900);
  form.show();
  settle();
  QList<SettingsListRow*> rows;
  for (SettingsListRow* row : form.findChildren<SettingsListRow*>())
    if (row->parentWidget() && row->parentWidget()->objectName() == QLatin1String("recentDictation")) rows << row;
  ASSERT_EQ(rows.size(), 2);
  // The short line first: a tip shown before would still be fading out.
  std::sort(rows.begin(), rows.end(), [](SettingsListRow* a, SettingsListRow* b) {
    return a->titleLabel()->text().size() < b->titleLabel()->text().size();
  });
  for (SettingsListRow* row : rows) {
    auto* title = row->titleLabel();
    const bool cut = title->text() == take;
    ASSERT_TRUE(cut || title->text() == QStringLiteral("Short one."));
    EXPECT_EQ(title->isCut(), cut) << title->text().toStdString() << " at " << title->width();
    if (cut) {
      EXPECT_TRUE(title->shownText().endsWith(QChar(0x2026))) << title->shownText().toStdString();
      EXPECT_LT(title->width(), title->sizeHint().width());
    }
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), title->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(title, &help);
    // A tip already going away may still be on screen: only its text tells.
    const bool tipShowsIt = QToolTip::isVisible() && QToolTip::text() == title->text();
    EXPECT_EQ(tipShowsIt, cut) << title->text().toStdString();
  }
  test::saveScreenshot(&form, QStringLiteral("dictation-settings-long-take"));
}

}  // namespace
}  // namespace brevio
