#include "cli/CardCommands.h"

#include "cli/CardFileCommands.h"
#include "cli/DuplicateCommands.h"
#include "cli/Install.h"
#include "cli/TerminalText.h"
#include "context/Settings.h"
#include "data/Backups.h"
#include "data/CardColumns.h"
#include "data/CardExtras.h"
#include "data/CardNumber.h"
#include "data/CardPhotos.h"
#include "data/Duplicates.h"
#include "data/History.h"
#include "engine/DataStore.h"
#include "engine/RowStream.h"
#include "engine/TableWriter.h"
#include "engine/Transaction.h"
#include "engine/formats/Formats.h"
#include "exchange/CardCompleter.h"
#include "exchange/CardFiles.h"
#include "exchange/Exchange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <atomic>

namespace cli {
namespace {

// Why a file given to import cannot be imported, told before the card file is opened; empty
// when it is a kind the tool reads and can be read.
QString unimportable(const QString& path, const QString& settingsFile) {
    static const QString extensions = QStringLiteral(".dbf、.txt、.vcf、.csv 或 .xlsx");
    static const QString kinds = u"能导入的是 " + extensions + u" 文件";
    const QFileInfo info(path);
    if (namesFolder(path))
        return path + u" 是一个文件夹，不是文件；请给出其中要导入的文件（" + extensions + u"）。";
    if (!info.exists())
        return u"找不到要导入的文件 " + path + u"，没有导入。";
    const exchange::CardFileKind kind = exchange::cardFileKind(info.fileName());
    if (kind == exchange::CardFileKind::None || kind == exchange::CardFileKind::Excel) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16)) {
            // Replacing the card file with itself is no advice to give.
            if (settingsFileProblem(settingsFile).isEmpty() &&
                info.canonicalFilePath() ==
                    QFileInfo(context::cardFileParameters(settingsFile).database)
                        .canonicalFilePath())
                return path + u" 就是设置文件 " + settingsFile +
                       u" 指定的名片库，里面的名片已经在了，没有导入。";
            return path + u" 是一个名片库（SQLite 数据库），不能导入；" + kinds +
                   u"。\n要用它替换现在的名片库：fenghelu-cli restore-backup " + path +
                   u"\n要取出它的名片：在一个设置文件的 [database] 一节写 database=" + path +
                   u"，用 fenghelu-cli --settings 那个设置文件 export 名片.csv 导出，"
                   u"再导入名片.csv。";
        }
        if (kind == exchange::CardFileKind::Excel)
            return u"不能导入 " + path + u"：" + kinds + u"；.xls 文件请先另存为 .xlsx。";
        return u"不能导入 " + path + u"：不认识这种文件；" + kinds + u"。";
    }
    if (!info.isReadable())
        return u"不能读 " + path + u"：没有读这个文件的权限，没有导入。";
    return {};
}

