/*
 * Brings the card file and one address book on a CardDAV server into step, in a fixed order: the
 * server's changes are taken in first, then local changes are sent, then local deletions. What
 * both sides last agreed on (href, ETag and vCard body) is kept for each card, and a side counts
 * as changed when it differs from that base. The maps in memory are the working copy, updated
 * along with the writes, so later phases see what earlier ones did. Writes gather in one
 * transaction, committed before cards are sent and after the replies. A dry run asks the server
 * and fills the maps but writes and sends nothing. The first error ends the run.
 */
#include "sync/Synchronizer.h"

#include "data/CardColumns.h"
#include "data/CardExtras.h"
#include "data/CardNumber.h"
#include "data/CardPhotos.h"
#include "data/Duplicates.h"
#include "data/History.h"
#include "data/Initials.h"
#include "data/SyncState.h"
#include "engine/Transaction.h"
#include "sync/CardPhoto.h"
#include "sync/Dav.h"
#include "sync/DavClient.h"
#include "sync/Discovery.h"
#include "sync/SyncCard.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <optional>

namespace carddav {
namespace {

using engine::Record;

constexpr int kBatch = 100;     // cards per multiget and per transaction
constexpr int kRounds = 3;      // sends of one card in one run, when the server keeps changing it
constexpr int kMaxPages = 1000; // pages of a paged sync-collection answer

// A null cell and an empty one both come out as an empty string, so callers need not tell them
// apart.
QString cell(const Record& card, const char16_t* column) {
    return card.value(data::cardColumnIndex(column)).value_or(QString());
}

// Joins the two columns with a space for messages, skipping blank ones; when both are blank a
// fixed text stands in, so that a note still has something to show beside the number.
QString label(const Record& card) {
    QStringList parts;
    for (const char16_t* column : {u"dwmc", u"name"}) {
        if (const QString v = cell(card, column).trimmed(); !v.isEmpty())
            parts << v;
    }
    return parts.isEmpty() ? QStringLiteral("（空白名片）") : parts.join(u' ');
}

// What a server answer means for the run: go on, or stop it (the login was refused, the
// server is gone or broken).
bool fatal(const HttpReply& reply) {
    // Other 4xx answers (403, 404, 412, 413) are not fatal: they concern one card or one kind of
    // request, and each caller deals with them itself.
    return reply.status == 0 || reply.status == 401 || reply.status >= 500;
}

// Two cards of this card file that are one person: the same details, or alike by the
// duplicate rules.
bool samePerson(const Record& a, const Record& b) {
    if (sameContent(a, b))
        return true;
    // The index holds b alone, so any match at all means b.
    data::ExistingCards other;
    other.add(b);
    return !other.match(0, a).isEmpty();
}

// One card as the server gave it. The key is the decoded path made by keyOf, not the href as sent,
// so it can be looked up in m_codeByHref directly.
struct Fetched {
    QString key;
    QString etag;
    QByteArray body;
};

// The state of one sync, built for a single call of go(): the maps, counters and last card number
// are not reset afterwards. It holds references to the transaction, the cancel flag and the
// progress callback, which must outlive it.
class Run {
public:
    Run(engine::Transaction& tx, const SyncAccount& account, bool dryRun,
        std::atomic<bool>& cancelled, const SyncProgress& progress)
        : m_tx(tx), m_client(account.user, account.password), m_account(account), m_dryRun(dryRun),
          m_cancelled(cancelled), m_progress(progress) {}

    SyncSummary go();

private:
    // The path of a resource, decoded: how hrefs are compared and kept.
    QString keyOf(const QString& href) const {
        // Servers write the same resource in different ways. With the book at /dav/book/, both
        // a%20b.vcf and /dav/book/a%20b.vcf become "/dav/book/a b.vcf". Comparing raw hrefs would
        // make one card look like a removed one and a new one.
        return m_book.resolved(QUrl::fromEncoded(href.toUtf8())).path(QUrl::FullyDecoded);
    }
    QUrl urlOf(const QString& key) const {
        QUrl url = m_book;
        // DecodedMode takes a percent sign in the key as a plain character and encodes it again,
        // so this undoes keyOf; read as encoded text, a name with a percent sign would lead to
        // another resource.
        url.setPath(key, QUrl::DecodedMode);
        return url;
    }
    QString hrefOf(const QString& key) const { return urlOf(key).path(QUrl::FullyEncoded); }

    // Called between batches, so a stop lets the batch under way finish. The run stops when the
    // callback returns false or when the shared flag was set elsewhere. An error already noted is
    // not replaced by the message about stopping.
    bool step(const QString& stage, qint64 done, qint64 total) {
        if (m_progress && !m_progress(stage, done, total))
            m_cancelled = true;
        if (m_cancelled && m_summary.error.isEmpty())
            m_summary.error =
                QStringLiteral("同步中途停止了；做完的部分已经保存，下次同步接着做。");
        return !m_cancelled;
    }
    // Keeps the first error, which is nearest the cause, and returns false so that a caller can
    // report and leave in one statement.
    bool fail(const QString& why) {
        if (m_summary.error.isEmpty())
            m_summary.error = why;
        return false;
    }

    // Writes go into one transaction of up to kBatch cards, with the history mark of a sync.
    bool begin();
    // With force false it commits only once kBatch writes have gathered; with force true it
    // commits whatever is open.
    bool flush(bool force);
    // The rollback undoes the database only; the maps keep the lost changes. The run therefore has
    // to end after this, which is why false is passed up through the callers.
    bool failWrite(const QString& why) {
        m_tx.rollback();
        m_open = false;
        return fail(u"写名片库出错：" + why);
    }

    bool loadState();
    bool serverChanges(QHash<QString, QString>& changed, QStringList& removed, QString& token);
    bool fullListing(QHash<QString, QString>& changed, QStringList& removed, QString& token);
    bool fetch(const QStringList& keys, QList<Fetched>& found);
    bool applyServer(const Fetched& f);
    bool applyRemoved(const QString& key);
    bool sendLocal();
    bool deleteLocal();
    bool refetchAndApply(const QStringList& keys);
    bool advanceToken(const QString& token);

    std::optional<QString> newCode();
    void fillInitials(Record& card, const Record* before);
    bool writeCard(const Record& card, const data::CardExtras& extras, bool exists);
    std::optional<QString> keepReceivedPhoto(const QString& code, const InlinePhoto& photo);
    bool adoptPhoto(const QString& code);
    std::optional<QByteArray> fullBase(const data::SyncedCard& state);
    bool keepState(const data::SyncedCard& state);
    bool forgetState(const QString& code);

    engine::Transaction& m_tx;
    DavClient m_client;
    SyncAccount m_account;
    bool m_dryRun;
    std::atomic<bool>& m_cancelled;
    const SyncProgress& m_progress;
    SyncSummary m_summary;

    QUrl m_book;
    QString m_bookKey; // how the card file names the address book
    // For cards new to the server. A card already there is sent in the version of its base, so
    // that a change here does not convert it.
    engine::formats::VcardVersion m_version = engine::formats::VcardVersion::V30;
    qint64 m_photoBytes = kPhotoBytes; // the largest photo sent, within what the server takes

