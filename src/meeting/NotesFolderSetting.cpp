#include "meeting/NotesFolderSetting.h"

#include "platform/core/UserDefaults.h"

namespace brevio {

void onNotesFolderChanged(QObject* context, std::function<void()> then) {
  QObject::connect(&UserDefaults::standard(), &UserDefaults::changed, context,
                   [then = std::move(then)](const QString& key) {
                     if (key == QLatin1String("vaultPath")) then();
                   });
}

}  // namespace brevio
