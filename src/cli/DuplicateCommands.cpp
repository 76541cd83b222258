/*
 * Finds cards that may be the same person and merges the ones the user names. For the list,
 * findGroups() streams the key columns of all cards through a DuplicateFinder, fetches the linked
 * cards whole, drops links that no longer hold and groups the rest; each group is printed as a
 * table or as JSON. A card is known by its place in the first read, from 0, which ties links, card
 * numbers and fetched records together. A merge works on one store: it fills the kept card,
 * deletes the others and saves, or rolls back.
 */
#include "cli/DuplicateCommands.h"

#include "cli/TerminalText.h"

#include "data/CardColumns.h"
#include "data/CardExtras.h"
#include "data/Duplicates.h"
#include "data/History.h"
#include "engine/DataStore.h"
#include "engine/RowStream.h"
#include "engine/Transaction.h"
#include "engine/ViewDefinition.h"
#include "exchange/Exchange.h"
#include "platform/gbk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace cli {
namespace {

// A null cell and a column past the record's end both read as empty text, so the callers need no
// test of their own.
QString text(const engine::Record& card, int column) {
    return column < card.size() && card[column] ? *card[column] : QString();
}

// What is printed of a card's value: escaped, as it may come from any imported file.
QString shown(const engine::Record& card, int column) {
    return printable(text(card, column));
}

QString titleOf(int column) {
    return data::cardColumnCaption(column);
}

// Widths are counted in GBK bytes, where a Chinese character has two and also fills two places on
// a terminal: 姓名 padded to 14 gets 10 spaces. A longer value is left whole, with no space added.
QString padded(const QString& value, int bytes) {
    return value + QString(std::max(0, bytes - gbk::byteLength(value)), u' ');
}

// The cards that are in a group, by their place in the card file's order.
using CardsByIndex = QHash<int, engine::Record>;

// The groups of every card: the cards are read twice, once for the columns of their keys alone
// (only a digest of each key is kept, with the first card that has it, and each card's
// number), then whole, only those in a group. A million cards are grouped in the memory their
// keys' digests take.
struct Found {
    qint64 cards = 0;
    QList<data::DuplicateGroup> groups;
    CardsByIndex members;
};

bool findGroups(engine::Transaction& tx, Found& found) {
    engine::ViewDefinition keys;
    keys.name = u"dw_mp_keys"_s;
    keys.table = QString::fromUtf16(data::kCardTable);
    const QList<engine::ColumnSpec> specs = data::cardColumnSpecs();
    // Same order as identityColumns(), so cell i of a streamed row belongs to column i of that
    // list.
    for (int c : data::identityColumns())
        keys.columns.append(specs.at(c));
    data::DuplicateFinder finder;
    // The card numbers stand end to end in one string, with the end of each in codeEnds. Numbers
    // 12, 7 and 305 give 127305 and the ends 2, 3 and 6, so card 1 starts at 2 and is one
    // character long.
    QString codes;
    std::vector<qsizetype> codeEnds;
    {
        engine::RowStream stream(tx, keys);
        const qint64 count = stream.start();
        if (count < 0) {
            err() << "读名片出错：" << stream.error() << "\n";
            return false;
        }
        finder.reserve(count);
        codeEnds.reserve(size_t(count));
        codes.reserve(qsizetype(count) * 8);
        engine::Record card(data::kCardColumnCount);
        QList<std::optional<QStringView>> cells;
        const QList<int>& columns = data::identityColumns();
        const int codeAt = int(columns.indexOf(data::cardColumnIndex(data::kCardKey)));
        while (stream.next(cells)) {
            for (qsizetype i = 0; i < columns.size(); ++i)
                card[columns[i]] = cells[i] ? engine::Cell(cells[i]->toString()) : std::nullopt;
            // A number is noted for each row, even an empty one: codeEnds and the finder must
            // count the same cards, as the links' places are looked up in codeEnds.
            codes += cells[codeAt].value_or(QStringView());
            codeEnds.push_back(codes.size());
            finder.add(card);
        }
        // A failure ends the loop just as the last row does; without this test a broken read would
        // pass for a small card file.
        if (!stream.error().isEmpty()) {
            err() << "读名片出错：" << stream.error() << "\n";
            return false;
        }
    }
    found.cards = finder.count();

    // The cards of the groups, whole, by their numbers.
    QList<int> wanted;
    for (const data::DuplicateLink& link : finder.links())
        wanted << link.a << link.b;
    // A card with several links is listed several times; links 0-4 and 4-9 give 0, 4, 4, 9, which
    // becomes 0, 4, 9, so each card is fetched once.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const int key = data::cardColumnIndex(data::kCardKey);
    // Each card is one argument of the query, so the batch bounds the length of the IN list: 1200
    // cards are read as 500, 500 and 200.
    constexpr qsizetype kBatch = 500;
    for (qsizetype from = 0; from < wanted.size(); from += kBatch) {
        const QList<int> batch = wanted.mid(from, kBatch);
        engine::ViewDefinition definition = exchange::dwSjdr();
        definition.name = u"dw_mp_dup"_s;
        definition.updateTable.clear();
        QStringList marks;
        QVariantList values;
        QHash<QString, int> indexOf;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            definition.arguments << u"c"_s + QString::number(i);
            marks << u":c"_s + QString::number(i);
            // The end of the card before is the start of this one; card 0 has none before it and
            // starts at 0.
            const qsizetype begin = batch[i] == 0 ? 0 : codeEnds[size_t(batch[i] - 1)];
            const QString code = codes.mid(begin, codeEnds[size_t(batch[i])] - begin);
            values << code;
            indexOf.insert(code, batch[i]);
        }
        definition.where = u"code IN ("_s + marks.join(u", "_s) + u')';
        engine::DataStore store;
        store.setDefinition(&definition);
        store.setTransaction(&tx);
        if (store.retrieve(values) < 0) {
            err() << "读名片出错：" << store.lastError() << "\n";
            return false;
        }
        // IN promises no order, so each row finds its place by its number.
        for (int row = 1; row <= store.rowCount(); ++row) {
            engine::Record card = store.record(row);
            const auto it = indexOf.constFind(text(card, key));
            if (it != indexOf.constEnd())
                found.members.insert(*it, std::move(card));
        }
    }
    // A link stands when both cards have its key: two keys can share a digest, and a card
    // can change between the two reads.
    QList<data::DuplicateLink> links = finder.links();
    // A card that was deleted in between is not in members, and its links go with it.
    links.removeIf([&](const data::DuplicateLink& link) {
        const auto a = found.members.constFind(link.a), b = found.members.constFind(link.b);
        return a == found.members.constEnd() || b == found.members.constEnd() ||
               !data::linkHolds(link, *a) || !data::linkHolds(link, *b);
    });
    // Grouped after the weeding, so that a dropped link no longer joins cards into one group.
    found.groups = data::groupLinks(links);
    return true;
}