    // Holds the agreed version of each card. An entry with an empty ETag is a card whose place on
    // the server is settled but whose arrival is not confirmed.
    QHash<QString, data::SyncedCard> m_state; // by code
    // Keyed by the decoded path from keyOf. An entry is dropped when its card moves to another
    // href or its record is forgotten.
    QHash<QString, QString> m_codeByHref;
    QHash<QString, QString> m_codeByUid;
    QHash<QString, Record> m_local;            // every card of the card file, by code
    QHash<QString, data::CardExtras> m_extras; // their further data, where they have any
    data::ExistingCards m_unpaired;            // cards never synced, by their identity keys
    QHash<QString, QString> m_unpairedByUid;   // and by their own vCard UID
    QSet<QString> m_paired;                    // codes paired in this run
    QSet<QString> m_refused; // codes not to send in this run: refused, or held back here
    std::optional<data::InitialsData> m_initials;
    QString m_lastCode;

    bool m_open = false;
    int m_pending = 0; // writes in the open transaction
};

// Does nothing when a transaction is already open, so each writer can call it first without
// knowing what came before. The history mark is thus made once per transaction, ahead of the
// writes it covers.
bool Run::begin() {
    if (m_dryRun || m_open)
        return true;
    QString why;
    if (data::markChanges(m_tx, data::ChangeKind::Synced, m_bookKey.left(80), &why) < 0)
        return failWrite(why);
    m_open = true;
    return true;
}

bool Run::flush(bool force) {
    if (!m_open || (!force && m_pending < kBatch))
        return true;
    // Cleared before the commit, whatever its outcome, so that the next begin() sets a new history
    // mark instead of taking this transaction for an open one.
    m_open = false;
    m_pending = 0;
    if (!m_tx.commit())
        return fail(u"写名片库出错：" + m_tx.sqlErrText());
    return true;
}

bool Run::writeCard(const Record& card, const data::CardExtras& extras, bool exists) {
    // The maps are filled in a dry run too: sendLocal and deleteLocal work from them and would
    // otherwise count a received card wrongly. The card must already have its number in column 0,
    // which is read here without a check.
    m_local.insert(*card[0], card);
    m_extras.insert(*card[0], extras);
    if (m_dryRun)
        return true;
    // The further data first: the history then keeps one version of the card, from before
    // both.
    QString why;
    // When begin() fails it has reported the error and m_open is false, so only false is passed
    // on. When m_open is true one of the writes failed and has yet to be rolled back and reported.
    // The other writers below use the same test.
    if (!begin() || !data::writeExtras(m_tx, *card[0], extras, &why) ||
        !data::putCard(m_tx, card, exists, &why))
        return m_open ? failWrite(why) : false;
    // A received card counts twice towards kBatch, once here and once in keepState, so 50 such
    // cards reach the limit of 100.
    ++m_pending;
    return true;
}

std::optional<QString> Run::keepReceivedPhoto(const QString& code, const InlinePhoto& photo) {
    // A name that is not empty lets the callers go on as if the photo had been kept, while no file
    // is made.
    if (m_dryRun)
        return QStringLiteral("（照片）");
    // keepPhoto takes a file by its path, so the bytes go through a temporary one, which is
    // deleted when this object goes out of scope. The suffix stands after the random part so that
    // the name still ends in the picture's type.
    QTemporaryFile file(
        QDir::temp().filePath(QStringLiteral("fenghelu-photo-XXXXXX.") + photo.suffix));
    QString why;
    // The flush matters: keepPhoto opens the file by name, and bytes still in this object's buffer
    // would be missing from what it reads. A short write counts as a failure too.
    if (!file.open() || file.write(photo.bytes) != photo.bytes.size() || !file.flush()) {
        fail(QStringLiteral("存名片 %1 的照片出错：%2").arg(code, file.errorString()));
        return std::nullopt;
    }
    const QString name = data::keepPhoto(m_tx, code, file.fileName(), &why);
    if (name.isEmpty()) {
        fail(QStringLiteral("存名片 %1 的照片出错：%2").arg(code, why));
        return std::nullopt;
    }
    return name;
}

// The agreed version with its photo, as the card file keeps it.
std::optional<QByteArray> Run::fullBase(const data::SyncedCard& state) {
    // Only a base whose picture was dropped in memory costs a read of the card file; one without a
    // photo, or still whole, is returned as it is.
    if (!photoLeftOut(state.base))
        return state.base;
    bool ok = false;
    QString why;
    const QByteArray base = data::syncedBase(m_tx, m_bookKey, state.code, &ok, &why);
    if (!ok) {
        fail(u"读同步记录出错：" + why);
        return std::nullopt;
    }
    return base;
}

// A photo the server had before photos travelled: kept here as it is, not sent over again.
bool Run::adoptPhoto(const QString& code) {
    // Called from sendLocal for a card whose base holds a photo but names none of ours. Without a
    // name there, the comparison of photo names would take the card's photo for a change made
    // here.
    data::SyncedCard state = m_state.value(code);
    const std::optional<QByteArray> full = fullBase(state);
    if (!full)
        return false;
    state.base = *full;
    const InlinePhoto photo = inlinePhoto(state.base);
    const std::optional<QString> name = keepReceivedPhoto(code, photo);
    if (!name)
        return false;
    data::CardExtras more = m_extras.value(code);
    // The first photo is the one compared with the agreed name. If the card had p1 and p2 is
    // adopted, the list becomes p2, p1 and the agreed name p2, so the photo counts as unchanged
    // and p1 stays behind it.
    more.photos.prepend(*name);
    m_extras.insert(code, more);
    state.base = withAgreedPhoto(state.base, *name);
    QString why;
    if (!m_dryRun && (!begin() || !data::writeExtras(m_tx, code, more, &why)))
        return m_open ? failWrite(why) : false;
    return keepState(state);
}

// Makes the given state the agreed one, in the maps and in the card file. It is also used with an
// empty ETag and base, to note a card about to be created on the server.
bool Run::keepState(const data::SyncedCard& given) {
    data::SyncedCard state = given;
    if (photoLeftOut(state.base)) { // never written without its photo
        const std::optional<QByteArray> full = fullBase(state);
        if (!full)
            return false;
        state.base = *full;
    }
    // Worked out while the picture is still there; once it is left out below, the digest is what
    // applyServer compares with the server's photo.
    state.base = withPhotoDigest(state.base);
    // If the card moved to another href, the old one must no longer lead to it. The entry is
    // removed only while it still points to this card, since another may have taken that path.
    if (const auto old = m_state.constFind(state.code); old != m_state.cend()) {
        if (m_codeByHref.value(old->href) == state.code)
            m_codeByHref.remove(old->href);
    }
    // Held without its photo, read again when needed: with photos every card's would not fit.
    m_state.insert(state.code, m_dryRun
                                   ? state
                                   : data::SyncedCard{state.code, state.uid, state.href, state.etag,
                                                      withoutPhotoData(state.base)});
    if (!state.href.isEmpty())
        m_codeByHref.insert(state.href, state.code);
    m_codeByUid.insert(state.uid, state.code);
    // From here on applyServer cannot pair this card with a second server card that matches it by
    // UID or by the duplicate rules.
    m_paired.insert(state.code);
    if (m_dryRun)
        return true;
    QString why;
    if (!begin() || !data::writeSyncedCard(m_tx, m_bookKey, state, &why))
        return m_open ? failWrite(why) : false;
    ++m_pending;
    return true;
}

// Removes the pairing, not the card. Index entries that meanwhile point to another card are left
// alone. An unknown code gives an empty record, which matches no entry.
bool Run::forgetState(const QString& code) {
    const data::SyncedCard old = m_state.take(code);
    if (m_codeByHref.value(old.href) == code)
        m_codeByHref.remove(old.href);
    if (m_codeByUid.value(old.uid) == code)
        m_codeByUid.remove(old.uid);
    if (m_dryRun)
        return true;
    QString why;
    if (!begin() || !data::forgetSyncedCard(m_tx, m_bookKey, code, &why))
        return m_open ? failWrite(why) : false;
    ++m_pending;
    return true;
}

// Only the first number is asked of the database; each later one follows from the last given. That
// way a dry run, where no new card is written, still gives each of them a number of its own.
std::optional<QString> Run::newCode() {
    std::optional<QString> code;
    if (m_lastCode.isEmpty()) {
        const data::CardNumberResult made = data::makeCardNumber(m_tx);
        if (!made.number) {
            fail(made.error.isEmpty() ? QStringLiteral("名片编号已经用完了。")
                                      : u"不能给新名片编号：" + made.error);
            return std::nullopt;
        }
        code = made.number;
    } else {
        code = data::nextCardNumber({m_lastCode});
        if (!code) {
            fail(QStringLiteral("名片编号已经用完了。"));
            return std::nullopt;
        }
    }
    m_lastCode = *code;
    return code;
}

// Initials follow the names they are made from; a name that did not change keeps its own.
void Run::fillInitials(Record& card, const Record* before) {
    const int dwmc = data::cardColumnIndex(u"dwmc");
    const int name = data::cardColumnIndex(u"name");
    const int dwpy = data::cardColumnIndex(u"dwpy");
    const int xmpy = data::cardColumnIndex(u"xmpy");
    // Handles one name column and the initials column made from it. Without before (a new card)
    // initials that came with the card are kept. With before, what the card brought is dropped:
    // either our earlier initials return or the column is emptied and made again.
    auto redo = [&](int from, int to) {
        // Example: our name is unchanged and its initials were corrected by hand; the corrected
        // ones stay, though the server sent others. If the name changed, the old ones no longer
        // fit and are not carried over.
        if (before && before->value(from) == card[from] && before->value(to))
            card[to] = before->value(to);
        else if (before || !card[to])
            card[to] = engine::Cell();
        // Nothing to make when initials are there already, or when there is no name to make them
        // from; then the column stays null.
        if (card[to] || !card[from])
            return;
        // Loaded at the first name that needs it and kept for the run, so a run without such names
        // does not read it.
        if (!m_initials)
            m_initials = data::loadInitialsData(m_tx);
        const int width = data::cardColumns()[to].width;
        const QString initials = to == dwpy ? data::companyInitials(*card[from], *m_initials, width)
                                            : data::personInitials(*card[from], *m_initials, width);
        if (!initials.isEmpty())
            card[to] = initials;
    };
    redo(dwmc, dwpy);
    redo(name, xmpy);
}

bool Run::loadState() {
    bool ok = false;
    QString why;
    // withoutPhotoData is passed in so that pictures are dropped as the records are read, instead
    // of holding every photo in memory at once.
    const QList<data::SyncedCard> cards =
        data::syncedCards(m_tx, m_bookKey, &ok, &why, withoutPhotoData);
    if (!ok)
        return fail(u"读同步记录出错：" + why);
    for (const data::SyncedCard& c : cards) {
        m_state.insert(c.code, c);
        if (!c.href.isEmpty())
            m_codeByHref.insert(c.href, c.code);
        m_codeByUid.insert(c.uid, c.code);
    }
    m_local = data::allCards(m_tx, &ok, &why);
    if (!ok)
        return fail(u"读名片出错：" + why);
    if (!data::forEachExtras(
            m_tx,
            [this](const QString& code, const data::CardExtras& extras) {
                m_extras.insert(code, extras);
                return true;
            },
            &why))
        return fail(u"读名片的其他资料出错：" + why);
    QStringList codes = m_local.keys();
    // A hash gives its keys in no fixed order. Sorting makes "the first card" with a shared UID
    // the one with the lowest number, in each run alike.
    std::sort(codes.begin(), codes.end());
    for (const QString& code : std::as_const(codes)) {
        // A card with a sync record is already paired, so only the rest may be matched to server
        // cards by UID or by the duplicate rules.
        if (m_state.contains(code))
            continue;
        m_unpaired.add(m_local.value(code));
        // One UID on several cards (a file imported twice): the first card is the one paired.
        if (const QString uid = m_extras.value(code).uid;
            !uid.isEmpty() && !m_unpairedByUid.contains(uid))
            m_unpairedByUid.insert(uid, code);
    }
    return true;
}

// Finds the changes without a usable token: the ETags of the whole book are compared with those
// kept. Used on the first run, and when the server will not answer for the token.
bool Run::fullListing(QHash<QString, QString>& changed, QStringList& removed, QString& token) {
    m_summary.fullListing = true;
    const HttpReply reply =
        m_client.send({"PROPFIND",
                       m_book,
                       {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}},
                       propfindListing()});
    if (reply.status != 207)
        return fail(u"读服务器上的名片目录出错：" + replyProblem(reply));
    const Multistatus list = parseMultistatus(reply.body);
    if (!list.ok)
        return fail(u"读不懂服务器上的名片目录：" + list.error);
    QSet<QString> present;
    for (const DavResource& r : list.resources) {
        const QString key = keyOf(r.href);
        // With Depth 1 the book itself is listed beside its cards, and its entry carries the sync
        // token. If the server gives none, token stays empty, and a run that finds no token lists
        // everything again.
        if (key == m_book.path(QUrl::FullyDecoded)) {
            token = r.syncToken;
            continue;
        }
        if (r.collection || r.status == 404)
            continue;
        present.insert(key);
        const QString code = m_codeByHref.value(key);
        // A card noted before sending but never confirmed has an empty ETag, which differs from
        // the server's. So if it did arrive it is fetched here and paired by its href.
        if (code.isEmpty() || m_state.value(code).etag != r.etag)
            changed.insert(key, r.etag);
    }
    for (const data::SyncedCard& s : std::as_const(m_state)) {
        // A record without an ETag may never have reached the server. Taking its absence for a
        // deletion would send the card here to the recycle bin.
        if (!s.etag.isEmpty() && !present.contains(s.href))
            removed << s.href;
    }
    return true;
}

// Fills changed (key to new ETag) and removed, and sets token to the point they lead up to. The
// token is only handed back; go() stores it after the changes are applied.
bool Run::serverChanges(QHash<QString, QString>& changed, QStringList& removed, QString& token) {
    bool ok = false;
    QString why;
    QString known = data::syncToken(m_tx, m_bookKey, &ok, &why);
    if (!ok)
        return fail(u"读同步记录出错：" + why);
    if (known.isEmpty())
        return fullListing(changed, removed, token);
    const QString self = m_book.path(QUrl::FullyDecoded);
    for (int page = 0; page < kMaxPages; ++page) {
        const HttpReply reply = m_client.send({"REPORT",
                                               m_book,
                                               {{"Content-Type", "application/xml; charset=utf-8"}},
                                               syncCollection(known)});
        // A refused token is usual and not an error, so the run falls back to the full listing.
        // What earlier pages brought is cleared first, since the listing finds it all again.
        if (reply.status != 207) {
            if (fatal(reply))
                return fail(u"向服务器要改动出错：" + replyProblem(reply));
            // The token is no longer valid (or the server cannot do this): read everything.
            changed.clear();
            removed.clear();
            return fullListing(changed, removed, token);
        }
        const Multistatus answer = parseMultistatus(reply.body);
        if (!answer.ok)
            return fail(u"读不懂服务器说的改动：" + answer.error);
        bool truncated = false;
        for (const DavResource& r : answer.resources) {
            const QString key = keyOf(r.href);
            if (key == self) {
                // An entry for the book itself with status 507 is how a sync-collection answer
                // says that more is to come.
                truncated = truncated || r.status == 507;
                continue;
            }
            if (r.status == 404) {
                // Later pages outrank earlier ones: a card changed on one page and gone on the
                // next must not be fetched, and the reverse case below takes it out of removed.
                changed.remove(key);
                removed << key;
                continue;
            }
            const QString code = m_codeByHref.value(key);
            // A card sent by the last run can be reported again. Its ETag equals the kept one, so
            // it is passed over without being fetched.
            if (!r.etag.isEmpty() && (code.isEmpty() || m_state.value(code).etag != r.etag)) {
                removed.removeAll(key);
                changed.insert(key, r.etag);
            }
        }
        token = answer.syncToken;
        // The same token again would bring the same page again, so the loop ends there rather than
        // turning until kMaxPages.
        if (!truncated || token.isEmpty() || token == known)
            return true;
        known = token; // the rest of a paged answer
    }
    return fail(QStringLiteral("服务器说的改动总也说不完，同步停了下来。"));
}

// Cards that are gone on the server are left out of found without an error, so callers must
// compare keys with found if they need to know. In refetchAndApply a missing card means a
// deletion.
bool Run::fetch(const QStringList& keys, QList<Fetched>& found) {
    QStringList hrefs;
    for (const QString& key : keys)
        hrefs << hrefOf(key);
    const HttpReply reply =
        m_client.send({"REPORT",
                       m_book,
                       {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}},
                       addressbookMultiget(hrefs)});
    if (reply.status == 207) {
        const Multistatus answer = parseMultistatus(reply.body);
        if (!answer.ok)
            return fail(u"读不懂服务器发来的名片：" + answer.error);
        for (const DavResource& r : answer.resources) {
            if (r.hasAddressData && r.status != 404)
                found.append({keyOf(r.href), r.etag, r.addressData});
        }
        return true;
    }
    if (fatal(reply))
        return fail(u"从服务器取名片出错：" + replyProblem(reply));
    // A server without multiget: one request per card.
    QList<HttpRequest> requests;
    for (const QString& key : keys)
        requests.append({"GET", urlOf(key), {}, {}});
    // The replies are matched to keys by position, so requests must hold exactly one entry per
    // key, in the same order.
    const QList<HttpReply> replies = m_client.sendAll(requests);
    for (qsizetype i = 0; i < replies.size(); ++i) {
        const HttpReply& r = replies[i];
        if (r.status == 200)
            found.append({keys[i], QString::fromUtf8(r.header("etag")), r.body});
        else if (r.status != 404 && r.status != 410)
            return fail(u"从服务器取名片出错：" + replyProblem(r));
    }
    return true;
}

