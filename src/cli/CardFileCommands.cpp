#include "cli/CardFileCommands.h"

#include "data/CardColumns.h"
#include "data/CardExtras.h"
#include "data/CardVcard.h"
#include "engine/DataStore.h"
#include "engine/RowStream.h"
#include "engine/Transaction.h"
#include "engine/ViewDefinition.h"
#include "engine/formats/QrCode.h"
#include "exchange/CardFiles.h"
#include "exchange/Exchange.h"

#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

namespace cli {

namespace f = engine::formats;

bool isCardFileExport(const QString& path) {
    const exchange::CardFileKind kind = exchange::cardFileKind(path);
    return kind == exchange::CardFileKind::Vcard || kind == exchange::CardFileKind::Csv ||
           kind == exchange::CardFileKind::Xlsx;
}

namespace {

// The cards of a stream, each with its further data: the stream reads both tables at once
// (mp LEFT JOIN mp_more), so no card waits on a query of its own.
struct CardsWithExtras {
    CardsWithExtras(engine::RowStream& stream, bool withExtras)
        : stream(stream), columns(int(exchange::dwSjdr().columns.size())), withExtras(withExtras) {}

    // The next card's cells, all null once the stream failed or ended early.
    void next(QList<f::CellView>& cells) {
        current = data::CardExtras();
        if (failed || !stream.next(cells)) {
            failed = true;
            cells.resize(columns);
            cells.fill(std::nullopt);
            return;
        }
        if (withExtras) {
            const f::CellView uid = cells.value(columns), more = cells.value(columns + 1);
            if (uid || more)
                current = data::extrasFromRow(uid ? QVariant(uid->toString()) : QVariant(),
                                              more ? QVariant(more->toString()) : QVariant());
        }
        cells.resize(columns);
    }
    // The further data of the card last handed on.
    const data::CardExtras& extras() const { return current; }