// The cards of a group side by side: number, name and company always, then every field in
// which they differ.
void printGroup(const CardsByIndex& cards, const data::DuplicateGroup& group, int number) {
    const int code = data::cardColumnIndex(u"code");
    QList<engine::Record> members;
    for (int m : group.members)
        members.append(cards[m]);
    out() << "第 " << number << " 组：";
    QStringList codes;
    for (const engine::Record& card : members)
        codes << shown(card, code);
    out() << codes.join(u"、"_s) << "\n";
    for (const data::DuplicateLink& link : group.links) {
        out() << "  " << shown(cards[link.a], code) << " 与 " << shown(cards[link.b], code) << "："
              << data::reasonText(link.reason);
        // For the other reasons only what follows the last bar of the key is shown: of a|b just b,
        // and a value without a bar whole.
        if (link.reason != data::DuplicateReason::NameAndCompany)
            out() << "（" << printable(link.value.section(u'|', -1)) << "）";
        out() << "\n";
    }
    QList<int> rows = {code, data::cardColumnIndex(u"name"), data::cardColumnIndex(u"dwmc")};
    for (int c : data::differingColumns(members)) {
        if (!rows.contains(c))
            rows.append(c);
    }
    // A column is as wide as its longest value, from 8 to 40 bytes, with 2 between: a longest
    // value of 12 gives 14, one of 60 gives 42 and pushes the rest of its row to the right.
    QList<int> widths;
    for (const engine::Record& card : members) {
        int w = 8;
        for (int c : rows)
            w = std::max(w, gbk::byteLength(shown(card, c)));
        widths.append(std::min(w, 40) + 2);
    }
    for (int c : rows) {
        out() << "  " << padded(titleOf(c), 14);
        for (qsizetype i = 0; i < members.size(); ++i)
            out() << padded(shown(members[i], c), widths[i]);
        out() << "\n";
    }
    out() << "\n";
}

