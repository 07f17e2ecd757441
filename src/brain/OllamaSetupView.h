#pragma once

#include "brain/OllamaService.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QLabel;
class QLineEdit;
class QProgressBar;

namespace brevio {

class BrevioField;
class SettingCaption;
class SettingsMenuLabel;
class SettingsPrimaryButton;
class SettingsSecondaryButton;

// "Ollama is running. N models installed."
QString ollamaStatusText(qsizetype modelCount);

// Leads to a working local model on an Ollama server: finds the server, shows
// its models, offers a missing model's download with progress and hands the
// chosen name to `onCommit`. It stores nothing itself. Installing Ollama is
// left to the user: the view shows where to get it, never runs an installer.
class OllamaSetupView : public QWidget {
  Q_OBJECT

 public:
  struct PullRunning {
    std::optional<OllamaService::PullProgress> progress;
    bool operator==(const PullRunning&) const = default;
  };
  struct PullFailed {
    QString message;
    bool operator==(const PullFailed&) const = default;
  };
  struct PullIdle {
    bool operator==(const PullIdle&) const = default;
  };
  using PullState = std::variant<PullRunning, PullFailed, PullIdle>;

  OllamaSetupView(QString model, std::function<void(const QString&)> onCommit, QWidget* parent = nullptr);
  ~OllamaSetupView() override;

  QString model() const { return m_model; }
  const std::optional<OllamaService::Detection>& detection() const { return m_detection; }
  const PullState& pull() const { return m_pull; }
  bool typing() const { return m_typing; }
  std::optional<QString> missingModel() const;
  QString menuLabel() const;

  QLabel* statusLabel() const { return m_status; }
  SettingsSecondaryButton* getOllamaButton() const { return m_getOllama; }
  SettingsSecondaryButton* checkAgainButton() const { return m_checkAgain; }
  QLineEdit* modelEdit() const;
  SettingsMenuLabel* modelMenu() const { return m_menu; }
  QLabel* offerLabel() const { return m_offer; }
  SettingsPrimaryButton* downloadButton() const { return m_download; }
  QLabel* progressLabel() const { return m_progressLabel; }
  SettingCaption* failureCaption() const { return m_failure; }

  void startDetection();
  void applyDetection(const OllamaService::Detection& detection);
  void startPull(const QString& name);
  void cancelPull();
  void setTyping(bool typing);
  void chooseModel(const QString& name);

 Q_SIGNALS:
  void modelChanged(const QString& model);
  // What the view shows changed (a detection's answer, a download's
  // progress): its height may have.
  void contentChanged();

 private:
  QCoro::Task<void> runDetection(int generation);
  QCoro::Task<void> runPull(QString name, int generation);
  void setModel(const QString& model);
  void refresh();

  QString m_model;
  std::function<void(const QString&)> m_onCommit;
  std::optional<OllamaService::Detection> m_detection;
  bool m_typing = false;
  PullState m_pull = PullIdle{};
  int m_detectGeneration = 0;
  int m_pullGeneration = 0;
  std::shared_ptr<OllamaService::PullStream> m_stream;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

  QLabel* m_status = nullptr;
  QProgressBar* m_lookingSpinner = nullptr;
  SettingsSecondaryButton* m_getOllama = nullptr;
  SettingsSecondaryButton* m_checkAgain = nullptr;
  QLabel* m_installHint = nullptr;
  QWidget* m_modelRow = nullptr;
  BrevioField* m_edit = nullptr;
  SettingsSecondaryButton* m_useInstalled = nullptr;
  QLabel* m_menuTitle = nullptr;
  SettingsMenuLabel* m_menu = nullptr;
  QWidget* m_offerRow = nullptr;
  QLabel* m_offer = nullptr;
  SettingsPrimaryButton* m_download = nullptr;
  QWidget* m_progressRow = nullptr;
  QProgressBar* m_progressBar = nullptr;
  QLabel* m_progressLabel = nullptr;
  SettingCaption* m_failure = nullptr;
};

}  // namespace brevio