    engine::RowStream& stream;
    const int columns;
    const bool withExtras;
    bool failed = false;

private:
    data::CardExtras current;
};

} // namespace

int exportCardFileCommand(engine::Transaction& tx, const QString& path, const QString& vcard) {
    f::VcardVersion version = f::VcardVersion::V30;
    if (vcard == u"2.1")
        version = f::VcardVersion::V21;
    else if (vcard == u"4.0")
        version = f::VcardVersion::V40;
    else if (!vcard.isEmpty() && vcard != u"3.0")
        return usageError(u"不能写 vCard " + vcard + u"，可选 2.1、3.0 或 4.0");
    if (!vcard.isEmpty() && exchange::cardFileKind(path) != exchange::CardFileKind::Vcard)
        return usageError(QStringLiteral("--vcard 只用于 .vcf 文件"));
    // Each card of a vCard export carries its UID, made once and kept from then on. Every
    // export carries the cards' further data, read through a connection of its own beside the
    // stream of cards; a CSV or xlsx file first learns how many phones, e-mails and IM
    // addresses a card has at most, for its headings.
    const bool vcf = exchange::cardFileKind(path) == exchange::CardFileKind::Vcard;
    data::CsvExtrasColumns extraColumns;
    QString why;
    if (vcf) {
        if (data::ensureCardUids(tx, &why) < 0)
            err() << "注意：没能给名片编上 UID（" << why << "），导出的名片没有 UID。\n";
    } else if (!data::forEachExtras(
                   tx,
                   [&](const QString&, const data::CardExtras& extras) {
                       extraColumns.fit(extras);
                       return true;
                   },
                   &why)) {
        err() << "读名片的更多资料出错：" << why << "\n";
        return Refused;
    }
    // A card file from before the further data has none to give.
    const bool withExtras = tx.database().tables().contains(QStringLiteral("mp_more"));
    engine::ViewDefinition cards = exchange::dwSjdr();
    if (withExtras) {
        cards.columns.append({QStringLiteral("mp_more.uid"), 0, {}});
        cards.columns.append({QStringLiteral("mp_more.data"), 0, {}});
        cards.join = QStringLiteral("LEFT JOIN mp_more ON mp_more.code = mp.code");
    }
    // The cards are read while the file is written; none is held beyond a batch in flight.
    engine::RowStream stream(tx, cards);
    const qint64 count = stream.start();
    if (count < 0) {
        err() << "读名片出错：" << stream.error() << "\n";
        return Refused;
    }
    CardsWithExtras source(stream, withExtras);
    f::Rows rows;
    rows.count = count;
    rows.views = [&](qint64, QList<f::CellView>& cells) { source.next(cells); };
    const exchange::ExtrasOf extrasOf = [&](const QList<f::CellView>&) { return source.extras(); };
    bool& readFailed = source.failed;
    const engine::Progress shown = progressLine(QStringLiteral("导出"));
    // A failed read stops the writer, which then leaves the old file as it was.
    const engine::Progress progress = [&](qint64 done, qint64 total) {
        return !readFailed && (!shown || shown(done, total));
    };
    const f::WriteResult written =
        exchange::exportCardRows(path, rows, version, progress, extrasOf, extraColumns);
    endProgressLine(shown);
    if (readFailed) {
        err() << "读名片出错：" << stream.error() << "\n";
        return Refused;
    }
    if (!written.ok) {
        err() << "文件保存失败：" << written.error << "\n";
        return Refused;
    }
    out() << "已导出 " << count << " 张名片到 " << path << "\n";
    return Done;
}

void printNotes(const QStringList& notes) {
    for (const QString& note : notes)
        err() << "注意：" << note << "\n";
    err().flush();
}

int qrCommand(const Invocation& call) {
    QStringList args = call.args;
    QString output;
    if (const qsizetype o = args.indexOf(QStringLiteral("-o")); o >= 0 && o + 1 < args.size()) {
        output = args[o + 1];
        args.remove(o, 2);
    }
    if (output.isEmpty())
        return usageError(QStringLiteral("缺少 -o 要写的文件"));
    if (args.isEmpty())
        return usageError(QStringLiteral("缺少名片编号"));
    if (args.size() != 1)
        return Usage;
    const QString suffix = QFileInfo(output).suffix().toLower();
    if (suffix != u"png" && suffix != u"svg")
        return usageError(QStringLiteral("二维码只写 .png 或 .svg 文件"));
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;

    engine::ViewDefinition oneCard = exchange::dwSjdr();
    oneCard.where = QStringLiteral("code = :s_code");
    oneCard.arguments = {QStringLiteral("s_code")};
    oneCard.updateTable.clear();
    engine::DataStore cards;
    cards.setDefinition(&oneCard);
    cards.setTransaction(&tx);
    if (cards.retrieve({args[0]}) < 0) {
        err() << "读名片出错：" << cards.lastError() << "\n";
        return Refused;
    }
    if (cards.rowCount() == 0) {
        err() << "没有编号为 " << args[0] << " 的名片。\n";
        return Refused;
    }
    QList<f::CellView> cells;
    cards.cellViews(1, cells);
    QList<f::VcardField> fields;
    data::cardVcardFields(cells, fields);

    // A phone needs the name and the numbers more than the business details: those go first
    // when the card does not fit one code.
    QStringList leftOut;
    std::optional<f::QrCode> code;
    while (!fields.isEmpty()) {
        QByteArray bytes;
        f::appendVcard(bytes, fields, f::VcardVersion::V30);
        code = f::encodeQr(bytes);
        if (code)
            break;
        leftOut.prepend(data::vcardFieldTitle(fields.takeLast()));
    }
    if (!code) {
        err() << "这张名片放不进一个二维码。\n";
        return Refused;
    }
    QString why;
    if (!f::writeQr(*code, output, &why)) {
        err() << why << "\n";
        return Refused;
    }
    leftOut.removeDuplicates();
    if (!leftOut.isEmpty())
        err() << "二维码放不下整张名片，省去了：" << leftOut.join(QStringLiteral("、")) << "\n";
    out() << "已把名片 " << args[0] << " 写成二维码 " << output << "\n";
    return Done;
}

} // namespace cli