int exportCards(engine::Transaction& tx, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (engine::formats::exportTypeForName(name) == engine::formats::ExportType::None) {
        err() << "文件名 " << name << " 里没有 .dbf、.txt、.xls、.vcf、.csv 或 .xlsx，没有导出。\n";
        return 1;
    }
    // The cards are read while the file is written; none is held beyond the rows in flight.
    engine::RowStream stream(tx, exchange::dwSjdr());
    const qint64 count = stream.start();
    if (count < 0) {
        err() << "读名片出错：" << stream.error() << "\n";
        return 1;
    }
    bool readFailed = false;
    // Every card's number, in one text, to name the cards a file's fields cut.
    const int key = exchange::dwSjdr().columnIndex(data::kCardKey);
    QString codes;
    std::vector<qsizetype> codeEnds;
    engine::formats::Rows rows;
    rows.count = count;
    rows.views = [&](qint64, QList<engine::formats::CellView>& cells) {
        if (!readFailed && !stream.next(cells))
            readFailed = true;
        if (readFailed)
            cells.fill(std::nullopt);
        if (key >= 0 && cells[key])
            codes += *cells[key];
        codeEnds.push_back(codes.size());
    };
    const engine::Progress shown = progressLine(QStringLiteral("导出"));
    // A failed read stops the writer, which then leaves the old file as it was.
    const engine::Progress progress = [&](qint64 done, qint64 total) {
        return !readFailed && (!shown || shown(done, total));
    };
    const exchange::ExportResult result =
        exchange::exportRows(path, name, rows, progress, [&](qint64 row0) {
            const qsizetype begin = row0 == 0 ? 0 : codeEnds[size_t(row0 - 1)];
            return codes.mid(begin, codeEnds[size_t(row0)] - begin);
        });
    endProgressLine(shown);
    if (readFailed) {
        err() << "读名片出错：" << stream.error() << "\n";
        return 1;
    }
    if (result.status != 1) {
        err() << "文件保存失败：" << result.error << "\n";
        return 1;
    }
    out() << "已导出 " << count << " 张名片到 " << path << "\n";
    if (!result.cut.isEmpty())
        err() << "注意：以下名片的内容比文件的字段长，导出时被截断了：\n"
              << exchange::cutReport(result.cut).details << "\n";
    return 0;
}

// The keys of the cards already there, read a batch at a time: what a new card is compared with.
bool readExistingCards(engine::Transaction& tx, data::ExistingCards& existing, QString* why) {
    engine::RowStream stream(tx, exchange::dwSjdr());
    if (stream.start() < 0) {
        *why = stream.error();
        return false;
    }
    QList<std::optional<QStringView>> cells;
    engine::Record card;
    while (stream.next(cells)) {
        card.resize(cells.size());
        for (qsizetype c = 0; c < cells.size(); ++c)
            card[c] = cells[c] ? engine::Cell(cells[c]->toString()) : engine::Cell();
        existing.add(card);
    }
    if (!stream.error().isEmpty()) {
        *why = stream.error();
        return false;
    }
    return true;
}

// The end of an import's report: the new cards that look like cards already there.
void printLookAlikes(const QStringList& duplicates, qsizetype count) {
    if (duplicates.isEmpty())
        return;
    out() << "其中 " << count << " 张可能与已有名片重复：\n";
    for (const QString& line : duplicates)
        out() << "  " << printable(line) << "\n";
    out() << "查看和合并：fenghelu-cli duplicates\n";
}

