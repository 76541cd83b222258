#pragma once

#include "engine/PackedRecords.h"
#include "engine/Record.h"

#include <QList>
#include <QMultiHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Cards that are probably the same person: the keys cards are compared by, and the groups
// they form. Records are whole cards in the card table's column order.
namespace data {

enum class DuplicateReason {
    Mobile,             // the same mobile number
    Email,              // the same e-mail address
    NameAndOfficePhone, // the same name with the same office phone
    NameAndCompany,     // the same name at what is the same company
};

// The reason as the companion tool prints it, and its key for scripts.
QString reasonText(DuplicateReason reason);
QString reasonKey(DuplicateReason reason);

// The numbers of a phone field, each as digits only: "+86" or a leading "0086" dropped, and
// a trunk "0" too, so that 0731-8888 6666 and +86 731 88886666 are one number.
QStringList phoneNumbers(QStringView field);
// A mainland mobile number: eleven digits starting with 1.
bool isMobileNumber(QStringView digits);
// The addresses of a mail field, in lower case.
QStringList emailAddresses(QStringView field);
// A name with full-width forms, blanks, middle dots and letter case set aside.
QString normalisedName(QStringView name);
// A company name with its common forms set aside: full- and half-width characters, blanks,
// signs, 有限公司, 股份有限公司, 集团, 分公司 …, and a leading or trailing place name.
QString normalisedCompany(QStringView company);

// One reason that ties two cards; a and b index the cards given.
struct DuplicateLink {
    int a = 0;
    int b = 0;
    DuplicateReason reason = DuplicateReason::Mobile;
    QString value; // what they share, as compared
};

struct DuplicateGroup {
    QList<int> members; // ascending
    QList<DuplicateLink> links;
};

// Every identity key of a card with its reason.
struct IdentityKey {
    DuplicateReason reason;
    QString value;
};
QList<IdentityKey> identityKeys(const engine::Record& card);

// Groups of two or more cards tied by any of the reasons, each card in one group at most; in
// the order of their first member. Runs in time linear in the cards: no pair is compared
// unless the two share a key.
QList<DuplicateGroup> findDuplicates(const QList<engine::Record>& cards);

// The same for cards too many to hold: they are given one at a time, numbered from 0 in the
// order given, and only a digest of each key with its first card is kept, and the links. A
// link ties two cards by the digest of a key; two keys may share a digest, so a link is to be
// checked with linkHolds on both cards before it is believed.
class DuplicateFinder {
public:
    DuplicateFinder();
    ~DuplicateFinder();
    DuplicateFinder(const DuplicateFinder&) = delete;
    DuplicateFinder& operator=(const DuplicateFinder&) = delete;

    // Room for this many cards, when known: the memory is taken once.
    void reserve(qint64 cards);
    // Only the identityColumns of the card are read.
    void add(const engine::Record& card);
    int count() const { return m_count; }
    // Each card to the first card that had the same key, in the order found.
    const QList<DuplicateLink>& links() const { return m_links; }

private:
    class FirstCards;
    std::unique_ptr<FirstCards> m_first;
    QList<DuplicateLink> m_links;
    int m_count = 0;
};

// The columns (card table indexes) that identityKeys reads, the card number among them.
const QList<int>& identityColumns();
// Whether the card has the key the link names.
bool linkHolds(const DuplicateLink& link, const engine::Record& card);
// The groups the links make, as findDuplicates orders them.
QList<DuplicateGroup> groupLinks(const QList<DuplicateLink>& links);

// Cards of one set that look like cards of another: for each new card, the existing cards it
// shares a key with. Existing cards are read once, through next(), so they need not all be in
// memory; next() returns false when there are no more.
// Each new card keeps at most kShownMatches of its matches; the last one kept counts the
// existing cards left out, so that a report grows with the new cards, not with their product.
struct DuplicateMatch {
    int newCard = 0;      // index into the new cards
    QString existingCode; // the card number of the existing card
    DuplicateReason reason = DuplicateReason::Mobile;
    QString value;
    int more = 0; // further existing cards like this new card, not listed
};
inline constexpr int kShownMatches = 3;
QList<DuplicateMatch> matchExisting(const QList<engine::Record>& newCards,
                                    const std::function<bool(engine::Record& card)>& next);
// The same for the rows an import read, without unpacking them all at once.
QList<DuplicateMatch> matchExisting(const engine::PackedRecords& newCards,
                                    const std::function<bool(engine::Record& card)>& next);

// The keys of the cards already held, for new cards that arrive one at a time (a streamed
// import), so that the new cards need not be held together.
class ExistingCards {
public:
    void add(const engine::Record& card);
    bool isEmpty() const { return m_index.isEmpty(); }
    // The existing cards that look like this new card, each once, by the first key they share.
    QList<DuplicateMatch> match(int newIndex, const engine::Record& newCard) const;

private:
    QMultiHash<QString, QString> m_index; // key -> card number
};

// The line of matchLines for one new card: one match, or all of the card's.
QString matchLine(const engine::Record& newCard, const DuplicateMatch& match);
QString matchLine(const engine::Record& newCard, const QList<DuplicateMatch>& matches);

// One line per new card for people: "第 3 张（李明，丰禾科技）：与已有名片 10000002
// 手机号相同（13800138000）；10000005 …；另有 12 张".
QStringList matchLines(const QList<engine::Record>& newCards, const QList<DuplicateMatch>& matches);
QStringList matchLines(const engine::PackedRecords& newCards, const QList<DuplicateMatch>& matches);

// The columns (0-based) whose values are not the same on all the cards; null counts as empty.
QList<int> differingColumns(const QList<engine::Record>& cards);

// Two phone fields with the same numbers, or two mail fields with the same addresses, written
// differently ("139 0123 4567" and "13901234567").
bool sameInAnotherSpelling(int column, QStringView a, QStringView b);

// A merge of cards into one: KEEP's empty fields filled from the others, in order. Where two
// values disagree, KEEP's stands, or with preferNewest the value of the newest card (the
// highest card number, as numbers are handed out in order). Initials follow the name they
// were made from.
struct MergeConflict {
    int column = 0;
    QString kept;      // the value that stands
    QString other;     // the value that lost
    QString otherCode; // the card that held the value that lost
};
struct MergeResult {
    engine::Record merged;
    QList<int> filled; // columns filled from another card
    QList<MergeConflict> conflicts;
};
MergeResult mergeCards(const engine::Record& keep, const QList<engine::Record>& others,
                       bool preferNewest);

} // namespace data
