-- Readings for initials beyond one reading per hanzi: words of the phrase dictionary
-- (cyb) and surnames (xsb). Installed beside pyb; data from cyb.tsv and xsb.tsv.
-- Plain SQL that SQLite and PostgreSQL both take.

-- cy: a word, or one character; py: toneless pinyin syllables split by blanks
-- (null on a character whose pyb reading stands); pl: occurrences per 10^9 words;
-- mz: a character's reading when it stands alone in a given name, where that differs.
CREATE TABLE cyb (
    cy VARCHAR(16) NOT NULL PRIMARY KEY,
    py VARCHAR(40),
    pl INTEGER,
    mz VARCHAR(10)
);

-- xs: a surname of one or two characters; py: its reading as a surname.
CREATE TABLE xsb (
    xs VARCHAR(4) NOT NULL PRIMARY KEY,
    py VARCHAR(20)
);
