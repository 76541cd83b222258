/*
 * Runs the commands that look into the past of the card file: versions of a card, deleted cards,
 * restoring, undoing an import, purging, and backups. Each checks its arguments first, treats what
 * is left over as a usage mistake, connects and only then lets the data layer do the work. The
 * history commands also need requireHistory() to pass; backup and backups ask instead whether the
 * card file is SQLite or on a server. Answers go to out() and reasons for a refusal to err(), with
 * the exit code to match.
 */
#include "cli/HistoryCommands.h"

#include "cli/TerminalText.h"
#include "data/Backups.h"
#include "data/CardColumns.h"
#include "data/History.h"
#include "engine/SqliteBackup.h"
#include "engine/Transaction.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace cli {
namespace {

// Takes out repeats as well, so --json given twice is not left over as a stray argument.
bool takeFlag(QStringList& args, const QString& flag) {
    return args.removeAll(flag) > 0;
}

// The value after an option, removed from args with it; false when the option has none.
bool takeOption(QStringList& args, const QString& option, QString* value) {
    const qsizetype at = args.indexOf(option);
    // Not given is no mistake: value stays as it was, empty in the callers. Of restore 12
    // --version 3 only 12 stays in args; a second --version would stay too and fail the count of
    // arguments.
    if (at < 0)
        return true;
    if (at + 1 >= args.size())
        return false;
    *value = args[at + 1];
    args.remove(at, 2);
    return true;
}

QString cell(const engine::Record& card, const char16_t* column) {
    return card.value(data::cardColumnIndex(column)).value_or(QString());
}

// Fields without a value are passed over, so no gaps show; the card's number is not among them,
// and the callers print it.
QString cardLine(const engine::Record& card) {
    QStringList parts;
    for (const char16_t* column : {u"dwmc", u"name", u"zhic", u"bgdh", u"yddh"}) {
        const QString value = cell(card, column);
        if (!value.isEmpty())
            parts.append(printable(value));
    }
    return parts.isEmpty() ? QStringLiteral("（空白名片）") : parts.join(u"  ");
}

// A null cell is written as JSON null and an empty one as an empty string, so the two stay apart;
// a record shorter than the column list ends early.
QJsonObject cardJson(const engine::Record& card) {
    QJsonObject out;
    const QList<data::CardColumn>& columns = data::cardColumns();
    for (int c = 0; c < columns.size() && c < card.size(); ++c)
        out.insert(QString::fromUtf16(columns[c].name),
                   card[c] ? QJsonValue(*card[c]) : QJsonValue(QJsonValue::Null));
    return out;
}

// number counts from 1; 0 leaves the version out, as for deleted cards, which are listed without
// one.
QJsonObject versionJson(const data::CardVersion& v, int number) {
    QJsonObject out{{QStringLiteral("changedAt"), v.changedAt},
                    {QStringLiteral("kind"), v.kind},
                    {QStringLiteral("card"), cardJson(v.card)}};
    if (number > 0)
        out.insert(QStringLiteral("version"), number);
    if (!v.changedBy.isEmpty())
        out.insert(QStringLiteral("changedBy"), v.changedBy);
    return out;
}

void printJson(const QJsonValue& value) {
    const QJsonDocument doc =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    out() << QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
}

QString who(const data::CardVersion& v) {
    return v.changedBy.isEmpty() ? QString() : u"  " + printable(v.changedBy);
}

int finish(const data::HistoryResult& result) {
    (result.ok ? out() : err()) << result.message << "\n";
    return result.ok ? Done : Refused;
}

bool onSqlite(engine::Transaction& tx) {
    return tx.driverName() == u"QSQLITE";
}

// Called after connectTo(), as it asks the open database; the callers join the two with ||, so a
// failed connection does not get here.
bool requireHistory(engine::Transaction& tx) {
    if (data::keepsHistory(tx))
        return true;
    err() << "这个数据库里没有名片库的历史记录（先用 init 建立名片库）。\n";
    return false;
}

} // namespace

int historyCommand(const Invocation& call) {
    QStringList args = call.args;
    const bool json = takeFlag(args, QStringLiteral("--json"));
    if (args.size() != 1)
        return Usage;
    const QString code = args[0];
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false) || !requireHistory(tx))
        return Refused;
    bool ok = false;
    QString why;
    const QList<data::CardVersion> versions = data::cardVersions(tx, code, &ok, &why);
    if (!ok) {
        err() << "读历史记录出错：" << why << "\n";
        return Refused;
    }
    if (versions.isEmpty()) {
        // A card that is there but never changed has no versions; a number no card ever had
        // is a mistake worth an exit status.
        const bool exists = data::cardExists(tx, code, &ok, &why);
        // A query that failed says nothing about the card, so ok is looked at before exists.
        if (!ok) {
            err() << "读名片出错：" << why << "\n";
            return Refused;
        }
        if (!exists) {
            err() << "没有编号为 " << printable(code) << " 的名片，历史记录里也没有。\n";
            return Refused;
        }
    }
    if (json) {
        QJsonArray list;
        // Version numbers are places in the list from 1, oldest first; JSON keeps that order and
        // the text below runs backwards, with the same numbers.
        for (int i = 0; i < versions.size(); ++i)
            list.append(versionJson(versions[i], i + 1));
        printJson(list);
        return Done;
    }
    if (versions.isEmpty()) {
        out() << "编号 " << code << " 没有保存过的版本。\n";
        return Done;
    }
    out() << "编号 " << code << " 的名片，新的在前（第 N 版是它在那次改动以前的样子）：\n";
    for (qsizetype i = versions.size() - 1; i >= 0; --i) {
        const data::CardVersion& v = versions[i];
        out() << "  第 " << (i + 1) << " 版  " << v.changedAt << "  "
              << data::changeKindText(v.kind) << who(v) << "  " << cardLine(v.card) << "\n";
    }
    return Done;
}

