#include "exchange/CardFiles.h"

#include "data/CardColumns.h"
#include "data/CardNumber.h"
#include "data/CardVcard.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "exchange/Exchange.h"
#include "platform/gbk.h"

#include <QFileInfo>

namespace exchange {

namespace f = engine::formats;

CardFileKind cardFileKind(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"dbf")
        return CardFileKind::Dbase;
    if (suffix == u"txt")
        return CardFileKind::Text;
    if (suffix == u"xls")
        return CardFileKind::Excel;
    if (suffix == u"vcf" || suffix == u"vcard")
        return CardFileKind::Vcard;
    if (suffix == u"csv")
        return CardFileKind::Csv;
    if (suffix == u"xlsx")
        return CardFileKind::Xlsx;
    return CardFileKind::None;
}

QString importInitials(QStringView text, const data::InitialsData& initials, bool person,
                       int maxLength) {
    return person ? data::personInitials(text, initials, maxLength)
                  : data::companyInitials(text, initials, maxLength);
}

QStringList storeCodes(const engine::DataStore& store) {
    QStringList codes;
    const int code = store.columnIndex(data::kCardKey);
    codes.reserve(store.rowCount());
    for (int row = 1; row <= store.rowCount(); ++row) {
        if (const engine::Cell value = store.item(row, code))
            codes.append(*value);
    }
    return codes;
}

namespace {

f::ReadResult fail(int code, const QString& detail) {
    f::ReadResult r;
    r.code = code;
    r.detail = detail;
    return r;
}

// "第 3 张名片（张三）", with the line it starts on when the file has lines of cards.
QString cardLabel(const engine::Record& card, qsizetype index, const QList<qint64>& lines) {
    QString who;
    for (const char16_t* column : {u"name", u"dwmc", u"code"}) {
        const engine::Cell& c = card[data::cardColumnIndex(column)];
        if (c && !c->isEmpty()) {
            who = *c;
            break;
        }
    }
    QString label = QStringLiteral("第 %1 张名片").arg(index + 1);
    if (index < lines.size())
        label += QStringLiteral("（第 %1 行").arg(lines[index]) +
                 (who.isEmpty() ? QStringLiteral("）") : u"，" + who + u"）");
    else if (!who.isEmpty())
        label += u"（" + who + u"）";
    return label;
}

} // namespace

f::ReadResult completeCards(QList<engine::Record> cards, const QList<qint64>& lines,
                            engine::Transaction& transaction, const CardReadOptions& options) {
    const QList<data::CardColumn>& columns = data::cardColumns();
    f::ReadResult result;
    result.code = 0;

    // Values too long for their column: refused, or cut and told.
    for (qsizetype i = 0; i < cards.size(); ++i) {
        engine::Record& card = cards[i];
        card.resize(data::kCardColumnCount);
        for (int c = 0; c < data::kCardColumnCount; ++c) {
            if (!card[c])
                continue;
            const int length = gbk::byteLength(*card[c]);
            if (length <= columns[c].width)
                continue;
            const QString where =
                cardLabel(card, i, lines) + u"的" + QString::fromUtf16(columns[c].title);
            if (!options.cut)
                return fail(f::kInvalidInput, QStringLiteral("%1：%2 字节，最多 %3 字节")
                                                  .arg(where)
                                                  .arg(length)
                                                  .arg(columns[c].width));
            const QString kept = gbk::truncated(*card[c], columns[c].width);
            result.notes << QStringLiteral("%1截到 %2 字节：去掉了“%3”")
                                .arg(where)
                                .arg(columns[c].width)
                                .arg(card[c]->mid(kept.size()));
            card[c] = kept;
        }
    }

    // Initials where the file has none, as the editor fills them.
    const int dwmc = data::cardColumnIndex(u"dwmc"), name = data::cardColumnIndex(u"name");
    const int dwpy = data::cardColumnIndex(u"dwpy"), xmpy = data::cardColumnIndex(u"xmpy");
    bool needPinyin = false;
    for (const engine::Record& card : std::as_const(cards))
        needPinyin = needPinyin || (card[dwmc] && !card[dwpy]) || (card[name] && !card[xmpy]);
    if (needPinyin) {
        const data::InitialsData initials = data::loadInitialsData(transaction);
        for (engine::Record& card : cards) {
            if (card[dwmc] && !card[dwpy])
                card[dwpy] = importInitials(*card[dwmc], initials, false, columns[dwpy].width);
            if (card[name] && !card[xmpy])
                card[xmpy] = importInitials(*card[name], initials, true, columns[xmpy].width);
            for (int c : {dwpy, xmpy}) {
                if (card[c] && card[c]->isEmpty())
                    card[c].reset();
            }
        }
    }

    // New numbers for cards that come without one, above every number in use.
    const int code = data::cardColumnIndex(data::kCardKey);
    bool needNumbers = false;
    QStringList taken = options.pendingCodes;
    for (const engine::Record& card : std::as_const(cards)) {
        if (card[code] && !card[code]->isEmpty())
            taken.append(*card[code]);
        else
            needNumbers = true;
    }
    if (needNumbers) {
        const data::CardNumberResult first = data::makeCardNumber(transaction, taken);
        if (!first.number)
            return fail(f::kInvalidInput, first.error);
        qint64 next = first.number->toLongLong();
        for (engine::Record& card : cards) {
            if (card[code] && !card[code]->isEmpty())
                continue;
            const QString number = QString::number(next++);
            if (gbk::byteLength(number) > columns[code].width)
                return fail(f::kInvalidInput,
                            QStringLiteral("编码已用到 99999999，不能再增加名片。"));
            card[code] = number;
        }
    }
    result.rows = std::move(cards);
    result.code = int(result.rows.size());
    return result;
}

