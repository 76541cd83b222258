#pragma once

#include "data/CardCsv.h"
#include "data/CardExtras.h"
#include "data/Initials.h"
#include "engine/Record.h"
#include "engine/TableWriter.h"
#include "engine/formats/Formats.h"
#include "engine/formats/Vcard.h"
#include "exchange/CardCompleter.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace engine {
class DataStore;
class Transaction;
} // namespace engine

// Card files of today's programs (vCard, CSV, xlsx) beside the exchange window's own three
// types, for the companion tool and for files dropped on the windows.
namespace exchange {

enum class CardFileKind { None, Dbase, Text, Excel, Vcard, Csv, Xlsx };

// The kind a file name ends in, in any case: .dbf, .txt, .xls, .vcf (or .vcard), .csv, .xlsx.
CardFileKind cardFileKind(const QString& fileName);

// The initials imported cards get, as the card editor makes them (person: xmpy of a name,
// else dwpy of a company). Every import takes them from here, so a better rule needs
// changing in this one place.
QString importInitials(QStringView text, const data::InitialsData& initials, bool person,
                       int maxLength);

struct CardReadOptions {
    bool cut = false;         // name every value cut to its column (else one note for all)
    QStringList pendingCodes; // codes already taken besides the stored ones
    bool replacing = false;   // the stored cards go: their numbers are free for the file's
    QString numbersAbove;     // new numbers go above this one too (the cards a replace took out)
    bool keepsExtras = true;  // false: the caller stores no further data (a long value then
                              // refuses the read unless cut is set, as the grid's import does)
    engine::Progress progress;
};

// The cards of a file with what their columns cannot hold, and the cards it could not read.
// However many there are, at most kMaxListed of the bad and the blank are named.
struct CardFileCards {
    engine::formats::ReadResult read;
    QList<data::CardExtras> extras; // one per row (or none for files that carry no more)
    QStringList bad;                // "第 12 行：why", one per card not read
    QStringList blank;              // the rows that gave a card no field, by their line
    qsizetype badCount = 0;
    qsizetype blankRows = 0;
    qsizetype cards = 0; // read and handed on (a stream's)
    // By row: the number the file gave a card that another card held (it has a new one now).
    QHash<qsizetype, QString> renumbered;
    static constexpr qsizetype kMaxListed = 10000;
    void badCard(const QString& line);
};

// A card as a file gives it, before anything is added to it.
struct FileCard {
    engine::Record card;
    data::CardExtras extras;
    qint64 line = 0;      // where it starts, when the file has lines
    bool numbered = true; // the file has a place for card numbers (a heading for them)
    // What a prepare step did to it on another thread, for the import to finish in order.
    bool prepared = false;
    PreparedCard preparedBy;
    std::optional<QString> storedExtras; // the further data as it is stored
    engine::EncodedRow encoded;          // the card's values as they are stored, when made
    // A vCard's photo, checked by its header (data::photoDataProblem), for the writer to keep;
    // or why the card brings none although it had one.
    QByteArray photo = {};
    QString photoProblem = {};
};
// Takes each card as it is read; false stops the read (kCancelled).
using FileCardSink = std::function<bool(FileCard& card)>;
// Works on each card before the sink gets it, on another thread, several cards at once: it
// must need nothing but the card and what no other thread changes.
using FileCardPrepare = std::function<void(FileCard& card)>;

// The cards of a vCard, CSV or xlsx file one at a time, as the file has them, without holding
// the file or its cards; read.code > 0 is the number of cards, kInvalidInput when some are bad
// (detail lists them; the good ones were still handed on). Anything else is kNotText.
// With prepare, the file is read and its cards made on threads of their own while the sink
// takes them on this one, in the file's order; progress is then told from the reading thread.
CardFileCards streamCardFileCards(const QString& path, const engine::Progress& progress,
                                  const FileCardSink& sink, const FileCardPrepare& prepare = {});
// The largest whole number among the card numbers such a file brings, read for them alone.
std::optional<qint64> largestFileNumber(const QString& path, bool* ok, QString* why);

// Reads the cards of a file. A .dbf or .txt file is read exactly as the import button reads
// it (no value added or changed); a vCard, CSV or xlsx file gets what the editor would have
// given its cards: new numbers where the file has none, initials where it has none, and
// every value checked against its column's width. Anything else is kNotText. The result's
// notes tell what was cut or left out.
engine::formats::ReadResult readCardFile(const QString& path, engine::Transaction& transaction,
                                         const CardReadOptions& options = {});
// The same with each card's further data and the cards that could not be read: a value too
// long for its column is cut into it and kept whole in the further data; a number another
// card holds gets a new one, said so in the notes. read.code is kInvalidInput when some
// cards are bad; read.rows then still holds the good ones.
CardFileCards readCardFileCards(const QString& path, engine::Transaction& transaction,
                                const CardReadOptions& options = {});

// The same for cards already read, with the store's connection for numbers and initials.
engine::formats::ReadResult completeCards(QList<engine::Record> cards, const QList<qint64>& lines,
                                          engine::Transaction& transaction,
                                          const CardReadOptions& options,
                                          QList<data::CardExtras>* extras = nullptr,
                                          QHash<qsizetype, QString>* renumbered = nullptr);

// Keeps in largest the largest whole number of the codes given one by one.
void takeLargestNumber(std::optional<qint64>& largest, const engine::Cell& code);

// Writes every row of the store as a vCard, CSV or xlsx file (by the name's ending). With
// furtherData, each card's further data goes too, read from that card file, as the companion
// tool's export writes it (a vCard export first gives every card its UID, made once and kept).
engine::formats::WriteResult
exportCardFile(const QString& path, const engine::DataStore& store,
               engine::formats::VcardVersion version = engine::formats::VcardVersion::V30,
               const engine::Progress& progress = {}, engine::Transaction* furtherData = nullptr);

// The same from rows read as they are written (dw_sjdr's columns, in order, each row fetched
// once), so that no card is held beyond the one being written.
// With extrasOf each card's further data goes too: a vCard gets its UID, REV, more phones and
// e-mails, CATEGORIES …; a CSV or xlsx file the whole of values cut in the card's columns and
// the rest in columns after them, laid out by extraColumns (fitted to every card beforehand).
// extrasOf gets the row's cells.
using ExtrasOf = std::function<data::CardExtras(const QList<engine::formats::CellView>& cells)>;
engine::formats::WriteResult
exportCardRows(const QString& path, const engine::formats::Rows& rows,
               engine::formats::VcardVersion version = engine::formats::VcardVersion::V30,
               const engine::Progress& progress = {}, const ExtrasOf& extrasOf = {},
               const data::CsvExtrasColumns& extraColumns = {});

// Every code the store holds, for numbering new cards beside them.
QStringList storeCodes(const engine::DataStore& store);

} // namespace exchange