int deletedCommand(const Invocation& call) {
    QStringList args = call.args;
    const bool json = takeFlag(args, QStringLiteral("--json"));
    if (!args.isEmpty())
        return Usage;
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false) || !requireHistory(tx))
        return Refused;
    bool ok = false;
    QString why;
    const QList<data::CardVersion> cards = data::deletedCards(tx, &ok, &why);
    if (!ok) {
        err() << "读历史记录出错：" << why << "\n";
        return Refused;
    }
    if (json) {
        QJsonArray list;
        for (const data::CardVersion& v : cards)
            list.append(versionJson(v, 0));
        printJson(list);
        return Done;
    }
    if (cards.isEmpty()) {
        out() << "回收站是空的：没有删除的名片。\n";
        return Done;
    }
    out() << "删除的名片，新的在前（用 restore 编号 恢复）：\n";
    for (const data::CardVersion& v : cards)
        out() << "  " << printable(cell(v.card, u"code")) << "  " << v.changedAt << "  "
              << data::changeKindText(v.kind) << who(v) << "  " << cardLine(v.card) << "\n";
    return Done;
}

int restoreCommand(const Invocation& call) {
    QStringList args = call.args;
    QString versionText;
    if (!takeOption(args, QStringLiteral("--version"), &versionText) || args.size() != 1)
        return Usage;
    // 0 stands for no --version given, which is why a typed 0 is refused below; 3x is refused as
    // well, since toInt() wants the whole text to be a number.
    int version = 0;
    if (!versionText.isEmpty()) {
        bool ok = false;
        version = versionText.toInt(&ok);
        if (!ok || version < 1)
            return usageError(u"--version 后面应是版本号（1、2…），不是“" + versionText + u"”");
    }
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false) || !requireHistory(tx))
        return Refused;
    return finish(data::restoreCard(tx, args[0], version));
}

int undoImportCommand(const Invocation& call) {
    if (!call.args.isEmpty())
        return Usage;
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false) || !requireHistory(tx))
        return Refused;
    // The backup is handed over as a callback, so taking it is left to the data layer, and the
    // reason for a failed one comes back through why.
    return finish(data::undoLastImport(
        tx, [&tx](QString* why) { return data::backupBeforeReplacing(tx, why); }));
}

namespace {

// 12 versions, 3 deleted cards and 5 actions give 12 个历史版本（其中 3 张删除的名片从此不能恢复）和 5 条操作记录; with no
// deleted card the bracket is left out.
QString purgeText(const data::PurgeCount& count) {
    QString text = QStringLiteral("%1 个历史版本").arg(count.versions);
    if (count.deletedCards > 0)
        text += QStringLiteral("（其中 %1 张删除的名片从此不能恢复）").arg(count.deletedCards);
    return text + QStringLiteral("和 %1 条操作记录").arg(count.actions);
}

// A purge of everything is asked about on a terminal; elsewhere it needs --yes.
bool confirmed(const data::PurgeCount& count) {
    // The text names --older-than 0, so this may be asked only for a purge of 0 days, as
    // purgeCommand() does.
    const QString what =
        QStringLiteral("purge --older-than 0 会删除全部历史记录和回收站：%1，不能撤回。")
            .arg(purgeText(count));
    // Without a person at the keyboard nobody could answer; refusing keeps a script from waiting
    // or from having its input read as consent.
    if (!::isatty(STDIN_FILENO)) {
        err() << what << "确定要删除请加 --yes；先看看会删除什么：--dry-run。\n";
        return false;
    }
    err() << what << "确定删除吗？(y/N) ";
    // The question has no line end and sits in the buffer; unflushed, the tool could wait with
    // nothing on the screen.
    err().flush();
    QTextStream in(stdin);
    const QString answer = in.readLine().trimmed().toLower();
    // Only a clear yes counts: Enter alone and the end of input both give an empty answer, which
    // is a no.
    if (answer == u"y" || answer == u"yes" || answer == u"是")
        return true;
    err() << "没有删除。\n";
    return false;
}

} // namespace