// A text or dBase file streams into the card file: each card is read, checked and inserted
// as it comes, all in one transaction, so memory stays the same whatever the file's size
// and a failure anywhere, the last card included, leaves the card file as it was.
int streamCards(engine::Transaction& tx, const QString& path, bool replace) {
    namespace f = engine::formats;
    const engine::ViewDefinition& definition = exchange::dwSjdr();
    // Against the cards as they are before the import: a file imported twice names its cards.
    data::ExistingCards existing;
    if (QString why; !replace && !readExistingCards(tx, existing, &why)) {
        err() << "读名片出错：" << why << "\n";
        return 1;
    }
    engine::TableWriter writer(tx, definition);
    qint64 deleted = 0;
    if (replace) {
        QString why;
        if (!data::backupBeforeReplacing(tx, &why)) {
            err() << why << "\n";
            return 1;
        }
        if (data::markChanges(tx, data::ChangeKind::Replaced, QStringLiteral("import"), &why) < 0) {
            tx.rollback();
            err() << "数据保存出错，没有写入任何名片：" << why << "\n";
            return 1;
        }
        // One statement for all the old cards, inside the same transaction.
        if ((deleted = writer.deleteAll()) < 0) {
            tx.rollback();
            err() << "数据保存出错，没有写入任何名片：" << writer.lastError() << "\n";
            return 1;
        }
    }
    // An import that appends records which cards it adds, so that undo-import can take them out.
    data::AddedCards added;
    if (QString why; !replace && !added.begin(tx, &why, true)) {
        tx.rollback();
        err() << "数据保存出错，没有写入任何名片：" << why << "\n";
        return 1;
    }
    QStringList duplicates;
    QString writeError;
    int index = 0;
    const engine::Progress progress = progressLine(QStringLiteral("导入"));
    const f::ReadResult read = f::streamImportFile(
        path, definition.columns,
        [&](const engine::Record& card) {
            if (const QList<data::DuplicateMatch> like = existing.match(index, card);
                !like.isEmpty())
                duplicates << data::matchLine(card, like);
            ++index;
            if (!writer.insert(card)) {
                writeError = writer.lastError();
                return false;
            }
            return added.add(card.value(0).value_or(QString()), &writeError);
        },
        progress);
    endProgressLine(progress);
    const bool recorded = read.code <= 0 || added.finish(&writeError);
    if (read.code <= 0 || !recorded || !tx.commit()) {
        const QString why = tx.sqlErrText();
        tx.rollback();
        if (!writeError.isEmpty() || read.code > 0) {
            err() << "数据保存出错，没有写入任何名片：" << (writeError.isEmpty() ? why : writeError)
                  << "\n";
            return 1;
        }
        err() << "用户导入出错!" << f::importReason(read.code);
        if (!read.detail.isEmpty())
            err() << "\n" << read.detail;
        err() << "\n";
        return 1;
    }
    out() << "已导入 " << read.code << " 张名片";
    if (replace)
        out() << "，删除了原有的 " << deleted << " 张";
    out() << "。\n";
    printLookAlikes(duplicates, duplicates.size());
    return 0;
}

struct ImportOptions {
    bool replace = false;
    bool cut = false;
    bool skipBad = false;
    bool json = false;
};

void printImportJson(int imported, qint64 deleted, const exchange::CardFileCards& read,
                     const QStringList& notes, const QStringList& duplicates,
                     const QJsonArray& cutValues, const QString& error) {
    QJsonObject o{{QStringLiteral("imported"), imported},
                  {QStringLiteral("deleted"), deleted},
                  {QStringLiteral("skipped"), QJsonArray::fromStringList(read.bad)},
                  {QStringLiteral("blank"), QJsonArray::fromStringList(read.blank)},
                  {QStringLiteral("notes"), QJsonArray::fromStringList(notes)},
                  {QStringLiteral("duplicates"), QJsonArray::fromStringList(duplicates)},
                  {QStringLiteral("cut"), cutValues}};
    if (!error.isEmpty())
        o.insert(QStringLiteral("error"), error);
    out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
}

