#pragma once

#include "ui/FittingLabel.h"

#include <QLabel>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace brevio {

// The small explanatory or warning text under a setting. Always plain text,
// wrapped to the width it is given.
class SettingCaption : public FittingLabel {
  Q_OBJECT

 public:
  enum class Tone { info, warning };

  explicit SettingCaption(const QString& text, Tone tone = Tone::info, bool centred = false, QWidget* parent = nullptr);

  Tone tone() const { return m_tone; }
  void setTone(Tone tone);
  bool isCentred() const { return m_centred; }
  void setCentred(bool centred);
  QColor textColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Tone m_tone;
  bool m_centred;
};

// A 0.5-pt ink12 separator as wide as its container.
class SettingsHairline : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsHairline(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {0, 1}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The rounded (radius 8), faintly filled card with a hairline edge.
class SettingsCard : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsCard(QWidget* content = nullptr, QWidget* parent = nullptr);
  void setContent(QWidget* content);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* m_layout;
};

// The rows of a card, inset 12 pt from its sides, with a hairline between
// neighbours (none above the first or below the last).
class SettingsRows : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsRows(QWidget* parent = nullptr);
  void addRow(QWidget* row);
  int rowCount() const { return m_rowCount; }
  int hairlineCount() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    QWidget* row;
    QWidget* line;  // the hairline above the row; none above the first
  };
  void showHairlinesBetweenShownRows();

  QVBoxLayout* m_layout;
  QList<Entry> m_entries;
  int m_rowCount = 0;
};

// An optionally titled group whose rows sit in one card.
class SettingsSection : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsSection(std::optional<QString> title = std::nullopt, QWidget* parent = nullptr);
  void addRow(QWidget* row);
  SettingsRows* rows() const { return m_rows; }
  SettingsCard* card() const { return m_card; }
  QLabel* titleLabel() const { return m_title; }

 private:
  QLabel* m_title = nullptr;
  SettingsCard* m_card;
  SettingsRows* m_rows;
};

// Sections stacked 24 pt apart.
class SettingsSectionStack : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsSectionStack(QWidget* parent = nullptr);
  void addSection(QWidget* section);
  void addStretch();

 private:
  QVBoxLayout* m_layout;
};

}  // namespace brevio