int purgeCommand(const Invocation& call) {
    QStringList args = call.args;
    QString daysText;
    const bool dryRun = takeFlag(args, QStringLiteral("--dry-run"));
    const bool yes = takeFlag(args, QStringLiteral("--yes"));
    if (!takeOption(args, QStringLiteral("--older-than"), &daysText) || daysText.isEmpty())
        return usageError(QStringLiteral("缺少 --older-than 天数"));
    if (!args.isEmpty())
        return Usage;
    bool ok = false;
    const int days = daysText.toInt(&ok);
    if (!ok || days < 0)
        return usageError(u"--older-than 后面应是天数（0、1、2…），不是“" + daysText + u"”");
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false) || !requireHistory(tx))
        return Refused;
    // Counting is needed only for a dry run or the question about 0 days. Without --dry-run,
    // --older-than 30 goes straight to the purge, and so does 0 with --yes.
    if (dryRun || (days == 0 && !yes)) {
        data::PurgeCount count;
        QString why;
        if (!data::countPurge(tx, days, &count, &why)) {
            err() << "读历史记录出错：" << why << "\n";
            return Refused;
        }
        // Returns before the question and the purge, so --dry-run wins even beside --yes.
        if (dryRun) {
            out() << "会删除 " << days << " 天以前的 " << purgeText(count)
                  << "；这次什么也没有删除（--dry-run）。\n";
            return Done;
        }
        // With nothing counted there is nothing to ask about, and the purge goes on without a
        // question.
        if (count.versions + count.actions > 0 && !confirmed(count))
            return Refused;
    }
    return finish(data::purgeHistory(tx, days));
}

int backupCommand(const Invocation& call) {
    if (call.args.size() > 1)
        return Usage;
    if (const QString path = call.args.value(0); !path.isEmpty() && namesFolder(path)) {
        err() << path << " 是一个文件夹；请给出备份文件的名字，例如 "
              << QDir(path).filePath(QStringLiteral("名片库备份.db")) << "，没有备份。\n";
        return Refused;
    }
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;
    QString why;
    QString path = call.args.value(0);
    bool ok = false;
    // The path decides the rest: on a server a missing one becomes the database's name and the
    // time, such as cards-yyyyMMdd-HHmmss.db; on SQLite a missing one leaves the place to
    // takeBackup(), and a given one is copied to through the open connection.
    if (!onSqlite(tx)) {
        // A server's card file: a portable copy of its tables, in a SQLite card file.
        if (path.isEmpty())
            path = tx.parameters.database + u'-' +
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                   u".db";
        ok = data::writePortableCopy(tx, path, &why);
    } else if (path.isEmpty()) {
        path = data::takeBackup(tx, &why);
        ok = !path.isEmpty();
    } else {
        ok = engine::backupConnection(tx, path, &why);
    }
    if (!ok) {
        err() << "备份失败：" << why << "\n";
        return Refused;
    }
    out() << "已备份到 " << QFileInfo(path).absoluteFilePath() << "\n";
    return Done;
}

int backupsCommand(const Invocation& call) {
    QStringList args = call.args;
    const bool json = takeFlag(args, QStringLiteral("--json"));
    if (!args.isEmpty())
        return Usage;
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;
    if (!onSqlite(tx)) {
        err() << "服务器上的名片库没有自动备份：请用服务器自己的备份（pg_dump）。\n";
        return Refused;
    }
    const QList<data::BackupFile> backups = data::listBackups(tx.parameters.database);
    if (json) {
        QJsonArray list;
        for (const data::BackupFile& b : backups)
            list.append(QJsonObject{
                {QStringLiteral("file"), b.path},
                {QStringLiteral("taken"), b.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                {QStringLiteral("bytes"), b.bytes}});
        printJson(list);
        return Done;
    }
    if (backups.isEmpty()) {
        out() << data::backupFolder(tx.parameters.database) << " 里还没有备份。\n";
        return Done;
    }
    out() << data::backupFolder(tx.parameters.database) << " 里的备份，新的在前：\n";
    // Sizes are rounded up to whole KB: 1 byte shows as 1 KB, 2048 as 2 and 2049 as 3; --json
    // gives the exact bytes.
    for (const data::BackupFile& b : backups)
        out() << "  " << b.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << "  "
              << QFileInfo(b.path).fileName() << "  " << (b.bytes + 1023) / 1024 << " KB\n";
    return Done;
}

int restoreBackupCommand(const Invocation& call) {
    if (call.args.size() != 1)
        return Usage;
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;
    // Filled with where the card file from before the restore was backed up; it is printed so that
    // the user can go back to it.
    QString taken;
    QString why;
    if (!data::restoreBackup(tx, call.args[0], &taken, &why)) {
        err() << why << "\n";
        return Refused;
    }
    out() << "已从 " << call.args[0] << " 恢复名片库；恢复以前的名片库备份在 " << taken << "\n";
    return Done;
}

} // namespace cli
