/*
 * Brings the cards of a file into the table mp in three steps that hand their results on.
 * previewImport reads the file, gives clashing cards new numbers and proposes a merge where a card
 * looks like one already held. saveImport carries out the choices in that preview inside one
 * transaction and returns an outcome. undoImport needs that outcome: its added numbers, and its
 * mergedInto and versionsBefore lists, which run in parallel, entry for entry. The functions share
 * no state beyond the database and these two structures.
 */
#include "exchange/ImportPreview.h"

#include "data/CardColumns.h"
#include "data/CardListing.h"
#include "data/CardNumber.h"
#include "data/DuplicateReview.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "engine/formats/Formats.h"
#include "exchange/CardFiles.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace exchange {
namespace {

// A null cell reads as an empty string, so callers that must tell null from empty use bound()
// instead.
QString text(const engine::Record& card, int column) {
    return card.value(column).value_or(QString());
}

// A null cell becomes a typed null value, so the column is written as NULL and not as an empty
// string.
QVariant bound(const engine::Cell& cell) {
    return cell ? QVariant(*cell) : QVariant(QMetaType::fromType<QString>());
}

// Writes the whole card by its number in column 0: an UPDATE when exists is set, otherwise an
// INSERT. On failure it fills why and leaves the rollback to the caller.
bool writeCard(engine::Transaction& tx, const engine::Record& card, bool exists, QString* why) {
    const QList<data::CardColumn>& columns = data::cardColumns();
    QSqlQuery query(tx.database());
    if (exists) {
        QString set;
        // Column 0 is the key and belongs in the WHERE clause, so the SET list starts at 1. The
        // values are bound by position: columns 1 upwards first, the number last.
        for (int c = 1; c < data::kCardColumnCount; ++c)
            set += (c > 1 ? u", " : u"") + QString::fromUtf16(columns[c].name) + u" = ?";
        query.prepare(u"UPDATE mp SET " + set + u" WHERE code = ?");
        for (int c = 1; c < data::kCardColumnCount; ++c)
            query.addBindValue(bound(card.value(c)));
        query.addBindValue(text(card, 0));
    } else {
        QStringList names, marks;
        for (int c = 0; c < data::kCardColumnCount; ++c) {
            names << QString::fromUtf16(columns[c].name);
            marks << u"?"_s;
        }
        query.prepare(u"INSERT INTO mp (" + names.join(u", "_s) + u") VALUES (" +
                      marks.join(u", "_s) + u')');
        for (int c = 0; c < data::kCardColumnCount; ++c)
            query.addBindValue(bound(card.value(c)));
    }
    // An UPDATE that matches no row is no SQL error, so the row count is checked too. In that case
    // lastError() is not valid and the message names the card's number instead.
    if (query.exec() && query.numRowsAffected() == 1)
        return true;
    *why = query.lastError().isValid() ? query.lastError().text()
                                       : u"编号 "_s + text(card, 0) + u" 的名片不在了。"_s;
    return false;
}

// Gives the type word under which a phone from this column is kept in the card's further data; a
// column not named here counts as "other".
QString phoneType(int column) {
    const QString name = QString::fromUtf16(data::cardColumns().at(column).name);
    if (name == u"yddh")
        return u"cell"_s;
    if (name == u"bgcz")
        return u"fax"_s;
    if (name == u"jtdh")
        return u"home"_s;
    return name == u"bgdh" ? u"work"_s : u"other"_s;
}

} // namespace