// A vCard, CSV or xlsx file streams into the card file as the text import does: each card is
// read, completed and written as it comes, all in one transaction, holding neither the file
// nor its cards. The numbers the file brings are read first only when a card needs a new
// number, so that new numbers go above them.
int importCards(engine::Transaction& tx, const QString& path, const ImportOptions& how) {
    namespace f = engine::formats;
    const exchange::CardFileKind kind = exchange::cardFileKind(QFileInfo(path).fileName());
    if (kind == exchange::CardFileKind::Dbase || kind == exchange::CardFileKind::Text) {
        if (!how.cut && !how.json)
            return streamCards(tx, path, how.replace);
    }
    exchange::CardFileCards read;
    QStringList notes;
    QStringList duplicates;
    qsizetype duplicateCount = 0;
    QJsonArray cutValues;
    auto refuse = [&](const QString& text) {
        if (how.json)
            printImportJson(0, 0, read, notes, {}, {}, text);
        err() << text << "\n";
        return 1;
    };
    if (kind != exchange::CardFileKind::Vcard && kind != exchange::CardFileKind::Csv &&
        kind != exchange::CardFileKind::Xlsx) {
        // dBase and text with --cut or --json, and what is no card file: read, then written.
        read.read = f::importFile(path, exchange::dwSjdr().columns);
        if (read.read.code <= 0) {
            QString text = u"用户导入出错!" + f::importReason(read.read.code);
            if (!read.read.detail.isEmpty())
                text += u"\n" + read.read.detail;
            return refuse(text);
        }
    }
    QString why;
    // Against the cards as they are before the import: a file imported twice names its cards.
    data::ExistingCards existing;
    if (!how.replace && !readExistingCards(tx, existing, &why))
        return refuse(u"读名片出错：" + why);
    if (how.replace && !data::backupBeforeReplacing(tx, &why))
        return refuse(why);
    auto failed = [&](const QString& reason) {
        tx.rollback();
        return refuse(u"数据保存出错，没有写入任何名片：" + reason);
    };
    if (!tx.begin())
        return failed(tx.sqlErrText());
    exchange::CardReadOptions options;
    options.cut = how.cut;
    options.replacing = how.replace;
    engine::TableWriter writer(tx, exchange::dwSjdr());
    qint64 deleted = 0;
    data::AddedCards added;
    if (how.replace) {
        if (data::markChanges(tx, data::ChangeKind::Replaced, QStringLiteral("import"), &why) < 0)
            return failed(why);
        // New numbers stay above those of the cards taken out, whose history stays theirs.
        const data::CardNumberResult above = data::makeCardNumber(tx);
        if (above.number)
            options.numbersAbove = QString::number(above.number->toLongLong() - 1);
        // The old cards go first, with their further data, in one statement.
        if ((deleted = writer.deleteAll()) < 0)
            return failed(writer.lastError());
    } else if (!added.begin(tx, &why, true)) {
        // An import that appends records which cards it adds, so that undo-import can take
        // them out.
        return failed(why);
    }
    bool numbered = true; // the file has a place for card numbers
    exchange::CardCompleter completer(
        tx, options,
        [&](std::optional<qint64>& largest, QString* why) {
            if (!numbered)
                return true;
            bool ok = false;
            largest = exchange::largestFileNumber(path, &ok, why);
            return ok;
        },
        [&](const QString& code, bool& taken, QString* why) {
            if (writer.holds(code, taken))
                return true;
            *why = writer.lastError();
            return false;
        });
    // Each card's further data goes in before the card, so that the history counts no change.
    data::ExtrasWriter more(tx);
    // Every card written here is new to the card file (a taken number is given up, a replace
    // has taken the old cards out) and its further data goes in before it, so the history's
    // triggers would find nothing to keep for any row: they are not run for them.
    std::optional<engine::TriggersPassedOver> noHistory(std::in_place, tx);
    const int codeColumn = data::cardColumnIndex(data::kCardKey);
    QString writeError;
    int index = 0;
    const engine::Progress progress = progressLine(QStringLiteral("导入"));
    // A dBase or text file's cards go in as the file has them, as the import button takes them.
    const bool complete = read.read.code <= 0;
    // Set once the completer has read the initials table: from then on the workers fill
    // initials too.
    std::atomic<const data::InitialsData*> initials = nullptr;
    // A card's photo is kept beside the card file as a photo taken here is; one that cannot be
    // kept loses the photo, not the card, and the notes say so. Kept ones are taken back when
    // the import writes nothing.
    QStringList photoNotes;
    qsizetype photoProblems = 0;
    QStringList keptPhotos;
    bool committed = false;
    const auto keptBack = qScopeGuard([&] {
        if (committed)
            return;
        for (const QString& name : std::as_const(keptPhotos))
            QFile::remove(data::photoPath(tx, name));
    });
    const int nameColumn = data::cardColumnIndex(u"name");
    const int companyColumn = data::cardColumnIndex(u"dwmc");
    auto keepCardPhoto = [&](exchange::FileCard& card, const QString& code) {
        QString problem = card.photoProblem;
        if (!card.photo.isEmpty()) {
            QString why;
            const QString name = data::keepPhotoData(tx, code, card.photo, &why);
            card.photo.clear(); // freed as soon as it is written
            if (name.isEmpty()) {
                problem = why;
            } else {
                keptPhotos << name;
                card.extras.photos.prepend(name);
                if (card.prepared)
                    card.storedExtras = data::ExtrasWriter::storedData(card.extras);
            }
        }
        card.photoProblem.clear();
        if (problem.isEmpty() || ++photoProblems > exchange::CardFileCards::kMaxListed)
            return;
        QString who = card.card.value(nameColumn).value_or(QString());
        if (who.isEmpty())
            who = card.card.value(companyColumn).value_or(code);
        photoNotes << QStringLiteral("第 %1 行的名片（%2）没有导入照片：%3")
                          .arg(card.line)
                          .arg(who, problem);
    };
    auto take = [&](exchange::FileCard& card) {
        numbered = card.numbered;
        if (complete) {
            if (card.prepared) {
                if (!completer.completePrepared(card.card, index, card.line, card.preparedBy,
                                                &writeError))
                    return false;
                if (card.preparedBy.initialsLeft)
                    initials.store(&completer.initials(), std::memory_order_release);
            } else if (!completer.complete(card.card, &card.extras, index, card.line,
                                           &writeError)) {
                return false;
            }
        }
        const QString code = card.card[codeColumn].value_or(QString());
        if (const QList<data::DuplicateMatch> like = existing.match(index, card.card);
            !like.isEmpty() && ++duplicateCount <= exchange::CardFileCards::kMaxListed)
            duplicates << data::matchLine(card.card, like);
        for (auto it = card.extras.whole.cbegin(); it != card.extras.whole.cend(); ++it) {
            if (cutValues.size() < exchange::CardFileCards::kMaxListed)
                cutValues.append(QJsonObject{{QStringLiteral("code"), code},
                                             {QStringLiteral("column"), it.key()},
                                             {QStringLiteral("whole"), it.value()}});
        }
        if (!card.photo.isEmpty() || !card.photoProblem.isEmpty())
            keepCardPhoto(card, code);
        ++index;
        if (!(card.prepared ? more.write(code, card.extras, card.storedExtras, &writeError)
                            : more.write(code, card.extras, &writeError)))
            return false;
        if (!card.encoded.isEmpty())
            card.encoded.set(codeColumn, card.card[codeColumn]);
        if (!(card.encoded.isEmpty() ? writer.insert(card.card)
                                     : writer.insert(card.card, card.encoded))) {
            writeError = writer.lastError();
            return false;
        }
        completer.written();
        return how.replace || added.add(code, &writeError);
    };
    if (read.read.code > 0) {
        // The rows of a dBase or text file, already read.
        for (qsizetype i = 0; i < read.read.rows.size(); ++i) {
            exchange::FileCard card{read.read.rows.at(i), {}, 0};
            if (!take(card))
                break;
        }
        read.read.rows = {};
    } else {
        // Reading, making the cards and what needs nothing of the card file go on other
        // threads, while this one numbers and writes them in the file's order.
        const bool onSqlite = tx.driverName() == u"QSQLITE";
        read = exchange::streamCardFileCards(path, progress, take, [&](exchange::FileCard& card) {
            exchange::CardCompleter::prepareAlone(card.card, &card.extras, options,
                                                  initials.load(std::memory_order_acquire),
                                                  card.preparedBy);
            card.storedExtras = data::ExtrasWriter::storedData(card.extras);
            // Only the number is still to come; initials left to this thread change more.
            // PostgreSQL's driver takes texts as they are.
            if (onSqlite && !card.preparedBy.initialsLeft)
                card.encoded = engine::EncodedRow(card.card);
            card.prepared = true;
        });
    }
    noHistory.reset();
    endProgressLine(progress);
    if (!writeError.isEmpty())
        return failed(writeError);
    notes = read.read.notes + completer.notes() + photoNotes;
    if (photoProblems > photoNotes.size())
        notes << QStringLiteral("……另有 %1 张名片的照片没有导入")
                     .arg(photoProblems - photoNotes.size());
    if (!how.json)
        printNotes(notes);
    const bool someBad = read.badCount > 0;
    if (someBad && !how.skipBad) {
        QString text = QStringLiteral("用户导入出错!有 %1 张名片读不出来，没有导入任何名片：\n")
                           .arg(read.badCount) +
                       read.read.detail;
        if (index > 0)
            text += QStringLiteral("\n加 --skip-bad 可以导入其余 %1 张名片。").arg(index);
        tx.rollback();
        return refuse(text);
    }
    if (index == 0 || (read.read.code <= 0 && !someBad)) {
        tx.rollback();
        QString text =
            u"用户导入出错!" +
            f::importReason(index == 0 && read.read.code > 0 ? int(f::kNoRows) : read.read.code);
        if (!read.read.detail.isEmpty())
            text += u"\n" + read.read.detail;
        return refuse(text);
    }
    if (!added.finish(&why))
        return failed(why);
    if (!tx.commit())
        return failed(tx.sqlErrText());
    committed = true;
    if (duplicateCount > duplicates.size())
        duplicates
            << QStringLiteral("……另有 %1 张没有列出").arg(duplicateCount - duplicates.size());
    if (how.json) {
        printImportJson(index, deleted, read, notes, duplicates, cutValues, {});
        return 0;
    }
    out() << "已导入 " << index << " 张名片";
    if (how.replace)
        out() << "，删除了原有的 " << deleted << " 张";
    out() << "。\n";
    if (someBad) {
        out() << "跳过了 " << read.badCount << " 张读不出来的名片：\n";
        for (const QString& line : std::as_const(read.bad))
            out() << "  " << line << "\n";
    }
    printLookAlikes(duplicates, duplicateCount);
    return 0;
}

} // namespace

