#pragma once

#include <QString>

namespace engine {
class Transaction;
}
namespace platform {
class Prompter;
class KeyState;
} // namespace platform

namespace context {

struct AppState;

// What every window is handed at construction: the one connection, the shared state and
// the services that tests replace.
struct AppContext {
    engine::Transaction& sqlca;
    AppState& state;
    platform::Prompter& prompter;
    platform::KeyState& keys;
    QString settingsFile; // the settings file start-up read, also read by the help window
};

} // namespace context