// The result is usable only when ok is set, which happens after the last card. An early return can
// leave the cards handled so far in the list, together with an error.
ImportPreview previewImport(const QString& path, engine::Transaction& tx,
                            const engine::Progress& progress) {
    ImportPreview preview;
    preview.path = path;
    CardReadOptions options;
    options.cut = true;
    options.progress = progress;
    CardFileCards read = readCardFileCards(path, tx, options);
    preview.bad = read.bad;
    preview.notes = read.read.notes;
    // The unreadable cards and the notes are copied before this return, so a caller can show them
    // beside the error.
    if (read.read.rows.isEmpty()) {
        preview.error = u"用户导入出错!" + engine::formats::importReason(read.read.code);
        if (!read.read.detail.isEmpty())
            preview.error += u'\n' + read.read.detail;
        return preview;
    }
    data::ExistingCards existing;
    // Holds the numbers in the table plus those settled for earlier cards of this file.
    QSet<QString> taken;
    {
        engine::DataStore store;
        store.setDefinition(&data::cardListDefinition());
        store.setTransaction(&tx);
        if (store.retrieve() < 0) {
            preview.error = u"读名片出错：" + store.lastError();
            return preview;
        }
        for (int row = 1; row <= store.rowCount(); ++row) {
            existing.add(store.record(row));
            taken.insert(store.itemString(row, 1));
        }
    }
    const engine::PackedRecords& rows = read.read.rows;
    // Collected before the loop, so that makeCardNumber also hears of numbers further down the
    // file. With 5, 5, 6 in the file, the second 5 needs a new number while 6 is still to come.
    QStringList pending; // the file's numbers, as they will be saved
    for (qsizetype i = 0; i < rows.size(); ++i)
        pending << text(rows.at(i), 0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        PreviewCard card;
        card.card = rows.at(i);
        // Brings the row to the table's column count, because writeCard goes through all of those
        // columns.
        card.card.resize(data::kCardColumnCount);
        card.extras = read.extras.value(i);
        card.cutColumns = card.extras.whole.keys();
        // A number already held (a file exported from here, say) or given twice in the file
        // gets a new one, as a new card from the editor would.
        card.renumberedFrom = read.renumbered.value(i);
        const QString code = text(card.card, 0);
        if (code.isEmpty() || taken.contains(code)) {
            const data::CardNumberResult number = data::makeCardNumber(tx, pending);
            if (!number.number) {
                preview.error = u"没有新的名片编码：" + number.error;
                return preview;
            }
            card.renumberedFrom = code;
            card.card[0] = *number.number;
            pending << *number.number;
        }
        // Entered only once the number is final. With 5 given twice and not in the table, the
        // first card keeps 5 and the second finds it here and is renumbered.
        taken.insert(text(card.card, 0));
        card.lookalikes = existing.match(int(i), card.card);
        // This is a proposal: saveImport goes by choice and mergeInto as they stand in the preview
        // it is given.
        if (!card.lookalikes.isEmpty()) {
            card.choice = ImportChoice::Merge;
            card.mergeInto = card.lookalikes.first().existingCode;
        }
        preview.cards << card;
    }
    preview.ok = true;
    return preview;
}

