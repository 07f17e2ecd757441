#pragma once

#include "library/window/SettingsTab.h"
#include "vault/MeetingNote.h"

#include <QList>

#include <optional>

class QWidget;

namespace brevio {

class BrevioModel;
class LibraryState;

// What the detail pane needs of the library view it sits in. The view
// implements it, so the pane never reaches up into the view itself.
class LibraryDetailHost {
 public:
  virtual ~LibraryDetailHost() = default;

  virtual LibraryState& state() = 0;
  virtual BrevioModel* appModel() const = 0;
  // The note the pane shows: the selected note, else the selected welcome note.
  virtual std::optional<MeetingNote> shownNote() const = 0;
  virtual bool dropPageShown() const = 0;
  virtual void setPendingBatch(const QList<MeetingNote>& notes) = 0;
  virtual int batchTagFocus() const = 0;
  virtual int detailTab() const = 0;
  virtual void setDetailTab(int tab) = 0;
  // Opens the settings on `tab`.
  virtual void requestSettings(SettingsTab tab) = 0;
  // The host's own widget: the frame the pane's positions are measured in,
  // and what tells a late callback whether the host is still there.
  virtual QWidget* hostWidget() = 0;
};

}  // namespace brevio
