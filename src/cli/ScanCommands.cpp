/*
 * Reads business card photos into fields, prints them as text or JSON, and on request stores them
 * as new cards. The command first groups its arguments into cards of one or two photos, then scans
 * and prints card after card while collecting the results. Saving starts only when every photo was
 * read. It fills all rows in a store first and writes them with a single call at the end, so
 * leaving early writes no card.
 */
#include "cli/ScanCommands.h"

#include "data/CardColumns.h"
#include "data/CardNumber.h"
#include "data/Initials.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "exchange/Exchange.h"
#include "platform/gbk.h"
#include "scan/CardSides.h"
#include "scan/ScannedCard.h"
#include "scan/ScannerLibrary.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace cli {
namespace {

// One card as read. The path is the name shown to the user and holds both photos when there is a
// back; fields and confidence are keyed by column name.
struct Scanned {
    QString path;
    scan::CardFields fields;
    QMap<QString, int> confidence;
};

// Follows the order of the given columns, not the order of the map, and leaves out columns for
// which nothing was read.
void printFields(const Scanned& card, const QStringList& columns) {
    out() << card.path << "\n";
    for (const QString& column : columns) {
        if (!card.fields.contains(column))
            continue;
        const int index = data::cardColumnIndex(column);
        out() << "  " << QString::fromUtf16(data::cardColumns()[index].label) << card.fields[column]
              << "\n";
    }
}

// The photo's path is not put into the object; the fields lie at the top level with the confidence
// values nested beside them.
void printJson(const Scanned& card) {
    QJsonObject object;
    for (auto it = card.fields.begin(); it != card.fields.end(); ++it)
        object.insert(it.key(), it.value());
    // How sure each field is, 0 … 100, under a key that is no column's name: a review marks
    // what to check.
    QJsonObject sure;
    for (auto it = card.confidence.begin(); it != card.confidence.end(); ++it)
        sure.insert(it.key(), it.value());
    object.insert(QStringLiteral("confidence"), sure);
    // One object a line, in the order of the photos, so that scripts read it line by line.
    out() << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) << "\n";
}

// Every card in one transaction: all are added or none.
int saveCards(const Invocation& call, const QList<Scanned>& cards) {
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;
    const data::InitialsData initials = data::loadInitialsData(tx);

    engine::DataStore store;
    store.setDefinition(&exchange::dwSjdr());
    store.setTransaction(&tx);
    // Numbers given out so far in this run. The cards before this one are still only in the store,
    // so makeCardNumber is handed their numbers along with the connection.
    QStringList numbers;
    for (const Scanned& card : cards) {
        const data::CardNumberResult number = data::makeCardNumber(tx, numbers);
        if (!number.number) {
            err() << "没有新的名片编码，没有保存任何名片：" << number.error << "\n";
            return Refused;
        }
        // A field read longer than its column goes in cut to fit, and the user is told.
        for (auto it = card.fields.begin(); it != card.fields.end(); ++it) {
            // The width counts GBK bytes, where a Chinese character takes two: 26 of them are 52
            // bytes and draw the note for a column of 50. This loop only warns; fillRow still gets
            // the whole text.
            const int width = data::cardColumnWidth(it.key());
            if (width > 0 && gbk::byteLength(it.value()) > width)
                err() << "注意：" << card.path << " 的"
                      << data::cardColumnCaption(data::cardColumnIndex(it.key())) << "有 "
                      << gbk::byteLength(it.value()) << " 字节，截成了 " << width << " 字节（名片 "
                      << *number.number << "）。\n";
        }
        const int row = store.insertRow(0);
        store.setItem(row, data::kCardKey, *number.number);
        // The fields go in before the initials, because fillInitials is given the row and not the
        // fields.
        scan::fillRow(store, row, card.fields);
        scan::fillInitials(store, row, initials);
        numbers << *number.number;
    }
    QString why;
    if (!engine::saveView(store, tx, &why)) {
        err() << "数据保存出错，没有写入任何名片：" << why << "\n";
        return Refused;
    }
    out() << "已保存 " << numbers.size() << " 张名片，编码 " << numbers.join(u"、"_s) << "。\n";
    return Done;
}

} // namespace

// The two flags are taken out wherever they stand, so the loop below sees only photos and
// "--back".
int scanCommand(const Invocation& call) {
    QStringList args = call.args;
    const bool json = args.removeAll(u"--json"_s) > 0;
    const bool save = args.removeAll(u"--save"_s) > 0;
    // Each photo is a card, or the front of one when "--back 照片" follows it.
    QList<QStringList> cards;
    // "a.jpg --back b.jpg c.jpg" becomes two cards, {a.jpg, b.jpg} and {c.jpg}.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--back") {
            // A back needs a front before it, and a card takes no more than one back.
            if (cards.isEmpty() || cards.back().size() > 1)
                return usageError(QStringLiteral("--back 要跟在名片正面的照片后面"));
            if (i + 1 >= args.size() || args[i + 1].startsWith(u"--"))
                return usageError(QStringLiteral("--back 后面缺少反面的照片文件"));
            // Stepping i here keeps the back photo from being taken as the next card.
            cards.back() << args[++i];
        } else if (args[i].startsWith(u"--")) {
            return Usage;
        } else {
            cards << QStringList{args[i]};
        }
    }
    if (cards.isEmpty())
        return usageError(QStringLiteral("缺少照片文件"));

    scan::ScannerLibrary reader;
    if (!reader.error().isEmpty()) {
        err() << reader.error() << "\n";
        return Refused;
    }
    const QStringList columns = reader.scannedColumns();
    QList<Scanned> scanned;
    bool failed = false;
    for (const QStringList& sides : cards) {
        scan::ScannerLibrary::Result result = reader.scanPhoto(sides.front());
        // The joined result does not say which photo an error came from, so the name is kept here;
        // when both sides fail, the front is named.
        QString failedPhoto = result.error.isEmpty() ? QString() : sides.front();
        if (sides.size() > 1) {
            const scan::ScannerLibrary::Result back = reader.scanPhoto(sides.back());
            if (failedPhoto.isEmpty() && !back.error.isEmpty())
                failedPhoto = sides.back();
            result = scan::joinSides(result, back);
        }
        if (!result.error.isEmpty()) {
            err() << failedPhoto << "：" << result.error << "\n";
            failed = true;
            // The remaining photos are still read, so one run names every card that fails.
            continue;
        }
        const QString name =
            sides.size() > 1 ? sides.front() + u"（反面 "_s + sides.back() + u'）' : sides.front();
        scanned << Scanned{name, result.fields, result.confidence};
        json ? printJson(scanned.back()) : printFields(scanned.back(), columns);
    }
    out().flush();
    // A single failure rules out saving, though the cards that could be read have been printed by
    // now.
    if (failed) {
        if (save)
            err() << "有照片读不出名片，没有保存任何名片。\n";
        return Refused;
    }
    return save ? saveCards(call, scanned) : Done;
}

} // namespace cli
