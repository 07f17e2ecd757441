#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace brevio {

class DevicesSettingsModel;
class SidebarPromoRow;

// The sidebar's pointer to the phone app: shown once the personal devices
// were read without a failure, while no device but this computer is in the
// space and the user has not hidden it. Hidden, it takes no clicks; the
// sidebar keeps its place. Loads when asked (the sidebar asks at start and
// whenever the settings open or close); a newer load supersedes an older.
class IPhoneSidebarRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr char kDismissedKey[] = "iPhoneRowDismissed";
  using ModelFactory = std::function<std::unique_ptr<DevicesSettingsModel>()>;

  // Without a factory: the personal space at the team service the settings
  // name; none (and so no row) while no service is set.
  explicit IPhoneSidebarRow(ModelFactory makeModel = {}, QWidget* parent = nullptr);
  ~IPhoneSidebarRow() override;

  bool isShown() const { return m_shown; }
  SidebarPromoRow* promo() const { return m_promo; }
  DevicesSettingsModel* model() const { return m_model.get(); }
  QSize sizeHint() const override;

  void reload();
  void hideForGood();

 Q_SIGNALS:
  void shownChanged(bool shown);

 private:
  void load(int generation);
  void refresh();
  static bool dismissed();

  ModelFactory m_makeModel;
  std::unique_ptr<DevicesSettingsModel> m_model;
  SidebarPromoRow* m_promo = nullptr;
  bool m_answered = false;
  bool m_shown = false;
  int m_generation = 0;
};

}  // namespace brevio
