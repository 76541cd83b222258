#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>

namespace engine {
class Transaction;
}

// Two-way sync of the card file with one CardDAV address book. The card file keeps, per
// card, its resource on the server and the version both sides last agreed on (data/SyncState),
// so that each run tells who changed what: only changes travel, a card changed on both sides
// is merged field by field, and a run cut off anywhere is finished by the next one without
// a second copy on either side.
namespace carddav {

struct SyncAccount {
    QUrl url; // the address book, or a server or principal to find it from
    QString user;
    QString password;
};

struct SyncConflict {
    QString code;
    QString label;      // company and name
    QStringList fields; // the column titles that differed on both sides
};

struct SyncSummary {
    bool ok = false;
    QString error;            // why the run failed, for people
    QString book;             // the address book's URL
    bool fullListing = false; // the server's list of every card was read (no or a stale token)
    int sent = 0;             // cards written to the server
    int received = 0;         // cards written here from the server
    int merged = 0;           // cards changed on both sides, or paired on a first run, and merged
    int deletedHere = 0;
    int deletedThere = 0;
    QList<SyncConflict> conflicts;
    QStringList notes; // what people should know: a card the server refused, …
    int unsynced = 0;  // cards still different on the two sides, each named in notes
    // error then says so too, so that no run that leaves the sides apart goes without a reason.
    bool inStep() const { return ok && unsynced == 0; }
};

// What the run is doing; false cancels (the card file stays consistent, the next run goes on).
using SyncProgress = std::function<bool(const QString& stage, qint64 done, qint64 total)>;

class Synchronizer {
public:
    // tx: a connection opened on the thread that calls run(), used by nothing else meanwhile.
    Synchronizer(engine::Transaction& tx, SyncAccount account);

    // Tells what would travel and writes nothing, here or there.
    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    SyncSummary run(const SyncProgress& progress = {});
    // From any thread: the run stops at its next step.
    void cancel() { m_cancelled = true; }

private:
    engine::Transaction& m_tx;
    SyncAccount m_account;
    bool m_dryRun = false;
    std::atomic<bool> m_cancelled{false};
};

} // namespace carddav
