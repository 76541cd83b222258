#include "exchange/CardFiles.h"

#include "data/CardColumns.h"
#include "data/CardCsv.h"
#include "data/CardNumber.h"
#include "data/CardPhotos.h"
#include "data/CardVcard.h"
#include "data/Strokes.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "exchange/CardCompleter.h"
#include "exchange/Exchange.h"
#include "exchange/OrderedWork.h"
#include "platform/gbk.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>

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

} // namespace

void takeLargestNumber(std::optional<qint64>& largest, const engine::Cell& code) {
    if (!code)
        return;
    if (const std::optional<qint64> n = data::wholeCardNumber(*code);
        n && (!largest || *n > *largest))
        largest = n;
}

f::ReadResult completeCards(QList<engine::Record> cards, const QList<qint64>& lines,
                            engine::Transaction& transaction, const CardReadOptions& options,
                            QList<data::CardExtras>* extras,
                            QHash<qsizetype, QString>* renumbered) {
    if (extras)
        extras->resize(cards.size());
    const int code = data::cardColumnIndex(data::kCardKey);
    // Asked when the first card needs a new number: the cards before it kept their own.
    CardCompleter completer(transaction, options, [&](std::optional<qint64>& largest, QString*) {
        for (const engine::Record& card : std::as_const(cards)) {
            if (code < card.size())
                takeLargestNumber(largest, card[code]);
        }
        return true;
    });
    for (qsizetype i = 0; i < cards.size(); ++i) {
        QString why;
        if (!completer.complete(cards[i], extras ? &(*extras)[i] : nullptr, i,
                                i < lines.size() ? lines[i] : 0, &why))
            return fail(f::kInvalidInput, why);
        if (renumbered && !completer.renumberedFrom().isEmpty())
            renumbered->insert(i, completer.renumberedFrom());
    }
    f::ReadResult result;
    result.notes = completer.notes();
    result.rows = std::move(cards);
    result.code = int(result.rows.size());
    return result;
}