int initCommand(const Invocation& call) {
    QStringList args = call.args;
    const bool samples = args.removeAll(QStringLiteral("--samples")) > 0;
    const bool upgrade = args.removeAll(QStringLiteral("--upgrade")) > 0;
    if (samples && upgrade)
        return usageError(QStringLiteral("--samples 和 --upgrade 不能一起用"));
    if (!args.isEmpty())
        return Usage;
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, !upgrade))
        return Refused;
    const InstallResult result =
        upgrade ? upgradeCardFile(tx, connectUpgradedCardFile()) : installCardFile(tx, samples);
    (result.ok ? out() : err()) << result.message << "\n";
    return result.ok ? Done : Refused;
}

int exportCommand(const Invocation& call) {
    QStringList args = call.args;
    QString vcard;
    if (const qsizetype v = args.indexOf(QStringLiteral("--vcard")); v >= 0) {
        if (v + 1 >= args.size())
            return usageError(QStringLiteral("--vcard 后面缺少版本（2.1、3.0 或 4.0）"));
        vcard = args[v + 1];
        args.remove(v, 2);
    }
    if (args.isEmpty())
        return usageError(QStringLiteral("缺少要导出的文件"));
    if (args.size() != 1)
        return Usage;
    if (namesFolder(args[0])) {
        err() << args[0] << " 是一个文件夹，不是文件；请给出要导出的文件，例如 "
              << QDir(args[0]).filePath(QStringLiteral("名片.xlsx"))
              << "（.dbf、.txt、.xls、.vcf、.csv 或 .xlsx），没有导出。\n";
        return Refused;
    }
    if (!vcard.isEmpty() && !isCardFileExport(args[0]))
        return usageError(QStringLiteral("--vcard 只用于 .vcf 文件"));
    // Told before the card file is opened (and perhaps upgraded) for nothing.
    if (!vcard.isEmpty() && vcard != u"2.1" && vcard != u"3.0" && vcard != u"4.0")
        return usageError(u"不能写 vCard " + vcard + u"，可选 2.1、3.0 或 4.0");
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;
    if (isCardFileExport(args[0]))
        return exportCardFileCommand(tx, args[0], vcard);
    return exportCards(tx, args[0]);
}

