/*
 * Saves a stack of corrected cards as new rows within one transaction. For each card a number is
 * drawn, overlong values and copied photos go to the further data under that number, and a row is
 * filled in a store held in memory. The store is written once, after the last card, so a failure
 * at any card leaves through the same cleanup.
 */
#include "scan/ScannedStack.h"

#include "data/CardColumns.h"
#include "data/CardExtras.h"
#include "data/CardListing.h"
#include "data/CardNumber.h"
#include "data/CardPhotos.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "platform/gbk.h"
#include "scan/ScannedCard.h"

#include <QFile>

namespace scan {

StackSaved saveScannedCards(engine::Transaction& tx, const QList<StackedCard>& cards,
                            const data::InitialsData& initials) {
    StackSaved saved;
    QStringList copied;
    // The rollback covers the database alone, so the photo files copied so far are removed by
    // name. Resetting the result also drops the numbers already collected.
    auto failed = [&](const QString& why) {
        tx.rollback();
        for (const QString& name : copied)
            QFile::remove(data::photoPath(tx, name));
        saved = {};
        saved.message = QStringLiteral("数据保存出错，没有保存任何名片：") + why;
        return saved;
    };
    if (cards.isEmpty()) {
        saved.message = QStringLiteral("没有选中要保存的名片。");
        return saved;
    }
    if (!tx.begin())
        return failed(tx.sqlErrText());
    engine::DataStore store;
    store.setDefinition(&data::cardListDefinition());
    store.setTransaction(&tx);
    QString why;
    for (const StackedCard& card : cards) {
        // The numbers given earlier in this stack are passed along, as their rows are still only
        // in the store.
        const data::CardNumberResult number = data::makeCardNumber(tx, saved.codes);
        if (!number.number)
            return failed(number.error);
        const QString code = *number.number;
        data::CardExtras extras;
        for (auto it = card.fields.begin(); it != card.fields.end(); ++it) {
            const int width = data::cardColumnWidth(it.key());
            // Measured in GBK bytes, as fillRow cuts: with a width of 40, twenty Chinese
            // characters fit, and a twenty-first sends the whole value to the further data.
            if (width > 0 && gbk::byteLength(it.value()) > width)
                extras.whole.insert(it.key(), it.value());
        }
        for (const QString& photo : card.photos) {
            const QString name = data::keepPhoto(tx, code, photo, &why);
            if (name.isEmpty())
                return failed(why);
            copied << name;
            extras.photos << name;
        }
        // The further data before the card, so that the history counts no change.
        if (!extras.isEmpty() && !data::writeExtras(tx, code, extras, &why))
            return failed(why);
        const int row = store.insertRow(0);
        store.setItem(row, data::kCardKey, code);
        fillRow(store, row, card.fields);
        // Must follow fillRow, since the initials and stroke count are derived from the row's name
        // and company.
        fillInitials(store, row, initials);
        saved.codes << code;
    }
    if (!engine::saveView(store, tx, &why))
        return failed(why);
    saved.ok = true;
    saved.message = QStringLiteral("已保存 %1 张名片（编号 %2），照片与名片一起保存。")
                        .arg(saved.codes.size())
                        .arg(saved.codes.join(QStringLiteral("、")));
    return saved;
}

} // namespace scan