// Saves all the cards or none. Cards are handled in the preview's order, and an error or a cancel
// on the way rolls back what was written before it.
ImportOutcome saveImport(engine::Transaction& tx, const ImportPreview& preview,
                         const engine::Progress& progress) {
    ImportOutcome outcome;
    QString why;
    // The outcome is emptied as well, so a failed import lists no added or merged cards that the
    // rollback has just removed.
    auto failed = [&](const QString& reason) {
        tx.rollback();
        outcome = {};
        outcome.message = u"数据保存出错，没有写入任何名片：" + reason;
        return outcome;
    };
    if (!tx.begin())
        return failed(tx.sqlErrText());
    const QString note = u"import "_s + QFileInfo(preview.path).fileName();
    // Only a merge changes a card that is there; the history keeps it as merged.
    const bool merges = std::any_of(preview.cards.cbegin(), preview.cards.cend(),
                                    [](const auto& c) { return c.choice == ImportChoice::Merge; });
    // A negative result means failure; otherwise the value is kept as the action by which this
    // import's versions are recognised after the commit.
    if (merges &&
        (outcome.action = data::markChanges(tx, data::ChangeKind::Merged, note, &why)) < 0)
        return failed(why);
    qint64 done = 0;
    for (const PreviewCard& card : preview.cards) {
        // Reports the cards finished so far: for three cards 0, 1 and 2 of 3 here, then 3 of 3
        // after the loop. A false answer cancels.
        if (progress && !progress(done++, preview.cards.size()))
            return failed(u"已取消。"_s);
        if (card.choice == ImportChoice::Skip) {
            ++outcome.skipped;
            continue;
        }
        bool ok = false;
        if (card.choice == ImportChoice::Merge) {
            // The card is read afresh, since it may have changed or gone since the preview. A
            // failed read shows in ok, a card that is gone in the empty result.
            const std::optional<data::StoredCard> there =
                data::readStoredCard(tx, card.mergeInto, &ok, &why);
            if (!ok)
                return failed(why);
            if (!there)
                return failed(u"要合并进去的名片 "_s + card.mergeInto + u" 已不在名片库里。"_s);
            engine::Record incoming = card.card;
            // Both records now carry the same number, so the numbers cannot differ in the merge.
            incoming[0] = card.mergeInto;
            const data::MergeResult merged = data::mergeCards(there->card, {incoming}, false);
            data::CardExtras extras = data::mergeExtras(there->extras, {card.extras});
            // A phone or address that differs is kept beside the card's own, not lost.
            for (const data::MergeConflict& conflict : merged.conflicts) {
                if (!data::canKeepBoth(conflict.column))
                    continue;
                const bool mail = conflict.column == data::cardColumnIndex(u"mail");
                QList<data::CardExtras::Typed>& list = mail ? extras.emails : extras.phones;
                const data::CardExtras::Typed typed{mail ? u"work"_s : phoneType(conflict.column),
                                                    conflict.other};
                // The same type and text is not listed twice. A differing yddh, for example, joins
                // the phones as "cell" unless it is already there.
                if (!list.contains(typed))
                    list << typed;
            }
            const QList<data::CardVersion> versions =
                data::cardVersions(tx, card.mergeInto, &ok, &why);
            if (!ok)
                return failed(why);
            // Keeps each number in mergedInto once, because the version position noted below
            // reckons with a single merge per card.
            if (outcome.mergedInto.contains(card.mergeInto))
                return failed(u"文件里有两张名片要合并进同一张名片 "_s + card.mergeInto +
                              u"，请把其中一张改为添加或跳过。"_s);
            // Further data and card are written only where the merge changed them.
            if (extras != there->extras && !data::writeExtras(tx, card.mergeInto, extras, &why))
                return failed(why);
            if (merged.merged != there->card && !writeCard(tx, merged.merged, true, &why))
                return failed(why);
            outcome.mergedInto << card.mergeInto;
            // This is the position, counted from 1, of the version the merge should leave: with 2
            // versions before, 3 is stored.
            outcome.versionsBefore << int(versions.size()) + 1;
            continue;
        }
        // The further data before the card, so that the history counts no change.
        if ((!card.extras.isEmpty() || !card.extras.uid.isEmpty()) &&
            !data::writeExtras(tx, text(card.card, 0), card.extras, &why))
            return failed(why);
        // A failure here also takes back the further data written just above.
        if (!writeCard(tx, card.card, false, &why))
            return failed(why);
        outcome.added << text(card.card, 0);
    }
    // The last answer still counts: the person may have cancelled after the last card.
    if (progress && !progress(done, preview.cards.size()))
        return failed(u"已取消。"_s);
    if (!tx.commit())
        return failed(tx.sqlErrText());
    // A merge that changed nothing kept no version: there is nothing of it to undo.
    for (qsizetype i = outcome.mergedInto.size() - 1; i >= 0; --i) {
        bool ok = false;
        const QList<data::CardVersion> versions =
            data::cardVersions(tx, outcome.mergedInto[i], &ok, &why);
        // A stored 3 needs at least three versions, the third bearing this import's action.
        // Otherwise the entry becomes 0, which undoImport passes over.
        if (!ok || versions.size() < outcome.versionsBefore[i] ||
            versions[outcome.versionsBefore[i] - 1].action != outcome.action)
            outcome.versionsBefore[i] = 0;
    }
    outcome.ok = true;
    // Unreadable cards count as skipped: 5 skipped and 2 unreadable give 7, and the addition below
    // names the 2.
    outcome.message =
        u"已导入 %1 张名片，合并进已有名片 %2 张，跳过 %3 张"_s.arg(outcome.added.size())
            .arg(outcome.mergedInto.size())
            .arg(outcome.skipped + int(preview.bad.size()));
    if (!preview.bad.isEmpty())
        outcome.message += u"（其中 %1 张读不出来）"_s.arg(preview.bad.size());
    outcome.message += u"。"_s;
    return outcome;
}