// Values go out raw, not through printable(): the JSON writer does its own escaping, and scripts
// need the true text.
QJsonObject groupJson(const CardsByIndex& cards, const data::DuplicateGroup& group) {
    const int code = data::cardColumnIndex(u"code");
    QList<engine::Record> members;
    QJsonArray codes;
    QJsonArray full;
    for (int m : group.members) {
        members.append(cards[m]);
        codes.append(text(cards[m], code));
        QJsonObject card;
        for (int c = 0; c < data::kCardColumnCount; ++c) {
            // Empty fields are left out of a record; under differences they stay as empty strings,
            // so that the values keep the order of cards.
            if (!text(cards[m], c).isEmpty())
                card.insert(QString::fromUtf16(data::cardColumns().at(c).name), text(cards[m], c));
        }
        full.append(card);
    }
    QJsonArray reasons;
    for (const data::DuplicateLink& link : group.links) {
        reasons.append(QJsonObject{
            {u"reason"_s, data::reasonKey(link.reason)},
            {u"text"_s, data::reasonText(link.reason)},
            {u"value"_s, link.value},
            {u"cards"_s, QJsonArray{text(cards[link.a], code), text(cards[link.b], code)}}});
    }
    QJsonObject differences;
    for (int c : data::differingColumns(members)) {
        QJsonArray values;
        for (const engine::Record& card : members)
            values.append(text(card, c));
        differences.insert(QString::fromUtf16(data::cardColumns().at(c).name), values);
    }
    return {{u"cards"_s, codes},
            {u"reasons"_s, reasons},
            {u"differences"_s, differences},
            {u"records"_s, full}};
}

} // namespace

int duplicatesCommand(const Invocation& call) {
    QStringList args = call.args;
    const bool json = args.removeAll(u"--json"_s) > 0;
    if (!args.isEmpty())
        return Usage;
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;
    Found found;
    if (!findGroups(tx, found))
        return Refused;
    const CardsByIndex& cards = found.members;
    const QList<data::DuplicateGroup>& groups = found.groups;
    if (json) {
        QJsonArray all;
        for (const data::DuplicateGroup& g : groups)
            all.append(groupJson(cards, g));
        out() << QString::fromUtf8(
            QJsonDocument(QJsonObject{{u"groups"_s, all}}).toJson(QJsonDocument::Indented));
        return Done;
    }
    if (groups.isEmpty()) {
        out() << "在 " << found.cards << " 张名片里没有找到可能重复的名片。\n";
        return Done;
    }
    out() << "在 " << found.cards << " 张名片里找到 " << groups.size() << " 组可能重复的名片。\n\n";
    for (qsizetype i = 0; i < groups.size(); ++i)
        printGroup(cards, groups[i], int(i + 1));
    out() << "合并一组：fenghelu-cli merge 保留的编号 其余编号…\n";
    return Done;
}