namespace {

// The rows of a CSV file, or of a workbook's sheet read as the same table.
f::CsvTable readRecords(const QString& path, const f::CsvRecordSink& take,
                        const engine::Progress& progress) {
    return cardFileKind(path) == CardFileKind::Xlsx ? f::readXlsxRecords(path, take, progress)
                                                    : f::readCsvRecords(path, take, progress);
}

// A record of a file on its way into cards: what the reading thread read, then what a
// worker made of it.
struct PipedCard {
    QStringList cells; // a CSV or sheet row
    f::SheetRow sheet; // or a sheet's row as cut, its cells read on a worker
    f::Vcard vcard;    // or a vCard
    qint64 line = 0;
    enum class Is { Card, Blank, Bad } is = Is::Card;
    QString bad; // why the row is no card
    FileCard card;
};

// What a data row of a CSV file (or sheet) under its heading gives: a card, a blank row or a
// bad one. Needs nothing but the heading, so workers can do it side by side.
void rowToCard(const data::CsvCards& csv, PipedCard& row) {
    data::CardFromVcard read = csv.row(row.cells);
    if (data::CsvCards::isBlank(read)) {
        row.is = PipedCard::Is::Blank;
        return;
    }
    if (row.cells.size() > csv.headingSize()) {
        bool extra = false;
        for (qsizetype i = csv.headingSize(); i < row.cells.size(); ++i)
            extra = extra || !row.cells[i].trimmed().isEmpty();
        if (extra) {
            row.is = PipedCard::Is::Bad;
            row.bad = QStringLiteral("第 %1 行：%2 个值，标题只有 %3 个")
                          .arg(row.line)
                          .arg(row.cells.size())
                          .arg(csv.headingSize());
            return;
        }
    }
    for (const engine::Cell& cell : read.card) {
        if (cell && cell->contains(QChar(u'\0'))) {
            row.is = PipedCard::Is::Bad;
            row.bad = QStringLiteral("第 %1 行：含有 NUL 字节（0x00）").arg(row.line);
            return;
        }
    }
    row.is = PipedCard::Is::Card;
    row.card.card = std::move(read.card);
    row.card.extras = std::move(read.extras);
    row.card.line = row.line;
    row.card.numbered = csv.takesColumn(data::cardColumnIndex(data::kCardKey));
}

// Takes what a row gave, in the file's order.
bool takeRow(PipedCard& row, CardFileCards& out, const FileCardSink& sink, qsizetype& cards) {
    switch (row.is) {
    case PipedCard::Is::Blank:
        if (++out.blankRows <= CardFileCards::kMaxListed)
            out.blank << QStringLiteral("第 %1 行").arg(row.line);
        return true;
    case PipedCard::Is::Bad:
        out.badCard(row.bad);
        return true;
    case PipedCard::Is::Card:
        break;
    }
    ++cards;
    return sink(row.card);
}

// A file that names no charset and reads best in another than GBK: said, so that a wrong
// guess is seen.
QString guessedCharsetNote(const QString& charset) {
    return QStringLiteral("文件没有注明字符集，按 %1 读入").arg(charset);
}

// The vCard's photo for the card, unless its header shows it is none to keep.
void takePhoto(f::Vcard& vcard, FileCard& card) {
    card.photo = std::move(vcard.photo);
    card.photoProblem = std::move(vcard.photoProblem);
    if (card.photo.isEmpty())
        return;
    if (QString why = data::photoDataProblem(card.photo); !why.isEmpty()) {
        card.photo.clear();
        card.photoProblem = std::move(why);
    }
}

// CSV (and xlsx) as people's programs write it: the heading is the first row that names a
// known column (LinkedIn puts notes above it); rows that give a card no field are no cards.
// With prepare, the rows are read on a thread of their own and turned into cards (and
// prepared) on workers; sink still gets them one by one, in order, on this thread.
void readCsvCards(const QString& path, const engine::Progress& progress, CardFileCards& out,
                  const FileCardSink& sink, const FileCardPrepare& prepare, qsizetype& cards) {
    data::CsvCards csv;
    QStringList before;
    // The rows before the heading, and the heading; false when there is none in sight.
    auto heading = [&](QStringList& cells, qint64 line) {
        if (csv.heading(cells))
            return true;
        if (before.size() >= 10)
            return false;
        before << QStringLiteral("第 %1 行").arg(line);
        return true;
    };
    f::CsvTable table;
    if (!prepare) {
        PipedCard row;
        table = readRecords(
            path,
            [&](QStringList& cells, qint64 line) {
                if (!csv.hasHeading())
                    return heading(cells, line);
                row.cells = std::move(cells);
                row.line = line;
                rowToCard(csv, row);
                return takeRow(row, out, sink, cards);
            },
            progress);
    } else if (cardFileKind(path) == CardFileKind::Xlsx) {
        // The reading thread only cuts the sheet into rows (until the heading, which it
        // reads); the workers read their cells. Faults and bounds are kept in the sheet's
        // order as the rows are taken.
        f::SheetRowsTaken taken;
        std::shared_ptr<const f::SheetRows> rowsReader;
        OrderedWork<PipedCard> work;
        f::CsvTable read;
        const bool finished = work.run(
            [&](OrderedWork<PipedCard>& into) {
                read = f::readXlsxRows(
                    path,
                    [&](f::SheetRow& row, const std::shared_ptr<const f::SheetRows>& rows) {
                        if (!csv.hasHeading()) {
                            rows->read(row);
                            switch (taken.take(row)) {
                            case f::SheetRowsTaken::Taken::Stop:
                                return false;
                            case f::SheetRowsTaken::Taken::Skipped:
                                return true;
                            case f::SheetRowsTaken::Taken::Texts:
                                return heading(row.texts, row.line);
                            }
                        }
                        if (!rowsReader)
                            rowsReader = rows;
                        PipedCard item;
                        item.sheet = std::move(row);
                        return into.put(std::move(item));
                    },
                    progress);
            },
            [&](PipedCard& item) {
                rowsReader->read(item.sheet);
                if (item.sheet.is != f::SheetRow::Is::Texts)
                    return;
                item.cells = std::move(item.sheet.texts);
                item.line = item.sheet.line;
                rowToCard(csv, item);
                item.cells = {};
                if (item.is == PipedCard::Is::Card)
                    prepare(item.card);
            },
            [&](PipedCard& item) {
                switch (taken.take(item.sheet)) {
                case f::SheetRowsTaken::Taken::Stop:
                    return false;
                case f::SheetRowsTaken::Taken::Skipped:
                    return true;
                case f::SheetRowsTaken::Taken::Texts:
                    break;
                }
                return takeRow(item, out, sink, cards);
            });
        table = taken.finish(read);
        // A card the sink refused stops the import even when the file was read to its end.
        if (!finished && !taken.stopped())
            table.code = f::kCancelled;
    } else {
        OrderedWork<PipedCard> work;
        const bool finished = work.run(
            [&](OrderedWork<PipedCard>& into) {
                table = readRecords(
                    path,
                    [&](QStringList& cells, qint64 line) {
                        if (!csv.hasHeading())
                            return heading(cells, line);
                        PipedCard row;
                        row.cells = std::move(cells);
                        row.line = line;
                        return into.put(std::move(row));
                    },
                    progress);
            },
            [&](PipedCard& row) {
                rowToCard(csv, row);
                row.cells = {};
                if (row.is == PipedCard::Is::Card)
                    prepare(row.card);
            },
            [&](PipedCard& row) { return takeRow(row, out, sink, cards); });
        // A card the sink refused stops the import even when the file was read to its end.
        if (!finished)
            table.code = f::kCancelled;
    }
    out.read.code = table.code;
    out.read.detail = table.detail;
    if (!csv.hasHeading() && table.code != f::kEmptyFile) {
        out.read.code = f::kInvalidInput;
        out.read.detail =
            QStringLiteral("标题行里没有认得的列（读了前 %1 行）").arg(before.size() + 1);
        return;
    }
    if (table.code == f::kCancelled && csv.hasHeading())
        return;
    if (!table.guessed.isEmpty())
        out.read.notes << guessedCharsetNote(table.guessed);
    if (!csv.unrecognised().isEmpty())
        out.read.notes << QStringLiteral("没有导入的列：") +
                              csv.unrecognised().join(QStringLiteral("、"));
    if (out.blankRows > 0)
        out.read.notes << QStringLiteral("%1 行没有任何认得的内容，没有导入：%2")
                              .arg(out.blankRows)
                              .arg(out.blank.mid(0, 10).join(QStringLiteral("、")) +
                                   (out.blankRows > 10 ? QStringLiteral(" 等") : QString()));
    if (table.code > 0 && cards == 0 && out.bad.isEmpty()) {
        out.read.code = f::kInvalidInput;
        out.read.detail =
            QStringLiteral("文件里没有一张名片有内容。认得的列：%1；没有认得的列：%2")
                .arg(csv.recognised().join(QStringLiteral("、")),
                     csv.unrecognised().isEmpty() ? QStringLiteral("无")
                                                  : csv.unrecognised().join(QStringLiteral("、")));
    }
}

} // namespace

