#pragma once

#include "exchange/Exchange.h"

namespace engine {
class DataStore;
class Transaction;
} // namespace engine
namespace platform {
class Prompter;
}

namespace exchange {

// A file dropped on the program: its cards are appended to the import grid as the import
// button would append them (pending until 存盘), with the import's messages. vCard, CSV and
// xlsx files come in with new numbers and initials where they have none. Returns the rows
// appended.
int importDroppedFile(platform::Prompter& prompter, engine::DataStore& store,
                      engine::Transaction& transaction, const QString& path, const Work& work = {});

} // namespace exchange
