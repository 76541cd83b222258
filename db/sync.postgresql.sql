-- CardDAV sync state, written in the same transaction as the cards it is about.
-- mp_sync: per card and address book its resource on the server (href), the ETag it had when
-- both sides last agreed, its vCard UID, and that agreed version itself (base: a vCard), from
-- which a later run tells which side changed what. A row with an href but no ETag is a card
-- being sent for the first time: a run cut off there finds it on the server by its href.
-- mp_sync_book: per address book the sync token of the last complete run.
-- The tables are in schema.sql too; IF NOT EXISTS lets the upgrade run on such a file.

CREATE TABLE IF NOT EXISTS mp_sync_book (
    url VARCHAR(1000) NOT NULL PRIMARY KEY,
    token VARCHAR(1000)
);

CREATE TABLE IF NOT EXISTS mp_sync (
    book VARCHAR(1000) NOT NULL,
    code VARCHAR(8) NOT NULL,
    uid VARCHAR(255) NOT NULL,
    href VARCHAR(1000),
    etag VARCHAR(255),
    base TEXT,
    PRIMARY KEY (book, code)
);

CREATE INDEX IF NOT EXISTS mp_sync_href ON mp_sync (book, href);