// Takes in one server card: finds the card here it belongs to, merges the two and records the
// server's version as the new base. Returns false only when the run has to end; a body that is no
// vCard gets a note and is passed over.
bool Run::applyServer(const Fetched& f) {
    const ServerCard server = readServerCard(f.body);
    if (!server.ok) {
        m_summary.notes << QStringLiteral("服务器上的 %1 不是名片（vCard），没有管它。").arg(f.key);
        return true;
    }
    // A vCard without a UID goes by its path, so that the card still has something to be found by
    // next time.
    const QString uid = server.extras.uid.isEmpty() ? f.key : server.extras.uid;
    // The href comes first, so a card whose UID was rewritten in place stays paired. The UID comes
    // next, so a card moved to another path is still the same one and not a new contact.
    QString code = m_codeByHref.value(f.key);
    if (code.isEmpty())
        code = m_codeByUid.value(uid);
    if (code.isEmpty()) {
        // A first run: a card that reached the phone another way (a vCard file) has its UID.
        const QString same = m_unpairedByUid.value(uid);
        // m_unpairedByUid is not updated during the run, so a hit may since have been paired or
        // removed; each is checked before it is used.
        if (!same.isEmpty() && !m_paired.contains(same) && !m_state.contains(same) &&
            m_local.contains(same))
            code = same;
    }
    if (code.isEmpty() && !m_unpaired.isEmpty()) {
        // A first run: the same person on both sides is one card, by the duplicate rules.
        for (const data::DuplicateMatch& match : m_unpaired.match(0, server.card)) {
            // Takes the first match still free. Without these checks two alike cards on the server
            // would both be joined to one card here.
            if (!m_paired.contains(match.existingCode) && !m_state.contains(match.existingCode) &&
                m_local.contains(match.existingCode)) {
                code = match.existingCode;
                break;
            }
        }
    }
    data::SyncedCard state{code, uid, f.key, f.etag, f.body};

    // A code without a card means that a sync record outlived the card, which was deleted here.
    // The card then comes back under its old number instead of a new one.
    if (code.isEmpty() || !m_local.contains(code)) {
        // New there, or changed there after it was deleted here: the server's stands.
        const bool restored = !code.isEmpty();
        if (!restored) {
            const std::optional<QString> made = newCode();
            if (!made)
                return false;
            code = *made;
            state.code = code;
        }
        Record card = server.card;
        card[0] = code;
        fillInitials(card, nullptr);
        if (restored)
            m_summary.notes << QStringLiteral("名片 %1（%2）在这里删除了，可服务器上后来又改过，"
                                              "已经按服务器上的恢复。")
                                   .arg(code, label(card));
        ++m_summary.received;
        data::CardExtras extras = server.extras;
        extras.uid = uid;
        if (const InlinePhoto photo = inlinePhoto(f.body); !photo.bytes.isEmpty()) {
            const std::optional<QString> kept = keepReceivedPhoto(code, photo);
            if (!kept)
                return false;
            extras.photos = {*kept};
        }
        // The kept photo's name is put into the base, so that sendLocal finds the same name on the
        // card and does not send the photo back. Without a photo both names are empty.
        state.base = withAgreedPhoto(f.body, extras.photos.value(0));
        // The card and its sync record go into the same transaction, so neither is saved without
        // the other.
        return writeCard(card, extras, false) && keepState(state);
    }

    const Record ours = m_local.value(code);
    const data::CardExtras oursMore = m_extras.value(code);
    const data::SyncedCard before = m_state.value(code);
    std::optional<ServerCard> base;
    // There is no base when the cards are paired for the first time or when a card sent earlier
    // was never confirmed. The merge then cannot tell who changed a field and follows its rules
    // for that case.
    if (!before.base.isEmpty()) {
        if (ServerCard b = readServerCard(before.base); b.ok)
            base = std::move(b);
    }
    Record next = ours;
    data::CardExtras nextMore = oursMore;
    QStringList conflicts;
    // A card can differ in its fields and in its photo; this keeps it from being counted twice.
    bool counted = false;
    if (base && sameContent(ours, base->card) && sameExtras(oursMore, base->extras)) {
        // Changed there only.
        next = server.card;
        next[0] = code;
        nextMore = server.extras;
        // The ETag can change without any detail we hold being different. Such a card gets a new
        // base below but is not counted as received.
        if (!sameContent(ours, next) || !sameExtras(oursMore, nextMore))
            counted = (++m_summary.received, true);
    } else if (!sameContent(ours, server.card) || !sameExtras(oursMore, server.extras)) {
        // Ours changed as well, or there is no base to tell. When only ours changed, the merge
        // keeps our values and sendLocal sends them.
        counted = true;
        CardMerge merge = mergeCards(base ? &base->card : nullptr, ours, server.card);
        mergeExtras(base ? &base->extras : nullptr, oursMore, server.extras, merge);
        next = merge.merged;
        nextMore = merge.mergedExtras;
        for (const FieldConflict& c : std::as_const(merge.conflicts))
            conflicts << data::cardColumnCaption(c.column);
        conflicts += merge.extrasConflicts;
        ++m_summary.merged;
    }
    // The card is known by the server's UID from now on.
    nextMore.uid = uid;
    // Neither the server's further data nor the merge decides about photos, so our list is put
    // back and changed only by the rules below.
    nextMore.photos = oursMore.photos;
    // The photo by the same rule as a field: the server's photo against the agreed one's bytes,
    // ours against the name of the agreed one.
    const InlinePhoto theirPhoto = inlinePhoto(f.body);
    const QString ourPhoto = oursMore.photos.value(0);
    const QString agreed = agreedPhoto(before.base);
    // Digests are compared because the picture of the base is not in memory. Without a base, any
    // photo there counts as a change, and likewise any photo here.
    const bool theirsChanged =
        base ? photoDigest(f.body) != photoDigest(before.base) : !theirPhoto.bytes.isEmpty();
    const bool oursChanged = base ? ourPhoto != agreed : !ourPhoto.isEmpty();
    QString mark = agreed; // the name here of the photo the server now holds
    data::CardExtras theirsMore = server.extras;
    theirsMore.photos.clear();
    if (theirsChanged) {
        std::optional<QString> kept;
        // No bytes means the photo was taken off on the server: kept stays unset and the mark
        // becomes empty. Only a failure to save a photo that does exist ends the run.
        if (!theirPhoto.bytes.isEmpty() && !(kept = keepReceivedPhoto(code, theirPhoto)))
            return false;
        mark = kept.value_or(QString());
        if (kept)
            theirsMore.photos = {*kept};
        if (!oursChanged) {
            // The first photo is the one that travels; the others (a card's back) stay.
            nextMore.photos = kept ? QStringList{*kept} + oursMore.photos.mid(1) : QStringList();
            if (!counted)
                counted = (++m_summary.received, true);
        } else if (!ourPhoto.isEmpty() || kept) {
            // Ours stays on the card while mark names theirs. Example: agreed p1, ours p2, theirs
            // saved as p3; the base then names p3, the card still has p2, and sendLocal sends p2.
            // If both sides removed the photo there is no conflict.
            conflicts << QStringLiteral("照片");
            if (!counted)
                counted = (++m_summary.merged, true);
        }
    }
    state.base = withAgreedPhoto(f.body, mark);
    fillInitials(next, &ours);
    // A card that comes out the same is not written, which avoids a needless version in its
    // history; its sync record is still renewed at the end.
    if ((next != ours || nextMore != oursMore) && !writeCard(next, nextMore, true))
        return false;
    if (!conflicts.isEmpty()) {
        m_summary.conflicts.append({code, label(ours), conflicts});
        // The server's version is kept as the card's newest version in its history, where it
        // can be taken back.
        Record theirs = server.card;
        theirs[0] = code;
        fillInitials(theirs, nullptr);
        QString why;
        if (!m_dryRun &&
            (!begin() || !data::keepVersion(m_tx, theirs, data::ChangeKind::SyncConflict, 0, &why,
                                            &theirsMore)))
            return m_open ? failWrite(why) : false;
    }
    // The base is the server's version, not the merged one. Where the merge kept something of
    // ours, the card therefore differs from its base, and sendLocal sends it against the ETag just
    // received.
    return keepState(state);
}

