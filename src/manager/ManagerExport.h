#pragma once

#include "engine/Record.h"

#include <QList>
#include <QString>

namespace engine {
class Transaction;
}
namespace platform {
class Prompter;
}

namespace manager {

// Asks for a file and writes the cards into it, in the type its name ends in: the exchange
// window's .dbf, .txt and .xls, or .vcf, .csv and .xlsx as the companion tool writes them.
// what names the cards for people ("所选的 3 张名片"). The cards' further data goes with them
// into .vcf, .csv and .xlsx, read from furtherData's card file. Tells how it went; returns the
// cards written, 0 when nothing was.
int exportCards(platform::Prompter& prompter, const QList<engine::Record>& cards,
                const QString& what, engine::Transaction* furtherData = nullptr);

} // namespace manager