void CardFileCards::badCard(const QString& line) {
    if (++badCount <= kMaxListed)
        bad << line;
}

CardFileCards streamCardFileCards(const QString& path, const engine::Progress& progress,
                                  const FileCardSink& sink, const FileCardPrepare& prepare) {
    CardFileCards out;
    f::ReadResult& read = out.read;
    qsizetype cards = 0;
    switch (cardFileKind(path)) {
    case CardFileKind::Csv:
    case CardFileKind::Xlsx:
        readCsvCards(path, progress, out, sink, prepare, cards);
        break;
    case CardFileKind::Vcard: {
        // Each card becomes a row as soon as it is read.
        bool stopped = false;
        f::VcardReadResult vcards;
        if (!prepare) {
            FileCard card;
            vcards = f::readVcards(
                path,
                [&](f::Vcard&& vcard) {
                    if (stopped)
                        return;
                    data::CardFromVcard read = data::cardFromVcard(vcard);
                    card.card = std::move(read.card);
                    card.extras = std::move(read.extras);
                    card.line = vcard.line;
                    takePhoto(vcard, card);
                    ++cards;
                    stopped = !sink(card);
                },
                progress);
        } else {
            OrderedWork<PipedCard> work;
            stopped = !work.run(
                [&](OrderedWork<PipedCard>& into) {
                    bool going = true;
                    vcards = f::readVcards(
                        path,
                        [&](f::Vcard&& vcard) {
                            if (!going)
                                return;
                            PipedCard item;
                            // Photos fill a run sooner, so that the cards in flight stay small.
                            const std::size_t weight = std::size_t(vcard.photo.size());
                            item.vcard = std::move(vcard);
                            going = into.put(std::move(item), weight);
                        },
                        [&](qint64 done, qint64 total) {
                            return going && (!progress || progress(done, total));
                        });
                },
                [&](PipedCard& item) {
                    data::CardFromVcard read = data::cardFromVcard(item.vcard);
                    item.card.card = std::move(read.card);
                    item.card.extras = std::move(read.extras);
                    item.card.line = item.vcard.line;
                    takePhoto(item.vcard, item.card);
                    item.vcard = {};
                    prepare(item.card);
                },
                [&](PipedCard& item) {
                    ++cards;
                    return sink(item.card);
                });
        }
        read.code = stopped ? int(f::kCancelled) : vcards.code;
        read.detail = vcards.detail;
        if (!vcards.guessedCharset.isEmpty())
            read.notes << guessedCharsetNote(vcards.guessedCharset);
        for (const QString& line : vcards.badCards)
            out.badCard(line);
        out.badCount = std::max<qsizetype>(out.badCount, vcards.badCount);
        break;
    }
    default:
        read = fail(f::kNotText, {});
        return out;
    }
    out.cards = cards;
    const bool someBad = out.badCount > 0;
    // With good cards beside them, every bad one is named (up to kMaxListed); without, too,
    // unless the reader named them already.
    if (someBad && (cards > 0 || read.detail.isEmpty()) &&
        (read.code > 0 || read.code == f::kInvalidInput)) {
        read.code = f::kInvalidInput;
        read.detail = out.bad.join(u'\n');
    }
    return out;
}

