#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "engine/Record.h"

namespace engine {
class TableWriter;
class Transaction;
} // namespace engine

// A card's further data: what people's programs keep of a person that the 24 columns of
// `mp` have no room for. One row per card in table `mp_more` (code, uid, data as JSON),
// beside `mp`, which keeps its columns untouched; the history keeps its versions with the
// card's. Import, export, merge, sync and the manager window all go through this API.
namespace data {

struct CardExtras {
    // A phone, e-mail or messenger address with its type as vCard names it ("work", "cell",
    // "home", "fax", "other"; for IM the service: "qq", "wechat", "skype" …).
    struct Typed {
        QString type;
        QString value;
        bool operator==(const Typed&) const = default;
    };
    QList<Typed> phones; // beyond what the card's phone columns hold
    QList<Typed> emails; // beyond the card's one e-mail
    QList<Typed> ims;
    QString birthday; // "yyyy-MM-dd", or "--MM-dd" without a year
    QString nickname;
    QString note;
    QStringList tags; // categories
    QString uid;      // the vCard UID: made once per card and kept
    // Column name -> the whole value where the column got it cut to its width.
    QMap<QString, QString> whole;
    // vCard properties we do not map, each one unfolded line kept verbatim.
    QStringList unmapped;
    // The kept photo of the card: a file name relative to the card file's folder of photos.
    QStringList photos;

    bool isEmpty() const; // nothing but possibly the uid
    QByteArray toJson() const;
    static CardExtras fromJson(const QByteArray& json);
    bool operator==(const CardExtras&) const = default;
};

// A new UID for a card (a random UUID, without braces).
QString newCardUid();

// The further data of one card; an empty CardExtras when it has none. ok false with why
// when it cannot be read (a card file without the table counts as having none).
CardExtras readExtras(engine::Transaction& tx, const QString& code, bool* ok = nullptr,
                      QString* why = nullptr);

// Writes (or, when extras is empty and has no uid, deletes) a card's further data inside
// the caller's open transaction. A writer that changes the card too writes this first, so
// that the history keeps one version of the card from before the transaction.
bool writeExtras(engine::Transaction& tx, const QString& code, const CardExtras& extras,
                 QString* why);

// The same for many cards at once (an import): one statement prepared for all of them.
bool writeExtras(engine::Transaction& tx, const QList<QPair<QString, CardExtras>>& cards,
                 QString* why);

// The same card after card with one prepared statement, for the new cards of an import: each
// card's further data is written just before the card.
class ExtrasWriter {
public:
    explicit ExtrasWriter(engine::Transaction& tx);
    ~ExtrasWriter();
    ExtrasWriter(const ExtrasWriter&) = delete;
    ExtrasWriter& operator=(const ExtrasWriter&) = delete;
    // Writes nothing for further data that is empty and has no uid.
    bool write(const QString& code, const CardExtras& extras, QString* why);
    // The same with the stored text made beforehand by storedData, on any thread.
    bool write(const QString& code, const CardExtras& extras, const std::optional<QString>& data,
               QString* why);
    // What is stored for the further data beside its uid; none when nothing is.
    static std::optional<QString> storedData(const CardExtras& extras);

private:
    engine::Transaction& m_tx;
    std::unique_ptr<engine::TableWriter> m_writer;
};

// Every card's further data, one card at a time in code order, without holding them all.
bool forEachExtras(engine::Transaction& tx,
                   const std::function<bool(const QString& code, const CardExtras&)>& visit,
                   QString* why);

// The card's UID, made and stored (in the caller's transaction) when it has none yet.
QString ensureCardUid(engine::Transaction& tx, const QString& code, QString* why);

// Gives every card without a UID one, in one transaction of its own (a vCard export makes
// them so that each card keeps its UID from then on). Returns the number made, -1 with why.
qint64 ensureCardUids(engine::Transaction& tx, QString* why);

// A card's further data from its stored row (mp_more or a version in the history).
CardExtras extrasFromRow(const QVariant& uid, const QVariant& data);

// One card as stored: its columns in table order and its further data.
struct StoredCard {
    engine::Record card;
    CardExtras extras;
};
// The card with this number; nullopt when there is none (ok true) or it cannot be read (ok
// false, why says so).
std::optional<StoredCard> readStoredCard(engine::Transaction& tx, const QString& code, bool* ok,
                                         QString* why);

// The further data of cards merged into KEEP: lists joined without repeats, KEEP's single
// values standing, empty ones filled from the others in order, notes put together.
CardExtras mergeExtras(const CardExtras& keep, const QList<CardExtras>& others);

} // namespace data