// Checks all the merged and added cards before it opens the transaction, so a refusal at that
// stage has written nothing.
data::HistoryResult undoImport(engine::Transaction& tx, const ImportOutcome& outcome) {
    if (!outcome.ok)
        return {false, u"没有可撤销的导入。"_s};
    bool ok = false;
    QString why;
    for (qsizetype i = 0; i < outcome.mergedInto.size(); ++i) {
        if (outcome.versionsBefore[i] == 0)
            continue;
        const QList<data::CardVersion> versions =
            data::cardVersions(tx, outcome.mergedInto[i], &ok, &why);
        if (!ok)
            return {false, u"没有撤销导入：" + why};
        // The merge's version must still be the last. If 3 was stored and there are now 4, the
        // card was changed after the import, and restoring would discard that change.
        if (versions.size() != outcome.versionsBefore[i])
            return {false, u"没有撤销导入：编号 "_s + outcome.mergedInto[i] +
                               u" 导入后又改过了，请在名片的历史里恢复。"_s};
    }
    for (const QString& code : outcome.added) {
        const std::optional<data::StoredCard> now = data::readStoredCard(tx, code, &ok, &why);
        if (!ok)
            return {false, u"没有撤销导入：" + why};
        if (!now)
            return {false, u"没有撤销导入：导入的名片 "_s + code + u" 已经删除了。"_s};
    }
    // One transaction: the import is taken back whole or not at all.
    auto failed = [&tx](const QString& why) {
        tx.rollback();
        return data::HistoryResult{false, u"没有撤销导入：" + why};
    };
    if (!tx.begin())
        return failed(tx.sqlErrText());
    // The added cards go to the bin as deleted; the mark that follows names the restores.
    if (!outcome.added.isEmpty() && data::deleteCards(tx, outcome.added, &why) < 0)
        return failed(why);
    // The mark is made only when at least one merge has a version to go back to.
    if (std::any_of(outcome.versionsBefore.cbegin(), outcome.versionsBefore.cend(),
                    [](int v) { return v > 0; }) &&
        data::markChanges(tx, data::ChangeKind::Restored, u"undo import"_s, &why) < 0)
        return failed(why);
    for (qsizetype i = 0; i < outcome.mergedInto.size(); ++i) {
        if (outcome.versionsBefore[i] == 0)
            continue;
        // The stored position is passed as it is, counted from 1, unlike the list index in
        // saveImport, which is one less.
        const data::HistoryResult r =
            data::restoreCardWithin(tx, outcome.mergedInto[i], outcome.versionsBefore[i]);
        if (!r.ok)
            return failed(r.message);
    }
    if (!tx.commit())
        return failed(tx.sqlErrText());
    // Only merges with a version count as restored: stored positions 3 and 0 give 1.
    return {true,
            u"已撤销导入：%1 张导入的名片放进了回收站，%2 张合并过的名片已复原。"_s
                .arg(outcome.added.size())
                .arg(std::count_if(outcome.versionsBefore.cbegin(), outcome.versionsBefore.cend(),
                                   [](int v) { return v > 0; }))};
}

} // namespace exchange
