#pragma once

#include "panel/BrevioModel.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace brevio {

class CopyAction;
class EmptyState;

// The view state the chat tab shares with the tabs view, so it outlives a
// switch to another tab.
struct CopilotViewState {
  bool followsBottom = true;
  std::optional<QUuid> hoveredAnswer;
};

// Whether the answer is still being written: the copilot is answering and it
// is the last message.
bool isStreamingAnswer(const BrevioModel& model, const ChatMessage& message);

// The chat tab of a running recording: questions as bubbles on the right,
// answers as Markdown across the list with a copy button under the pointer,
// following the end while the user stays near it.
class CopilotTab : public QWidget {
  Q_OBJECT

 public:
  CopilotTab(BrevioModel& model, bool liquidGlass, double headerHeight, CopilotViewState& state,
             QWidget* parent = nullptr);
  ~CopilotTab() override;

  EmptyState* emptyState() const { return m_empty; }
  QScrollArea* list() const { return m_list; }
  // The row of a message, absent when it is not on screen.
  QWidget* rowOf(const QUuid& id) const;
  // The copy button of an answer's row; absent for questions and answers
  // that offer none now.
  CopyAction* copyButtonOf(const QUuid& id) const;
  // The pointer over a row, as hover tracking reports it.
  void hoverRow(const QUuid& id, bool inside);

 private:
  struct Row;
  void refresh();
  void rebuild();
  void updateRows();
  void showAnswer(Row& row, const QString& text);
  void nearEndChanged();
  void scrollToEnd();
  qsizetype totalCharacters() const;

  BrevioModel& m_model;
  bool m_liquidGlass;
  double m_headerHeight;
  CopilotViewState& m_state;
  EmptyState* m_empty;
  QScrollArea* m_list;
  QWidget* m_content;
  QVBoxLayout* m_rowsLayout;
  QWidget* m_end;
  QList<Row*> m_rows;
  QList<QUuid> m_ids;
  qsizetype m_characters = 0;
  bool m_nearEnd = true;
};

}  // namespace brevio
