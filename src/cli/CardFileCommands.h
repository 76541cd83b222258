#pragma once

#include "cli/Common.h"

namespace cli {

// export FILE.vcf|csv|xlsx [--vcard 2.1|3.0|4.0]: the cards of today's programs.
bool isCardFileExport(const QString& path);
int exportCardFileCommand(engine::Transaction& tx, const QString& path, const QString& vcard);

// Tells what an import cut or left out, one line each.
void printNotes(const QStringList& notes);

// qr CODE -o FILE.png|svg
int qrCommand(const Invocation& call);

} // namespace cli
