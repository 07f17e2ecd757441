#pragma once

#include "agent/VaultSecretScan.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include <QMessageBox>
class QVBoxLayout;

namespace brevio {

// "unreadable or not text" and the like.
QString skippedReasonText(SecretScanner::SkippedFile::Reason reason);
// "file:line  ·  masked".
QString findingLocationLine(const SecretScanner::SecretFinding& finding);

// The review of a notes-folder scan: a scanning view, then every finding
// with "Show in Files" and "Accept finding", the files not scanned, and
// "Cancel" or "Enable anyway" (after a confirmation).
class SecretScanSheet : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize kSize{460, 380};

  struct Actions {
    std::function<void()> cancel;
    std::function<void(const SecretScanner::SecretFinding&)> accept;
    std::function<void(const SecretScanner::SecretFinding&)> reveal;
    std::function<void()> enable;
  };

  explicit SecretScanSheet(Actions actions, QWidget* parent = nullptr);

  // None: the scanning view.
  void showFindings(const std::optional<std::pair<QList<SecretScanner::SecretFinding>,
                                                  QList<SecretScanner::SkippedFile>>>& findings);
  bool showsScanning() const { return m_scanning; }
  // The texts shown now, top to bottom (for tests and screenshots).
  QStringList shownTexts() const;
  QMessageBox* confirmation() const { return m_confirm; }
  void askToEnable();

 private:
  void clear();

  Actions m_actions;
  QVBoxLayout* m_column;
  bool m_scanning = true;
  QPointer<QMessageBox> m_confirm;
};

}  // namespace brevio
