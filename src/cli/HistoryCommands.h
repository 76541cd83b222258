#pragma once

#include "cli/Common.h"

namespace cli {

// history CODE, deleted, restore CODE [--version N], undo-import, purge --older-than DAYS
int historyCommand(const Invocation& call);
int deletedCommand(const Invocation& call);
int restoreCommand(const Invocation& call);
int undoImportCommand(const Invocation& call);
int purgeCommand(const Invocation& call);

// backup [FILE], backups, restore-backup FILE
int backupCommand(const Invocation& call);
int backupsCommand(const Invocation& call);
int restoreBackupCommand(const Invocation& call);

} // namespace cli
