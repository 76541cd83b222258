#pragma once

#include <QString>

namespace engine {
class Transaction;
}

namespace cli {

struct InstallResult {
    bool ok = false;
    QString message;
};

// Installs the schema and the reference data (industries, pinyin, phrase and surname tables) into
// the connected database, and with samples a handful of fictional cards, in one transaction.
// Refuses to touch a database that already holds any of the card file's tables.
InstallResult installCardFile(engine::Transaction& tx, bool samples);

// Brings a card file made by an older version up to date in one transaction: adds the
// tables it lacks (the phrase and surname readings for initials) and leaves the cards alone.
// upgradedOnConnect: the connection has just brought the file's schema up to date, so that
// "nothing to do" would not be true.
InstallResult upgradeCardFile(engine::Transaction& tx, bool upgradedOnConnect = false);

} // namespace cli