namespace {

// Whether a vCard file may hold our card numbers at all: a look for the property's name in
// its bytes costs next to nothing beside reading every card.
bool mayHoldCardNumbers(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray name = "fhl-code";
    QByteArray tail;
    for (bool first = true;; first = false) {
        QByteArray chunk = file.read(qint64(1) << 20);
        if (chunk.isEmpty())
            return false;
        // UTF-16 shows the name only once decoded.
        if (first && (chunk.startsWith("\xFF\xFE") || chunk.startsWith("\xFE\xFF") ||
                      chunk.left(64).contains('\0')))
            return true;
        chunk = tail + chunk.toLower();
        if (chunk.contains(name))
            return true;
        tail = chunk.right(name.size() - 1);
    }
}

} // namespace

std::optional<qint64> largestFileNumber(const QString& path, bool* ok, QString* why) {
    const int code = data::cardColumnIndex(data::kCardKey);
    if (cardFileKind(path) == CardFileKind::Vcard && !mayHoldCardNumbers(path)) {
        *ok = true;
        return std::nullopt;
    }
    std::optional<qint64> largest;
    const CardFileCards read = streamCardFileCards(path, {}, [&](FileCard& card) {
        takeLargestNumber(largest, card.card.value(code));
        return true;
    });
    *ok = read.read.code > 0 || read.badCount > 0;
    if (!*ok && why)
        *why = read.read.detail.isEmpty() ? f::importReason(read.read.code) : read.read.detail;
    return largest;
}

CardFileCards readCardFileCards(const QString& path, engine::Transaction& transaction,
                                const CardReadOptions& options) {
    const CardFileKind kind = cardFileKind(path);
    if (kind == CardFileKind::Dbase || kind == CardFileKind::Text) {
        CardFileCards out;
        out.read = f::importFile(path, dwSjdr().columns, options.progress);
        return out;
    }
    QList<engine::Record> cards;
    QList<qint64> lines;
    QList<data::CardExtras> extras;
    CardFileCards out = streamCardFileCards(path, options.progress, [&](FileCard& card) {
        cards.append(std::move(card.card));
        extras.append(std::move(card.extras));
        lines.append(card.line);
        return true;
    });
    f::ReadResult& read = out.read;
    const bool someBad = !out.bad.isEmpty();
    if ((read.code <= 0 && !someBad) || cards.isEmpty())
        return out;
    out.extras = options.keepsExtras ? std::move(extras) : QList<data::CardExtras>();
    const QStringList notes = read.notes;
    f::ReadResult done =
        completeCards(std::move(cards), lines, transaction, options,
                      options.keepsExtras ? &out.extras : nullptr, &out.renumbered);
    done.notes = notes + done.notes;
    if (someBad && done.code > 0) {
        done.code = f::kInvalidInput;
        done.detail = out.bad.join(u'\n');
    }
    out.read = std::move(done);
    return out;
}

f::ReadResult readCardFile(const QString& path, engine::Transaction& transaction,
                           const CardReadOptions& options) {
    CardFileCards cards = readCardFileCards(path, transaction, options);
    if (cards.read.code <= 0)
        cards.read.rows = {};
    return std::move(cards.read);
}