f::ReadResult readCardFile(const QString& path, engine::Transaction& transaction,
                           const CardReadOptions& options) {
    const QList<engine::ColumnSpec>& columns = dwSjdr().columns;
    f::ReadResult read;
    QList<qint64> lines;
    QStringList notes;
    switch (cardFileKind(path)) {
    case CardFileKind::Dbase:
    case CardFileKind::Text:
        return f::importFile(path, columns, options.progress);
    case CardFileKind::Csv:
        read = f::readCsv(path, columns, options.progress);
        break;
    case CardFileKind::Xlsx:
        read = f::readXlsx(path, columns, options.progress);
        break;
    case CardFileKind::Vcard: {
        // Each card becomes a row as soon as it is read.
        const f::VcardReadResult cards = f::readVcards(
            path,
            [&](f::Vcard&& vcard) {
                data::CardFromVcard card = data::cardFromVcard(vcard);
                if (!card.leftOut.isEmpty())
                    notes << QStringLiteral("第 %1 行起的名片没有放进其他联系：").arg(vcard.line) +
                                 card.leftOut.join(QStringLiteral("、"));
                read.rows.append(std::move(card.card));
                lines.append(vcard.line);
            },
            options.progress);
        read.code = cards.code;
        read.detail = cards.detail;
        break;
    }
    case CardFileKind::Excel:
    case CardFileKind::None:
        return fail(f::kNotText, {});
    }
    if (read.code <= 0)
        return read;
    f::ReadResult done = completeCards(std::move(read.rows), lines, transaction, options);
    done.notes = read.notes + notes + done.notes;
    return done;
}

f::WriteResult exportCardFile(const QString& path, const engine::DataStore& store,
                              f::VcardVersion version, const engine::Progress& progress) {
    f::Rows rows;
    rows.count = store.rowCount();
    rows.views = [&store](qint64 index0, QList<f::CellView>& cells) {
        store.cellViews(int(index0) + 1, cells);
    };
    return exportCardRows(path, rows, version, progress);
}

f::WriteResult exportCardRows(const QString& path, const f::Rows& rows, f::VcardVersion version,
                              const engine::Progress& progress) {
    switch (cardFileKind(path)) {
    case CardFileKind::Csv:
        return f::writeCsv(path, dwSjdr().columns, rows, progress);
    case CardFileKind::Xlsx:
        return f::writeXlsx(path, dwSjdr().columns, rows, progress);
    case CardFileKind::Vcard: {
        QList<f::CellView> cells;
        return f::writeVcards(
            path, rows.count,
            [&](qint64 i, QList<f::VcardField>& fields) {
                rows.views(i, cells);
                data::cardVcardFields(cells, fields);
            },
            version, progress);
    }
    default:
        return {false, QStringLiteral("不是 .vcf、.csv 或 .xlsx 文件")};
    }
}

} // namespace exchange