// A server card that is gone: the card here follows it unless it was changed since the last sync.
// A path nothing is paired with needs no action.
bool Run::applyRemoved(const QString& key) {
    const QString code = m_codeByHref.value(key);
    if (code.isEmpty())
        return true;
    const data::SyncedCard state = m_state.value(code);
    // Deleted on both sides, so only the sync record is left to remove.
    if (!m_local.contains(code))
        return forgetState(code);
    const ServerCard base = readServerCard(state.base);
    if (base.ok && (!sameContent(m_local.value(code), base.card) ||
                    !sameExtras(m_extras.value(code), base.extras))) {
        // Deleted there but changed here: the change is not thrown away; it goes back up.
        m_summary.notes << QStringLiteral("名片 %1（%2）在服务器上删除了，可这里后来又改过，"
                                          "已经重新发到服务器上。")
                               .arg(code, label(m_local.value(code)));
        // The href and UID stay, but without an ETag sendLocal treats the card as one to create,
        // and so sends it back to its old place.
        data::SyncedCard again = state;
        again.etag.clear();
        again.base.clear();
        return keepState(again);
    }
    // To the recycle bin (the history keeps it), not to nothing.
    m_local.remove(code);
    m_extras.remove(code);
    ++m_summary.deletedHere;
    QString why;
    if (!m_dryRun && (!begin() || !data::dropCard(m_tx, code, &why)))
        return m_open ? failWrite(why) : false;
    ++m_pending;
    // A record left without its card would look to deleteLocal like a deletion made here, and it
    // would send a DELETE for a card already gone.
    return forgetState(code);
}

