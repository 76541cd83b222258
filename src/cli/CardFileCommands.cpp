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

// The cards of a stream taken a batch at a time, so that the further data of a whole batch is
// read in one query (one a card made a million queries), and handed on one card at a time.
struct CardBatches {
    CardBatches(engine::RowStream& stream, engine::Transaction* extrasTx)
        : stream(stream), extrasTx(extrasTx), columns(int(exchange::dwSjdr().columns.size())),
          code(exchange::dwSjdr().columnIndex(data::kCardKey)) {}

    // The next card's cells, all null once the stream failed or ended early.
    void next(QList<f::CellView>& cells) {
        if (at == batch.size() && !failed)
            fill();
        cells.resize(columns);
        if (at == batch.size()) {
            failed = true;
            cells.fill(std::nullopt);
            current = {};
            return;
        }
        const engine::Record& card = batch[at++];
        for (int c = 0; c < columns; ++c)
            cells[c] = c < card.size() && card[c] ? f::CellView(*card[c]) : std::nullopt;
        current = code >= 0 && card[code] ? more.value(*card[code]) : data::CardExtras();
    }
    // The further data of the card last handed on.
    data::CardExtras extras() const { return current; }

    engine::RowStream& stream;
    engine::Transaction* extrasTx;
    const int columns;
    const int code;
    bool failed = false;
    QString extrasError;

private:
    // Qt looks up every bound value of a query by its position, so a batch stays small.
    static constexpr int kBatch = 100;

    void fill() {
        batch.clear();
        more.clear();
        at = 0;
        QList<f::CellView> cells;
        QStringList codes;
        while (batch.size() < kBatch && stream.next(cells)) {
            engine::Record card(columns);
            for (int c = 0; c < columns && c < cells.size(); ++c) {
                if (cells[c])
                    card[c] = cells[c]->toString();
            }
            if (code >= 0 && card[code])
                codes << *card[code];
            batch.append(std::move(card));
        }
        if (!extrasTx || codes.isEmpty())
            return;
        QSqlQuery query(extrasTx->database());
        query.setForwardOnly(true);
        const QStringList marks(codes.size(), QStringLiteral("?"));
        query.prepare(QStringLiteral("SELECT code, uid, data FROM mp_more WHERE code IN (") +
                      marks.join(u", ") + u')');
        for (const QString& c : std::as_const(codes))
            query.addBindValue(c);
        if (!query.exec()) {
            // A card file from before the further data has none to give.
            extrasError = query.lastError().text();
            extrasTx = nullptr;
            return;
        }
        while (query.next())
            more.insert(query.value(0).toString(),
                        data::extrasFromRow(query.value(1), query.value(2)));
    }

    QList<engine::Record> batch;
    QHash<QString, data::CardExtras> more;
    qsizetype at = 0;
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
    engine::Transaction extrasTx;
    extrasTx.parameters = tx.parameters;
    extrasTx.connect();
    // The cards are read while the file is written; none is held beyond a batch in flight.
    engine::RowStream stream(tx, exchange::dwSjdr());
    const qint64 count = stream.start();
    if (count < 0) {
        err() << "读名片出错：" << stream.error() << "\n";
        return Refused;
    }
    CardBatches batches(stream, extrasTx.isConnected() ? &extrasTx : nullptr);
    f::Rows rows;
    rows.count = count;
    rows.views = [&](qint64, QList<f::CellView>& cells) { batches.next(cells); };
    const exchange::ExtrasOf extrasOf = [&](const QList<f::CellView>&) { return batches.extras(); };
    bool& readFailed = batches.failed;
    const engine::Progress shown = progressLine(QStringLiteral("导出"));
    // A failed read stops the writer, which then leaves the old file as it was.
    const engine::Progress progress = [&](qint64 done, qint64 total) {
        return !readFailed && (!shown || shown(done, total));
    };
    const f::WriteResult written =
        exchange::exportCardRows(path, rows, version, progress, extrasOf, extraColumns);
    if (!batches.extrasError.isEmpty())
        err() << "注意：读名片的更多资料出错（" << batches.extrasError
              << "），之后的名片导出时没有带上。\n";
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
        err() << "不能写文件 " << output << "：" << why << "\n";
        return Refused;
    }
    leftOut.removeDuplicates();
    if (!leftOut.isEmpty())
        err() << "二维码放不下整张名片，省去了：" << leftOut.join(QStringLiteral("、")) << "\n";
    out() << "已把名片 " << args[0] << " 写成二维码 " << output << "\n";
    return Done;
}

} // namespace cli
