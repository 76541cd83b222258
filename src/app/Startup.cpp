#include "app/Startup.h"

#include "context/Settings.h"
#include "data/Backups.h"
#include "data/SchemaVersion.h"
#include "engine/Transaction.h"
#include "platform/environment.h"
#include "platform/prompter.h"

#include <QFileInfo>

namespace app {

bool startup(engine::Transaction& sqlca, platform::Prompter& prompter,
             const std::function<void(const QString& settingsFile)>& openMainWindow) {
    using platform::Icon;
    const std::optional<platform::Environment> env = platform::environment();
    if (!env) {
        prompter.message(QStringLiteral("Application: Open"),
                         QStringLiteral("Unable to get environment information.\nHalting ..."),
                         Icon::Information);
        return false;
    }
    const QString file = context::settingsFileName(env->os);
    if (file.isEmpty()) {
        prompter.message(QStringLiteral("Application: Open"),
                         QStringLiteral("Unrecognized operating system.\nHalting ..."),
                         Icon::Information);
        return false;
    }
    sqlca.parameters = context::readConnectionParameters(file);
    sqlca.connect();
    if (sqlca.sqlCode() != 0) {
        QString text = sqlca.sqlErrText();
        // Empty parameters most often mean the settings file was not where it was looked for.
        if (const QFileInfo settings(file); !settings.exists())
            text += QStringLiteral("\n找不到设置文件 \"%1\"。").arg(settings.absoluteFilePath());
        // A line of the settings that could not be read is the likelier cause than the key
        // the connection names.
        if (const QString note = context::unreadableLinesNote(file); !note.isEmpty())
            text += u'\n' + note;
        prompter.message(QStringLiteral("不能连接数据库"), text, Icon::Information);
        return false;
    }
    // A backup of a SQLite card file before the first save of this run (the upgrade below
    // included); a failed backup is told, and the save goes on.
    sqlca.setBeforeFirstWrite([&sqlca, &prompter] {
        QString why;
        if (!data::automaticBackup(sqlca, &why))
            prompter.message(QStringLiteral("自动备份"), u"自动备份失败：" + why,
                             Icon::Exclamation);
    });
    QString message;
    const data::UpgradeResult upgrade = data::upgradeCardFile(sqlca, &message);
    if (upgrade == data::UpgradeResult::TooNew || upgrade == data::UpgradeResult::Failed) {
        prompter.message(QStringLiteral("不能打开名片库"), message, Icon::Stop);
        sqlca.disconnect();
        return false;
    }
    // Opened for reading; every save is then refused with the same reason.
    if (upgrade == data::UpgradeResult::ReadOnly)
        prompter.message(QStringLiteral("提示"), message, Icon::Information);
    openMainWindow(file);
    return true;
}

} // namespace app