// Used after a 412, when the server's card is no longer the version we knew. It commits at the
// end, so that the next requests start from saved state.
bool Run::refetchAndApply(const QStringList& keys) {
    QList<Fetched> found;
    if (!fetch(keys, found))
        return false;
    // Starts with each key asked for and loses those that were answered; what remains no longer
    // exists on the server.
    QSet<QString> gone(keys.cbegin(), keys.cend());
    for (const Fetched& f : std::as_const(found)) {
        gone.remove(f.key);
        if (!applyServer(f))
            return false;
    }
    // Deleted there meanwhile.
    for (const QString& key : std::as_const(gone)) {
        if (!applyRemoved(key))
            return false;
    }
    return flush(true);
}

bool Run::advanceToken(const QString& token) {
    // Our own writes come after the token: a server may leave a card made and deleted since
    // then out of its answer, so the next run must not start from before them. The token is
    // moved on only when all the server reports since is what this run wrote.
    const HttpReply reply = m_client.send({"REPORT",
                                           m_book,
                                           {{"Content-Type", "application/xml; charset=utf-8"}},
                                           syncCollection(token)});
    // No answer is not an error here. The old token stays stored, and the next run merely hears of
    // our own writes again and passes over them by their ETags.
    if (reply.status != 207)
        return true;
    const Multistatus answer = parseMultistatus(reply.body);
    if (!answer.ok || answer.syncToken.isEmpty())
        return true;
    const QString self = m_book.path(QUrl::FullyDecoded);
    for (const DavResource& r : answer.resources) {
        const QString key = keyOf(r.href);
        if (key == self)
            return true; // paged: leave it to the next run
        const QString code = m_codeByHref.value(key);
        // A deletion is ours when no card is paired with the path any more; a change is ours when
        // its ETag is the kept one. If we hold e5 and the server reports e6, someone else wrote
        // it, and the new token would hide that from the next run.
        if (r.status == 404 ? !code.isEmpty()
                            : code.isEmpty() || m_state.value(code).etag != r.etag)
            return true;
    }
    QString why;
    if (!begin() || !data::writeSyncToken(m_tx, m_bookKey, answer.syncToken, &why))
        return m_open ? failWrite(why) : false;
    return flush(true);
}

