-- The card file: cards, industries, pinyin of hanzi.
-- Plain SQL that SQLite and PostgreSQL both take. Widths are the widths the program
-- measures in GBK bytes; every column but the keys may be null.

CREATE TABLE mp (
    code VARCHAR(8) NOT NULL PRIMARY KEY,
    dwmc VARCHAR(80),
    name VARCHAR(40),
    zhic VARCHAR(20),
    dwdz VARCHAR(80),
    bgdh VARCHAR(30),
    bgcz VARCHAR(30),
    yddh VARCHAR(30),
    chuj VARCHAR(30),
    yzbm VARCHAR(10),
    mail VARCHAR(40),
    oicq VARCHAR(16),
    zhuy VARCHAR(30),
    khyh VARCHAR(80),
    yhzh VARCHAR(30),
    jyfw VARCHAR(200),
    zycp VARCHAR(200),
    hyfl VARCHAR(20),
    dwpy VARCHAR(40),
    xmpy VARCHAR(20),
    xsbh VARCHAR(2),
    jtdh VARCHAR(30),
    qtdh VARCHAR(30),
    qtqq VARCHAR(30)
);

CREATE TABLE hy (
    hymc VARCHAR(16) NOT NULL PRIMARY KEY
);

CREATE TABLE pyb (
    xh VARCHAR(5) NOT NULL PRIMARY KEY,
    hn VARCHAR(2),
    py VARCHAR(10)
);

-- A card's further data (more phones and addresses, birthday, tags, whole values of cut
-- columns …) as JSON, and its vCard UID; mp keeps its columns as they are.
CREATE TABLE mp_more (
    code VARCHAR(8) NOT NULL PRIMARY KEY,
    uid VARCHAR(80),
    data TEXT
);

CREATE INDEX mp_more_uid ON mp_more (uid);

-- Groups of cards marked as not the same person: their numbers in order, joined by commas.
CREATE TABLE mp_not_same (
    codes VARCHAR(400) NOT NULL PRIMARY KEY,
    marked_at VARCHAR(19)
);

-- CardDAV sync state (see sync.sqlite.sql).
CREATE TABLE mp_sync_book (
    url VARCHAR(1000) NOT NULL PRIMARY KEY,
    token VARCHAR(1000)
);

CREATE TABLE mp_sync (
    book VARCHAR(1000) NOT NULL,
    code VARCHAR(8) NOT NULL,
    uid VARCHAR(255) NOT NULL,
    href VARCHAR(1000),
    etag VARCHAR(255),
    base TEXT,
    PRIMARY KEY (book, code)
);

CREATE INDEX mp_sync_href ON mp_sync (book, href);
