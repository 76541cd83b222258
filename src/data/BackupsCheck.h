#pragma once

#include <QSqlDatabase>
#include <QStringList>

// Whether a SQLite file is a card file of ours: its schema objects against those our own
// scripts make of its version.
namespace data {

// Compares the schema objects (tables, indexes, triggers, views) of the attached database
// `actual` with those of `expected` on one SQLite connection: each object missing, extra or
// defined otherwise, named for people ("多出触发器 x"). Empty when they are alike; comments,
// blanks and letter case outside quotes do not count. SQLite's own objects are left out.
QStringList schemaDifferences(QSqlDatabase db, const QString& actual, const QString& expected,
                              QString* why);

// The definition of a schema object as compared: comments dropped, runs of blanks made one,
// blanks beside punctuation dropped, lower case — all outside quotes.
QString normalizedDefinition(const QString& sql);

} // namespace data