// Sends each card that is new or differs from its base. Those the server refuses with 412 are
// fetched, merged and tried again in the next round; the others now equal their base and drop out
// of it.
bool Run::sendLocal() {
    QStringList conflicted;
    for (int round = 0; round < kRounds; ++round) {
        // The bodies are made batch by batch: with photos, all of them at once would not fit.
        struct Put {
            data::SyncedCard state;
            data::CardExtras more; // with the UID it goes by
            engine::formats::VcardVersion version;
            bool create;
            bool newUid = false; // the card's UID is made now, and kept with the card
            // Set: the card's photo by its name (empty: none) goes instead of the agreed one.
            std::optional<QString> photo = std::nullopt;
            QByteArray body = {};
            bool withPhoto = false; // body carries our photo
        };
        // Makes the request from the body as it stands, so it can be called again after the body
        // was replaced. The conditions guard other people's changes: a new card must not find
        // anything at its path, and an update must still find the version we know. Otherwise the
        // server answers 412.
        auto put = [this](const Put& p) -> HttpRequest {
            QList<QPair<QByteArray, QByteArray>> headers{
                {"Content-Type", "text/vcard; charset=utf-8"}};
            if (p.create)
                headers.append(qMakePair(QByteArray("If-None-Match"), QByteArray("*")));
            else
                headers.append(qMakePair(QByteArray("If-Match"), p.state.etag.toUtf8()));
            return {"PUT", urlOf(p.state.href), headers, p.body};
        };
        QList<Put> puts;
        QHash<QString, QString> claimed; // UID -> the card sent with it in this round
        QStringList codes = m_local.keys();
        // In number order, so that of several cards sharing a UID the lowest number gets to use
        // it.
        std::sort(codes.begin(), codes.end());
        for (const QString& code : std::as_const(codes)) {
            if (m_refused.contains(code))
                continue;
            const Record& card = m_local.value(code);
            data::CardExtras more = m_extras.value(code);
            if (!m_state.contains(code)) {
                // The card's own UID when it has one (from an import, say) that no other card
                // uses here; its resource is named by it when it makes a plain file name.
                const QString owner = more.uid.isEmpty()
                                          ? QString()
                                          : m_codeByUid.value(more.uid, claimed.value(more.uid));
                if (!owner.isEmpty() && owner != code && m_local.contains(owner) &&
                    samePerson(card, m_local.value(owner))) {
                    // The same person twice here (one file imported twice): a second copy
                    // would be a second contact on the phone. It waits until they are merged.
                    m_refused.insert(code);
                    ++m_summary.unsynced;
                    m_summary.notes
                        << QStringLiteral("名片 %1（%2）和名片 %3 是同一个人（vCard UID 相同），"
                                          "没有发到服务器上，免得手机上有两份。请先合并这两张"
                                          "名片（名片管理 → 工具 → 查找重复名片，或 fenghelu-cli "
                                          "merge %3 %1），再同步。")
                               .arg(code, label(card), owner);
                    continue;
                }
                // Example: cards 12 and 15 both carry UID u1 and are different people. Card 12
                // goes as u1 and card 15 gets a new UID, since one UID twice in a book would stand
                // for one contact.
                const bool newUid = more.uid.isEmpty() || !owner.isEmpty();
                if (newUid)
                    more.uid = data::newCardUid();
                // A UID such as urn:uuid:… has colons and is no plain file name. The resource then
                // gets a fresh name, while the UID inside the card stays as it is.
                static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,200}$"));
                const QString file =
                    plain.match(more.uid).hasMatch() ? more.uid : data::newCardUid();
                QString folder = m_book.path(QUrl::FullyDecoded);
                if (!folder.endsWith(u'/'))
                    folder += u'/';
                // Put into the map now, because the batch below writes the further data from there
                // before the card is sent.
                if (newUid)
                    m_extras.insert(code, more);
                claimed.insert(more.uid, code);
                puts.append({{code, more.uid, folder + file + u".vcf", {}, {}},
                             more,
                             m_version,
                             true,
                             newUid,
                             more.photos.value(0)});
                continue;
            }
            if (m_state[code].etag.size() > 0 && agreedPhoto(m_state[code].base).isEmpty() &&
                !photoDigest(m_state[code].base).isEmpty()) {
                if (!adoptPhoto(code))
                    return false;
                // adoptPhoto put the server's photo first in the list, so the copy taken above is
                // out of date.
                more = m_extras.value(code);
            }
            const data::SyncedCard& s = m_state[code];
            // The UID agreed with the server goes, even if the card's own further data has
            // another.
            more.uid = s.uid;
            const QString photo = more.photos.value(0);
            // Its place was noted but its arrival never confirmed, so it is sent as new once more.
            // If something is there after all, the 412 leads to a merge instead of a second copy.
            if (s.etag.isEmpty()) {
                puts.append({s, more, m_version, true, false, photo});
                continue;
            }
            const ServerCard base = readServerCard(s.base);
            const bool photoChanged = photo != agreedPhoto(s.base);
            // An unreadable base cannot show that nothing changed, so the card is sent. The photo
            // is named only when it changed; left unset, the one in the base goes back with the
            // card.
            if (!base.ok || !sameContent(card, base.card) || !sameExtras(more, base.extras) ||
                photoChanged)
                puts.append({s, more, base.ok ? base.version : m_version, false, false,
                             photoChanged ? std::optional<QString>(photo) : std::nullopt});
        }
        if (puts.isEmpty())
            return true;
        if (m_dryRun) {
            // Nothing was sent, so there are no answers to wait for and no further rounds.
            m_summary.sent += puts.size();
            return true;
        }
        conflicted.clear();
        for (qsizetype from = 0; from < puts.size(); from += kBatch) {
            if (!step(QStringLiteral("发送名片"), from, puts.size()))
                return false;
            QList<Put> batch = puts.mid(from, kBatch);
            // A new card's place on the server is written down before it is sent: a run cut
            // off in between finds it there by its href and UID, and sends no second copy.
            for (const Put& p : batch) {
                if (p.create && !m_state.contains(p.state.code) && !keepState(p.state))
                    return false;
                QString why;
                if (p.newUid &&
                    (!begin() ||
                     !data::writeExtras(m_tx, p.state.code, m_extras.value(p.state.code), &why)))
                    return m_open ? failWrite(why) : false;
            }
            // This commit has to come before the requests; if it fails, nothing is sent.
            if (!flush(true))
                return false;
            QList<HttpRequest> requests;
            for (Put& p : batch) {
                std::optional<QByteArray> jpeg;
                // There are three cases for the picture: bytes replace the server's, empty bytes
                // remove it, and an unset value sends back the one in the base. A photo that could
                // not be prepared falls into the third.
                if (p.photo && !p.photo->isEmpty()) {
                    const PhotoToSend shrunk =
                        photoToSend(data::photoPath(m_tx, *p.photo), m_photoBytes);
                    if (!shrunk.jpeg.isEmpty())
                        jpeg = shrunk.jpeg;
                    else
                        m_summary.notes
                            << QStringLiteral("名片 %1（%2）的照片没有发到服务器上：%3。")
                                   .arg(p.state.code, label(m_local.value(p.state.code)),
                                        shrunk.why);
                    // Skipped, the server keeps the photo it has: ours is not tried again
                    // until it changes.
                } else if (p.photo) {
                    jpeg = QByteArray();
                }
                // The card file is read only if the base's own picture has to go out again. With
                // ours, or none, in its place, the shortened base is enough.
                std::optional<QByteArray> base = p.state.base;
                if (!jpeg && photoLeftOut(p.state.base) && !(base = fullBase(p.state)))
                    return false;
                p.body = cardBody(m_local.value(p.state.code), p.more, *base, p.version, jpeg);
                p.withPhoto = jpeg && !jpeg->isEmpty();
                requests.append(put(p));
            }
            const QList<HttpReply> replies = m_client.sendAll(requests);
            QStringList noEtag;
            for (qsizetype i = 0; i < batch.size(); ++i) {
                Put& p = batch[i];
                HttpReply r = replies[i];
                if (r.status == 413 && p.withPhoto) {
                    // Too large for this server with the photo: the card goes without it.
                    m_summary.notes << QStringLiteral("名片 %1（%2）带上照片服务器嫌太大（413），"
                                                      "没带照片发出。")
                                           .arg(p.state.code, label(m_local.value(p.state.code)));
                    // Without a photo of ours the body takes the one in the base, so the whole
                    // base is needed, and what the server already has is not lost by this second
                    // try.
                    const std::optional<QByteArray> base = fullBase(p.state);
                    if (!base)
                        return false;
                    p.body = cardBody(m_local.value(p.state.code), p.more, *base, p.version,
                                      std::nullopt);
                    p.withPhoto = false;
                    r = m_client.send(put(p));
                }
                if (r.status / 100 == 2) {
                    data::SyncedCard done = p.state;
                    done.etag = QString::fromUtf8(r.header("etag"));
                    // The body sent becomes the base, under the name of the photo chosen here even
                    // when that photo was left out; otherwise each later run would try it again.
                    done.base =
                        withAgreedPhoto(p.body, p.photo ? *p.photo : agreedPhoto(p.state.base));
                    // If-Match needs a strong ETag, and one beginning with W/ is weak, so it is
                    // treated like a missing one and asked for below.
                    if (done.etag.isEmpty() || done.etag.startsWith(u"W/"))
                        noEtag << done.href;
                    ++m_summary.sent;
                    if (!keepState(done))
                        return false;
                } else if (r.status == 412) {
                    conflicted << p.state.href; // changed or made there meanwhile: merge
                } else if (fatal(r)) {
                    // Saves the ETags of the cards of this batch that did arrive before the run
                    // ends.
                    flush(true);
                    return fail(QStringLiteral("发送名片 %1（%2）时出错：%3")
                                    .arg(p.state.code, label(m_local.value(p.state.code)),
                                         replyProblem(r)));
                } else {
                    // Keeps the card out of the later rounds, where the server would most likely
                    // refuse it again.
                    m_refused.insert(p.state.code);
                    ++m_summary.unsynced;
                    m_summary.notes << QStringLiteral("服务器不收名片 %1（%2）：%3")
                                           .arg(p.state.code, label(m_local.value(p.state.code)),
                                                replyProblem(r));
                }
            }
            if (!flush(true))
                return false;
            if (!noEtag.isEmpty()) {
                // The server did not say the new ETag: ask for it.
                QList<Fetched> found;
                if (!fetch(noEtag, found))
                    return false;
                for (const Fetched& f : std::as_const(found)) {
                    const QString code = m_codeByHref.value(f.key);
                    if (code.isEmpty())
                        continue;
                    data::SyncedCard s = m_state.value(code);
                    s.etag = f.etag;
                    // The server may have rewritten the card as it stored it. Its own text is
                    // taken as the base along with its ETag, so that the two belong together.
                    s.base = withAgreedPhoto(f.body, agreedPhoto(s.base));
                    if (!keepState(s))
                        return false;
                }
                if (!flush(true))
                    return false;
            }
        }
        if (conflicted.isEmpty())
            return true;
        // Done after the last round too: the server's newest version is merged here in any case,
        // and only the sending is left to the next run.
        if (!refetchAndApply(conflicted))
            return false;
    }
    // Merged with the server's newest each time, but changed there again before it arrived.
    for (const QString& href : std::as_const(conflicted)) {
        const QString code = m_codeByHref.value(href);
        ++m_summary.unsynced;
        m_summary.notes << QStringLiteral("名片 %1（%2）在服务器上一直在变，这次没有发出去，"
                                          "下次同步再发。")
                               .arg(code, label(m_local.value(code)));
    }
    return true;
}

