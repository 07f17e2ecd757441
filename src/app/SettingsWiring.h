#pragma once

namespace brevio {

class BrevioModel;
class BrevioUpdater;

// Hands the library the settings views and the language-model set-up sheet.
void wireSettingsViews();
// Connects the settings to what they change in the running application: the
// updater, crash-report consent, the import, the retention sweep, the icon
// and the appearance of open windows.
void wireSettingsServices(BrevioModel& model, BrevioUpdater& updater);

}  // namespace brevio
