#pragma once

#include "brain/BrainCheck.h"
#include "brain/BrainKind.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace brevio {

class BrainKeyField;
class BrainProbeStatus;
class OllamaSetupView;
class SegmentToggle;

// Stores a saved choice as the provider in use: writes it as the last own
// kind, selects it, and when the selection changed records the change and
// tells the application.
void adoptBrainChoice(BrainKind kind);

// "How should Tavlin write your notes?": a card over the library that settles
// which model writes notes, fully local with Ollama or with the user's own
// key. It saves as the user goes; its buttons only close it.
class ChooseBrainSheet : public QWidget {
  Q_OBJECT

 public:
  enum class Path { local = 0, ownKey = 1 };
  static constexpr int kCardWidth = 468;

  ChooseBrainSheet(std::function<void()> onClose, QWidget* parent = nullptr);
  ~ChooseBrainSheet() override;

  Path path() const { return m_path; }
  BrainKind ownKind() const { return m_ownKind; }
  const BrainProbeState& probe() const { return m_probe; }
  QString ownField() const;
  QString localModel() const { return m_localModel; }
  QWidget* card() const { return m_card; }
  BrainKeyField* keyField() const { return m_keyField; }
  SegmentToggle* pathToggle() const { return m_pathToggle; }
  SegmentToggle* kindToggle() const { return m_kindToggle; }
  OllamaSetupView* ollamaSetup() const { return m_ollama; }
  // A stored key is still being read; its field waits, disabled.
  bool readingKeyring() const { return m_readingKey; }

  void setPath(Path path);
  void selectOwnKind(BrainKind kind);
  void saveAndCheckKey();
  void commitLocalModel(const QString& name);
  void dismissSheet();
  // The "Done" button: saves and checks a key typed but not saved yet.
  void finish();
  // The note under the key: the keyring's promise, or why there is none.
  QString keyNoteText() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Sizes the card to what its content needs at the sheet's width.
  void placeCard();
  void fitCardToLocalModel();
  void showLocalModel();
  void showKeyringState(const std::optional<KeychainReadFailure>& failure);
  QCoro::Task<void> learnKeyringState(BrainKind kind, int generation);
  QCoro::Task<void> readOwnKey(BrainKind kind, int generation);
  QCoro::Task<void> saveKey(BrainKind kind, QString key, int generation);
  QCoro::Task<void> runCheck(BrainKind kind, QString key, int generation);
  void setProbe(const BrainProbeState& probe);
  void refreshPath();

  std::function<void()> m_onClose;
  Path m_path;
  BrainKind m_ownKind;
  QString m_localModel;
  BrainProbeState m_probe;
  int m_probeGeneration = 0;
  bool m_readingKey = false;
  // The key this sheet saved for the provider shown: "Done" saves any other.
  QString m_savedKey;
  QString m_savingKey;
  bool m_closeWhenKeyWorks = false;
  std::optional<SecretStatus> m_keyringFailure;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

  QWidget* m_card = nullptr;
  SegmentToggle* m_pathToggle = nullptr;
  QWidget* m_ownKeyBox = nullptr;
  QWidget* m_localBox = nullptr;
  SegmentToggle* m_kindToggle = nullptr;
  BrainKeyField* m_keyField = nullptr;
  BrainProbeStatus* m_status = nullptr;
  OllamaSetupView* m_ollama = nullptr;
  QLabel* m_keyNote = nullptr;
};

}  // namespace brevio