// A sync record whose card is gone from the card file is a deletion made here. Runs after the
// server's changes were applied, so a card restored from there is no longer among them.
bool Run::deleteLocal() {
    // Collected first, because forgetState takes entries out of m_state and must not do so while
    // it is being walked.
    QList<data::SyncedCard> gone;
    for (const data::SyncedCard& s : std::as_const(m_state)) {
        if (!m_local.contains(s.code))
            gone.append(s);
    }
    std::sort(gone.begin(), gone.end(),
              [](const data::SyncedCard& a, const data::SyncedCard& b) { return a.code < b.code; });
    for (qsizetype from = 0; from < gone.size(); from += kBatch) {
        if (!step(QStringLiteral("删除服务器上的名片"), from, gone.size()))
            return false;
        const QList<data::SyncedCard> batch = gone.mid(from, kBatch);
        QList<HttpRequest> requests;
        // Runs parallel to requests, leaving out the cards that needed none, so a reply's position
        // leads to its card.
        QList<data::SyncedCard> asked;
        for (const data::SyncedCard& s : batch) {
            if (s.etag.isEmpty()) {
                // Never arrived there (the server's list would have shown it).
                if (!forgetState(s.code))
                    return false;
                continue;
            }
            // Counted before asking, so that a dry run counts it too; a refusal below takes it
            // back.
            ++m_summary.deletedThere;
            if (m_dryRun)
                continue;
            // If-Match deletes only the version we know; a card changed there since then answers
            // 412.
            requests.append({"DELETE", urlOf(s.href), {{"If-Match", s.etag.toUtf8()}}, {}});
            asked.append(s);
        }
        const QList<HttpReply> replies =
            requests.isEmpty() ? QList<HttpReply>() : m_client.sendAll(requests);
        QStringList changedThere;
        for (qsizetype i = 0; i < replies.size(); ++i) {
            const HttpReply& r = replies[i];
            // 404 and 410 mean it is gone already, which is what was wanted.
            if (r.status / 100 == 2 || r.status == 404 || r.status == 410) {
                if (!forgetState(asked[i].code))
                    return false;
            } else if (r.status == 412) {
                // Changed there since: kept, and brought back here.
                --m_summary.deletedThere;
                // Fetched again below, where applyServer finds a record without a card and
                // restores it under its old number.
                changedThere << asked[i].href;
            } else if (fatal(r)) {
                flush(true);
                return fail(u"删除服务器上的名片时出错：" + replyProblem(r));
            } else {
                // The sync record stays, so the next run tries the deletion again.
                --m_summary.deletedThere;
                ++m_summary.unsynced;
                m_summary.notes << QStringLiteral("服务器不让删除名片 %1：%2")
                                       .arg(asked[i].code, replyProblem(r));
            }
        }
        if (!flush(true))
            return false;
        if (!changedThere.isEmpty() && !refetchAndApply(changedThere))
            return false;
    }
    return true;
}