int importCommand(const Invocation& call) {
    QStringList args = call.args;
    ImportOptions how;
    how.replace = args.removeAll(QStringLiteral("--replace")) > 0;
    how.cut = args.removeAll(QStringLiteral("--cut")) > 0;
    how.skipBad = args.removeAll(QStringLiteral("--skip-bad")) > 0;
    how.json = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.isEmpty())
        return usageError(QStringLiteral("缺少要导入的文件"));
    if (args.size() != 1)
        return Usage;
    if (const QString why = unimportable(args[0], call.settingsFile); !why.isEmpty()) {
        if (how.json)
            printImportJson(0, 0, {}, {}, {}, {}, why);
        err() << why << "\n";
        return Refused;
    }
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;
    return importCards(tx, args[0], how);
}

namespace {

QString typedLine(const QList<data::CardExtras::Typed>& list) {
    QStringList parts;
    for (const data::CardExtras::Typed& t : list)
        parts << (t.type.isEmpty() ? t.value : t.value + u"（" + t.type + u"）");
    return parts.join(u"，");
}

} // namespace

int showCommand(const Invocation& call) {
    QStringList args = call.args;
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.size() != 1)
        return Usage;
    const QString code = args[0];
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;
    bool ok = false;
    QString why;
    const std::optional<data::StoredCard> stored = data::readStoredCard(tx, code, &ok, &why);
    if (!ok) {
        err() << "读名片出错：" << why << "\n";
        return Refused;
    }
    if (!stored) {
        err() << "没有编号为 " << code << " 的名片。\n";
        return Refused;
    }
    const QList<data::CardColumn>& columns = data::cardColumns();
    if (json) {
        QJsonObject card;
        for (int c = 0; c < columns.size(); ++c)
            card.insert(QString::fromUtf16(columns[c].name),
                        stored->card[c] ? QJsonValue(*stored->card[c]) : QJsonValue());
        const QJsonObject more = QJsonDocument::fromJson(stored->extras.toJson()).object();
        const QJsonObject all{{QStringLiteral("card"), card}, {QStringLiteral("more"), more}};
        out() << QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Indented));
        return Done;
    }
    for (int c = 0; c < columns.size(); ++c) {
        const QString value = stored->card[c].value_or(QString());
        if (!value.isEmpty())
            out() << data::cardColumnCaption(c) << "：" << printable(value) << "\n";
    }
    const data::CardExtras& e = stored->extras;
    auto line = [](const QString& label, const QString& value) {
        if (!value.isEmpty())
            out() << label << "：" << printable(value) << "\n";
    };
    line(QStringLiteral("更多电话"), typedLine(e.phones));
    line(QStringLiteral("更多电子邮件"), typedLine(e.emails));
    line(QStringLiteral("即时通讯"), typedLine(e.ims));
    line(QStringLiteral("生日"), e.birthday);
    line(QStringLiteral("昵称"), e.nickname);
    line(QStringLiteral("备注"), e.note);
    line(QStringLiteral("标签"), e.tags.join(u"，"));
    for (auto it = e.whole.cbegin(); it != e.whole.cend(); ++it) {
        const int column = data::cardColumnIndex(it.key());
        const QString title = column >= 0 ? data::cardColumnCaption(column) : it.key();
        line(title + u"（全文）", it.value());
    }
    for (const QString& property : e.unmapped)
        line(QStringLiteral("其他 vCard 内容"), property);
    line(QStringLiteral("照片"), e.photos.join(u"，"));
    line(QStringLiteral("UID"), e.uid);
    return Done;
}

} // namespace cli
