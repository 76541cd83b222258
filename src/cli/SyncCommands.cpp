/*
 * Runs the address book sync from the command line and turns its summary into text or JSON and an
 * exit code. The command checks the arguments, the settings, the address and the password in turn,
 * and connects to the card file only after all of these are in order. Progress, prompts and errors
 * go to the error stream, which leaves standard output to the result.
 */
#include "cli/SyncCommands.h"

#include "cli/Common.h"
#include "engine/Transaction.h"
#include "sync/Credentials.h"
#include "sync/Synchronizer.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace cli {
namespace {

// The password typed on the terminal, without echo; nullopt when there is no terminal.
std::optional<QString> askOnTerminal(const QString& prompt) {
    // Standard input is what gets tested, because the password is read from there; piped input is
    // never taken as a password.
    if (!isatty(fileno(stdin)))
        return std::nullopt;
    err() << prompt;
    err().flush();
    termios saved{};
    tcgetattr(fileno(stdin), &saved);
    termios quiet = saved;
    // Only the echo is switched off, so editing the line with backspace keeps working.
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // TCSAFLUSH also drops input typed before this point, so keys pressed ahead of the prompt do
    // not end up in the password.
    tcsetattr(fileno(stdin), TCSAFLUSH, &quiet);
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    // Restored before the result is looked at, so the terminal echoes again even when reading hit
    // the end of input.
    tcsetattr(fileno(stdin), TCSAFLUSH, &saved);
    // The user's own Enter was not echoed, so the line break is written here.
    err() << "\n";
    err().flush();
    // End of input counts like having no terminal, while a bare Enter gives an empty password.
    if (!read)
        return std::nullopt;
    return QString::fromStdString(line);
}

QJsonObject summaryJson(const carddav::SyncSummary& s) {
    QJsonArray conflicts;
    for (const carddav::SyncConflict& c : s.conflicts)
        conflicts.append(
            QJsonObject{{QStringLiteral("code"), c.code},
                        {QStringLiteral("card"), c.label},
                        {QStringLiteral("fields"), QJsonArray::fromStringList(c.fields)}});
    QJsonObject out{{QStringLiteral("ok"), s.ok},
                    {QStringLiteral("inStep"), s.inStep()},
                    {QStringLiteral("addressBook"), s.book},
                    {QStringLiteral("fullListing"), s.fullListing},
                    {QStringLiteral("sent"), s.sent},
                    {QStringLiteral("received"), s.received},
                    {QStringLiteral("merged"), s.merged},
                    {QStringLiteral("deletedHere"), s.deletedHere},
                    {QStringLiteral("deletedThere"), s.deletedThere},
                    {QStringLiteral("conflicts"), conflicts},
                    {QStringLiteral("notes"), QJsonArray::fromStringList(s.notes)}};
    // The key "error" is present only when there is an error text, so a reader must allow for its
    // absence.
    if (!s.error.isEmpty())
        out.insert(QStringLiteral("error"), s.error);
    return out;
}

// A dry run prints the same counts, with a prefix saying that nothing was written.
void printSummary(const carddav::SyncSummary& s, bool dryRun) {
    if (!s.book.isEmpty())
        out() << "通讯录：" << s.book << "\n";
    out() << (dryRun ? "试运行，什么也没有写：" : "")
          << QStringLiteral("发出 %1 张，收到 %2 张，合并 %3 张，冲突 %4 张；"
                            "这里删除 %5 张，服务器上删除 %6 张。")
                 .arg(s.sent)
                 .arg(s.received)
                 .arg(s.merged)
                 .arg(s.conflicts.size())
                 .arg(s.deletedHere)
                 .arg(s.deletedThere)
          << "\n";
    for (const carddav::SyncConflict& c : s.conflicts)
        out() << "  冲突：" << c.code << "（" << c.label << "）" << c.fields.join(u"、")
              << " 两边改得不一样，保留了这里的；服务器上的版本在历史里（history " << c.code
              << "）。\n";
    for (const QString& note : s.notes)
        out() << "  " << note << "\n";
    out().flush();
}

} // namespace

int syncCommand(const Invocation& call) {
    QStringList args = call.args;
    const bool dryRun = args.removeAll(QStringLiteral("--dry-run")) > 0;
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    // Whatever is left after the two flags is unknown, since the command takes no other arguments.
    if (!args.isEmpty())
        return Usage;
    if (const QString problem = settingsFileProblem(call.settingsFile); !problem.isEmpty()) {
        err() << problem << "\n";
        return Refused;
    }
    const carddav::SyncSettings settings = carddav::readSyncSettings(call.settingsFile);
    if (settings.url.isEmpty()) {
        err() << "设置文件里没有 [carddav] 一节的 url=（通讯录或服务器的地址）。\n";
        return Refused;
    }
    // askOnTerminal is handed over as a function, so asking the user is left to findPassword.
    const carddav::Password password = carddav::findPassword(settings, askOnTerminal);
    if (!password.found) {
        err() << password.error << "\n";
        return Refused;
    }
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;

    // StrictMode keeps QUrl from repairing a malformed address; it becomes an invalid URL instead
    // of a guessed one.
    carddav::Synchronizer synchronizer(
        tx, {QUrl(settings.url, QUrl::StrictMode), settings.user, password.password});
    synchronizer.setDryRun(dryRun);
    // Progress is drawn on the error stream, so that is the one tested; redirected to a file, it
    // gets no escape sequences.
    const bool terminal = isatty(fileno(stderr));
    const carddav::SyncSummary summary =
        synchronizer.run([terminal](const QString& stage, qint64 done, qint64 total) {
            if (terminal) {
                // Goes back to the start of the line and clears it, so a shorter stage leaves
                // nothing of a longer one behind.
                err() << "\r\033[K" << stage;
                // Without a known total only the stage is shown; with 12 of 340 done, " 12 / 340"
                // follows it.
                if (total > 0)
                    err() << ' ' << done << " / " << total;
                err().flush();
            }
            return true;
        });
    if (terminal) {
        err() << "\r\033[K";
        err().flush();
    }
    // The JSON is printed for a failed sync as well, with the error in it; the text summary only
    // for one that succeeded.
    if (json)
        out() << QString::fromUtf8(QJsonDocument(summaryJson(summary)).toJson());
    else if (summary.ok)
        printSummary(summary, dryRun);
    if (!summary.ok) {
        err() << "同步失败：" << summary.error << "\n";
        return Refused;
    }
    if (!summary.inStep() && !json)
        err() << "还有没同步的名片（见上面），两边还不完全一样。\n";
    // A sync that ran without error but is not in step also returns Refused, so a script can tell
    // from the exit code. With JSON the field inStep says so instead of the note above.
    return summary.inStep() ? Done : Refused;
}

} // namespace cli