int mergeCommand(const Invocation& call) {
    QStringList args = call.args;
    bool preferNewest = false;
    const qsizetype prefer = args.indexOf(u"--prefer"_s);
    if (prefer >= 0) {
        if (prefer + 1 >= args.size() || args[prefer + 1] != u"newest")
            return usageError(QStringLiteral("--prefer 后面只能是 newest"));
        preferNewest = true;
        args.remove(prefer, 2);
    }
    if (args.size() < 2)
        return usageError(QStringLiteral("要合并至少两个编号：保留的和其余的"));
    // The first number is kept and the others deleted, so with merge 5 5 the one card would be
    // both. Refused before the card file is opened.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.indexOf(args[i]) != i) {
            err() << "编号 " << args[i] << " 写了两次，没有合并。\n";
            return Refused;
        }
    }
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;

    engine::ViewDefinition definition = exchange::dwSjdr();
    definition.name = u"dw_merge"_s;
    QStringList marks;
    QVariantList values;
    for (qsizetype i = 0; i < args.size(); ++i) {
        definition.arguments << u"c"_s + QString::number(i);
        marks << u":c"_s + QString::number(i);
        values << args[i];
    }
    definition.where = u"code IN ("_s + marks.join(u", "_s) + u')';
    engine::DataStore store;
    store.setDefinition(&definition);
    store.setTransaction(&tx);
    if (store.retrieve(values) < 0) {
        err() << "读名片出错：" << store.lastError() << "\n";
        return Refused;
    }
    const int code = data::cardColumnIndex(u"code");
    // Rows and columns of the store count from 1, so 0 can stand for not found. The row is looked
    // up anew at each call, as deleting rows can move the others.
    auto rowOf = [&](const QString& number) {
        for (int row = 1; row <= store.rowCount(); ++row) {
            if (store.itemString(row, code + 1) == number)
                return row;
        }
        return 0;
    };
    // All numbers are checked before anything is changed; one missing card stops the whole merge.
    for (const QString& number : args) {
        if (!rowOf(number)) {
            err() << "没有编号为 " << number << " 的名片，没有合并。\n";
            return Refused;
        }
    }
    const int keepRow = rowOf(args[0]);
    QList<engine::Record> others;
    for (const QString& number : args.mid(1))
        others.append(store.record(rowOf(number)));
    const data::MergeResult merge = data::mergeCards(store.record(keepRow), others, preferNewest);

    // Done while keepRow is still good, before any row is deleted; fields the merge left alone are
    // not set again.
    for (int c = 0; c < data::kCardColumnCount; ++c) {
        if (store.item(keepRow, c + 1) != merge.merged.value(c))
            store.setItem(keepRow, c + 1, merge.merged.value(c));
    }
    for (const QString& number : args.mid(1))
        store.deleteRow(rowOf(number));
    QString why;
    bool ok = true;
    const data::CardExtras keepExtras = data::readExtras(tx, args[0], &ok, &why);
    QList<data::CardExtras> otherExtras;
    for (const QString& number : args.mid(1)) {
        // Once one read fails the rest are skipped, so why keeps the reason of the first.
        if (ok)
            otherExtras.append(data::readExtras(tx, number, &ok, &why));
    }
    if (!ok) {
        err() << "读名片出错：" << why << "\n";
        return Refused;
    }
    const data::CardExtras mergedExtras = data::mergeExtras(keepExtras, otherExtras);
    // The history keeps the cards as they were before, as merged; the further data is
    // written before the cards so that the kept card has one version from before.
    if (data::markChanges(tx, data::ChangeKind::Merged, u"merge "_s + args.join(u' '), &why) < 0 ||
        (mergedExtras != keepExtras && !data::writeExtras(tx, args[0], mergedExtras, &why)) ||
        !engine::saveView(store, tx, &why)) {
        // Mark, further data and cards stand or fall together: the first step that fails skips the
        // ones after it, and what was written is taken back.
        tx.rollback();
        err() << "数据保存出错，没有合并：" << why << "\n";
        return Refused;
    }

    out() << "已把 " << args.mid(1).join(u"、"_s) << " 合并到 " << args[0] << "。\n";
    if (!merge.filled.isEmpty()) {
        QStringList names;
        for (int c : merge.filled)
            names << titleOf(c);
        out() << "补上的字段：" << names.join(u"、"_s) << "\n";
    }
    if (!merge.conflicts.isEmpty()) {
        out() << "不一致的字段（"
              << (preferNewest ? u"取较新名片的值"_s : u"保留 "_s + args[0] + u" 的值"_s)
              << "）：\n";
        for (const data::MergeConflict& c : merge.conflicts)
            out() << "  " << titleOf(c.column) << "：保留“" << printable(c.kept) << "”，舍去 "
                  << c.otherCode << " 的“" << printable(c.other) << "”\n";
    }
    return Done;
}

} // namespace cli