// Runs the phases in order and returns the summary from wherever it stops; ok becomes true only at
// the end.
SyncSummary Run::go() {
    if (const QString why = DavClient::refusal(m_account.url); !why.isEmpty()) {
        fail(why);
        return m_summary;
    }
    if (!data::keepsSyncState(m_tx)) {
        fail(QStringLiteral("这个名片库没有同步用的表（先用 init --upgrade 升级名片库）。"));
        return m_summary;
    }
    if (!step(QStringLiteral("寻找通讯录"), 0, 0))
        return m_summary;
    const AddressBook found = findAddressBook(m_client, m_account.url);
    if (found.url.isEmpty()) {
        fail(found.error);
        return m_summary;
    }
    m_book = found.url;
    m_version = found.version;
    // A limit of zero or less counts as none given, and the built-in limit stays.
    if (found.maxImageSize > 0)
        m_photoBytes = std::min(m_photoBytes, found.maxImageSize);
    // With a limit of 1048576 bytes, 16384 are set aside and three quarters of the other 1032192
    // give 774144 for the picture, which base64 brings back to 1032192.
    if (found.maxResourceSize > 0) // base64 grows it by a third; the rest of the card needs room
        m_photoBytes = std::min(m_photoBytes, (found.maxResourceSize - 16 * 1024) * 3 / 4);
    // The sync records are stored under this text, so changing how it is built would make a known
    // book look like a new one. User info is cut off and does not get into the key.
    m_bookKey = m_book.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
    m_summary.book = m_book.toDisplayString(QUrl::RemoveUserInfo);
    if (!loadState())
        return m_summary;

    QHash<QString, QString> changed;
    QStringList removed;
    QString token;
    if (!step(QStringLiteral("询问服务器上的改动"), 0, 0) ||
        !serverChanges(changed, removed, token))
        return m_summary;

    QStringList keys = changed.keys();
    // A fixed order, so that new cards get their numbers in the order of their paths and not in
    // that of a hash.
    std::sort(keys.begin(), keys.end());
    for (qsizetype from = 0; from < keys.size(); from += kBatch) {
        // The comma makes flush run first, so that the cards received so far are saved and an
        // error in saving them is in the summary returned.
        if (!step(QStringLiteral("接收名片"), from, keys.size()))
            return (flush(true), m_summary);
        QList<Fetched> found;
        if (!fetch(keys.mid(from, kBatch), found))
            return (flush(true), m_summary);
        for (const Fetched& f : std::as_const(found)) {
            if (!applyServer(f))
                return m_summary;
        }
        if (!flush(false))
            return m_summary;
    }
    // Removals come after changes on purpose. A card moved to another path is reported as both;
    // applyServer pairs it with the new path by its UID and drops the old one, so its removal
    // finds nothing. The other way round it would be deleted here and then received anew.
    for (const QString& key : std::as_const(removed)) {
        if (!applyRemoved(key) || !flush(false))
            return m_summary;
    }
    // The token goes with the last of the server's changes: a run cut off before this point
    // asks for them again, and finds the ones it kept already in step.
    if (!m_dryRun) {
        QString why;
        if (!begin() || !data::writeSyncToken(m_tx, m_bookKey, token, &why)) {
            if (m_open)
                failWrite(why);
            return m_summary;
        }
        if (!flush(true))
            return m_summary;
    }
    // Deletions wait until sending succeeded. If either stops early, the flush saves what is still
    // open; after a rollback nothing is open and it does nothing.
    if (!sendLocal() || !deleteLocal()) {
        flush(true);
        return m_summary;
    }
    if (!flush(true))
        return m_summary;
    // Only writes of our own make it worth asking again; without any, the token stored above is
    // already the right one.
    if (!m_dryRun && !token.isEmpty() && (m_summary.sent > 0 || m_summary.deletedThere > 0) &&
        !advanceToken(token))
        return m_summary;
    step(QStringLiteral("完成"), 1, 1);
    m_summary.ok = m_summary.error.isEmpty();
    // The run still counts as successful, and the text only tells what is left over. Callers must
    // judge by ok, not by whether error is empty.
    if (m_summary.ok && m_summary.unsynced > 0)
        m_summary.error =
            QStringLiteral("还有 %1 张名片两边不一样，见说明。").arg(m_summary.unsynced);
    return m_summary;
}

} // namespace

// The transaction is kept by reference and must live as long as this object; the account is its
// own copy.
Synchronizer::Synchronizer(engine::Transaction& tx, SyncAccount account)
    : m_tx(tx), m_account(std::move(account)) {}

// Clears a stop left from an earlier run and builds a new Run, so nothing from the last sync is
// carried over in memory.
SyncSummary Synchronizer::run(const SyncProgress& progress) {
    m_cancelled = false;
    Run run(m_tx, m_account, m_dryRun, m_cancelled, progress);
    return run.go();
}

} // namespace carddav
