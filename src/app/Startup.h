#pragma once

#include <QString>

#include <functional>

namespace engine {
class Transaction;
}
namespace platform {
class Prompter;
}

namespace app {

// Start-up up to the main window: environment, settings file, the eight connection keys,
// the connection, the upgrade of an older card file (a newer one is refused) and the
// automatic backup before the run's first save. Shows its failures through the prompter and returns
// false; on success calls openMainWindow with the settings file's name and returns true.
bool startup(engine::Transaction& sqlca, platform::Prompter& prompter,
             const std::function<void(const QString& settingsFile)>& openMainWindow);

} // namespace app