f::WriteResult exportCardFile(const QString& path, const engine::DataStore& store,
                              f::VcardVersion version, const engine::Progress& progress,
                              engine::Transaction* furtherData) {
    f::Rows rows;
    rows.count = store.rowCount();
    rows.views = [&store](qint64 index0, QList<f::CellView>& cells) {
        store.cellViews(int(index0) + 1, cells);
    };
    if (!furtherData)
        return exportCardRows(path, rows, version, progress);
    // The store holds its cards already; their further data is held beside them.
    QString why;
    if (cardFileKind(path) == CardFileKind::Vcard && data::ensureCardUids(*furtherData, &why) < 0)
        return {false, u"没能给名片编上 UID：" + why};
    const QStringList codes = storeCodes(store);
    const QSet<QString> wanted(codes.cbegin(), codes.cend());
    QHash<QString, data::CardExtras> extras;
    data::CsvExtrasColumns layout;
    if (!data::forEachExtras(
            *furtherData,
            [&](const QString& code, const data::CardExtras& more) {
                if (wanted.contains(code)) {
                    layout.fit(more);
                    extras.insert(code, more);
                }
                return true;
            },
            &why))
        return {false, u"读名片的更多资料出错：" + why};
    const int code = dwSjdr().columnIndex(data::kCardKey); // of the cells, from 0
    const ExtrasOf extrasOf = [&](const QList<f::CellView>& cells) {
        const f::CellView number = cells.value(code);
        return number ? extras.value(number->toString()) : data::CardExtras();
    };
    return exportCardRows(path, rows, version, progress, extrasOf, layout);
}

namespace {

// Rows with each card's further data: the whole of values cut in its columns, the rest in the
// columns after them. The views stay valid until the next row is fetched.
class RowsWithExtras {
public:
    RowsWithExtras(const f::Rows& rows, const ExtrasOf& extrasOf,
                   const data::CsvExtrasColumns& layout)
        : m_rows(rows), m_extrasOf(extrasOf), m_layout(layout),
          m_own(int(dwSjdr().columns.size())) {
        m_columns = dwSjdr().columns;
        for (const QString& heading : layout.headings())
            m_columns.append({heading, 0, heading});
    }
    const QList<engine::ColumnSpec>& columns() const { return m_columns; }

    f::Rows rows() {
        f::Rows out;
        out.count = m_rows.count;
        out.views = [this](qint64 index0, QList<f::CellView>& cells) { fetch(index0, cells); };
        return out;
    }

private:
    void fetch(qint64 index0, QList<f::CellView>& cells) {
        if (m_rows.views) {
            m_rows.views(index0, cells);
        } else {
            m_record = m_rows.at(index0);
            cells.clear();
            for (const engine::Cell& c : std::as_const(m_record))
                cells << (c ? f::CellView(*c) : std::nullopt);
        }
        cells.resize(m_own);
        m_extras = m_extrasOf(cells);
        for (auto it = m_extras.whole.cbegin(); it != m_extras.whole.cend(); ++it) {
            if (const int c = data::cardColumnIndex(it.key()); c >= 0 && c < m_own)
                cells[c] = QStringView(it.value());
        }
        m_layout.cells(m_extras, m_more);
        for (const QString& value : std::as_const(m_more))
            cells << (value.isEmpty() ? std::nullopt : f::CellView(value));
    }

    const f::Rows& m_rows;
    const ExtrasOf& m_extrasOf;
    const data::CsvExtrasColumns& m_layout;
    const int m_own;
    QList<engine::ColumnSpec> m_columns;
    engine::Record m_record;
    data::CardExtras m_extras;
    QStringList m_more;
};

} // namespace

f::WriteResult exportCardRows(const QString& path, const f::Rows& rows, f::VcardVersion version,
                              const engine::Progress& progress, const ExtrasOf& extrasOf,
                              const data::CsvExtrasColumns& extraColumns) {
    const CardFileKind kind = cardFileKind(path);
    if ((kind == CardFileKind::Csv || kind == CardFileKind::Xlsx) && extrasOf) {
        RowsWithExtras withExtras(rows, extrasOf, extraColumns);
        const f::Rows all = withExtras.rows();
        return kind == CardFileKind::Csv ? f::writeCsv(path, withExtras.columns(), all, progress)
                                         : f::writeXlsx(path, withExtras.columns(), all, progress);
    }
    switch (kind) {
    case CardFileKind::Csv:
        return f::writeCsv(path, dwSjdr().columns, rows, progress);
    case CardFileKind::Xlsx:
        return f::writeXlsx(path, dwSjdr().columns, rows, progress);
    case CardFileKind::Vcard: {
        QList<f::CellView> cells;
        // One time for the whole export: the cards' revision is the moment it was written.
        const QString rev = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss'Z'");
        return f::writeVcards(
            path, rows.count,
            [&](qint64 i, QList<f::VcardField>& fields) {
                rows.views(i, cells);
                if (extrasOf)
                    data::cardVcardFields(cells, extrasOf(cells), version, fields, rev);
                else
                    data::cardVcardFields(cells, fields);
            },
            version, progress);
    }
    default:
        return {false, QStringLiteral("不是 .vcf、.csv 或 .xlsx 文件")};
    }
}

} // namespace exchange
