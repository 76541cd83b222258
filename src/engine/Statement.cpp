/*
 * Runs prepared writes and lookups row after row, and converts text between UTF-16 and UTF-8. A
 * Statement works in one of two ways, settled by the handle it was given: with one it talks to
 * SQLite itself, without one it passes its calls on to QSqlQuery. On the SQLite side bind and
 * bindUtf8 only gather bytes in m_text and offsets in m_spans; exec and exists then go through
 * stepHeld, which binds, steps, records an error and empties both for the next row. The order is
 * therefore prepare once, then for each row bind the values from left to right and run.
 */
#include "engine/Statement.h"

#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

namespace engine::detail {

// The SQLite connection under Qt's driver, or null for any other database.
sqlite3* sqliteHandle(const QSqlDatabase& db) {
    if (db.driverName() != u"QSQLITE" || !db.driver())
        return nullptr;
    // The variant holds the driver's own pointer, so constData is the address of a sqlite3*, which
    // explains the extra dereference below. The type name is compared first because the cast
    // itself checks nothing.
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

QString queryError(const QSqlQuery& query) {
    const QSqlError error = query.lastError();
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    return text;
}

void appendUtf8(QByteArray& out, QStringView text) {
    const qsizetype at = out.size();
    // Three bytes for each UTF-16 unit is the upper bound: a single unit takes at most three, and
    // a surrogate pair takes four for its two units. The surplus is cut off at the end.
    out.resize(at + text.size() * 3);
    char* p = out.data() + at;
    const char16_t* s = text.utf16();
    const char16_t* const end = s + text.size();
    while (s < end) {
        char32_t c = *s++;
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
            continue;
        }
        // Both halves are consumed together: D83D DE00 is U+1F600 and becomes F0 9F 98 80. A half
        // without its partner falls through and is written as U+FFFD, EF BF BD.
        if (QChar::isHighSurrogate(c) && s < end && QChar::isLowSurrogate(*s)) {
            c = QChar::surrogateToUcs4(char16_t(c), *s++);
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
            continue;
        }
        if (QChar::isSurrogate(c))
            c = 0xFFFD;
        *p++ = char(0xE0 | (c >> 12));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    }
    out.resize(p - out.constData());
}

// A sequence gives no more units than it has bytes (four bytes make two units), so room for n
// units at out is enough.
qsizetype decodeUtf8(const uchar* p, qsizetype n, QChar* out) {
    QChar* const start = out;
    const uchar* const end = p + n;
    while (p < end) {
        const uchar b = *p;
        if (b < 0x80) {
            *out++ = QChar(char16_t(b));
            ++p;
            continue;
        }
        char32_t code = 0xFFFD;
        int len = 1;
        if ((b & 0xE0) == 0xC0 && p + 1 < end && (p[1] & 0xC0) == 0x80) {
            code = char32_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
            // C1 81 would give 0x41, an overlong form: only C1 is consumed, as a replacement
            // character, and 81 is then judged by itself and gives a second one.
            len = code >= 0x80 ? 2 : 1;
            if (len == 1)
                code = 0xFFFD;
        } else if ((b & 0xF0) == 0xE0 && p + 2 < end && (p[1] & 0xC0) == 0x80 &&
                   (p[2] & 0xC0) == 0x80) {
            // E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = U+4E2D. Overlong forms and encoded surrogates
            // are refused, moving on by one byte.
            code = char32_t(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            len = 3;
            if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) {
                code = 0xFFFD;
                len = 1;
            }
        } else if ((b & 0xF8) == 0xF0 && p + 3 < end && (p[1] & 0xC0) == 0x80 &&
                   (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80) {
            code = char32_t(((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                            (p[3] & 0x3F));
            len = 4;
            if (code < 0x10000 || code > 0x10FFFF) {
                code = 0xFFFD;
                len = 1;
            }
        }
        p += len;
        if (code >= 0x10000) {
            *out++ = QChar(QChar::highSurrogate(code));
            *out++ = QChar(QChar::lowSurrogate(code));
        } else {
            *out++ = QChar(char16_t(code));
        }
    }
    return out - start;
}

Statement::~Statement() {
    if (m_statement)
        sqlite3_finalize(m_statement);
}

// Call it once for each object, as m_statement is simply overwritten. A failure records nothing
// here; code and error then ask the connection.
bool Statement::prepare(const QString& sql) {
    if (!m_handle)
        return m_query.prepare(sql);
    const QByteArray text = sql.toUtf8();
    return sqlite3_prepare_v2(m_handle, text.constData(), int(text.size()), &m_statement,
                              nullptr) == SQLITE_OK;
}

void Statement::bind(std::optional<QStringView> value) {
    if (!m_handle) {
        m_query.addBindValue(value ? QVariant(value->toString())
                                   : QVariant(QMetaType(QMetaType::QString)));
        return;
    }
    if (!value) {
        m_spans.push_back({-1, 0});
        return;
    }
    // Offsets are kept, not pointers, because a later append may move the buffer.
    const qsizetype at = m_text.size();
    appendUtf8(m_text, *value);
    m_spans.push_back({at, m_text.size() - at});
}

void Statement::bindUtf8(QByteArrayView text,
                         const std::vector<std::pair<qsizetype, qsizetype>>& spans) {
    if (!m_handle) {
        for (const auto& [at, length] : spans)
            bind(at < 0 ? std::nullopt
                        : std::optional<QStringView>(QString::fromUtf8(text.sliced(at, length))));
        return;
    }
    // The spans count from the start of text, so they are shifted behind what is already held:
    // with 5 bytes held, {2, 3} becomes {7, 3}.
    const qsizetype base = m_text.size();
    m_text.append(text);
    for (const auto& [at, length] : spans)
        m_spans.push_back({at < 0 ? -1 : base + at, length});
}

int Statement::stepHeld(bool rowsWanted) {
    // The buffer no longer grows, so the bound texts can point into it.
    for (size_t i = 0; i < m_spans.size(); ++i) {
        const int index = int(i) + 1;
        if (m_spans[i].first < 0)
            sqlite3_bind_null(m_statement, index);
        else
            sqlite3_bind_text(m_statement, index, m_text.constData() + m_spans[i].first,
                              int(m_spans[i].second), SQLITE_STATIC);
    }
    m_spans.clear();
    const int rc = sqlite3_step(m_statement);
    if (rc != SQLITE_DONE && !(rowsWanted && rc == SQLITE_ROW)) {
        // Read before the reset, since later calls on the connection can replace its message and
        // code.
        m_error = QString::fromUtf8(sqlite3_errmsg(m_handle));
        m_extendedCode = sqlite3_extended_errcode(m_handle);
    }
    sqlite3_reset(m_statement);
    // SQLITE_STATIC means SQLite made no copy of the texts, so the bindings must be dropped before
    // the buffer is reused.
    sqlite3_clear_bindings(m_statement);
    m_text.resize(0); // keeps its capacity for the next row
    return rc;
}

bool Statement::exec() {
    if (!m_handle)
        return m_query.exec();
    const int rc = stepHeld(false);
    // Taken at once, because SQLite keeps this count per connection and the next write by another
    // statement changes it.
    m_changes = sqlite3_changes(m_handle);
    return rc == SQLITE_DONE;
}

bool Statement::exists(bool& row) {
    row = false;
    if (!m_handle) {
        if (!m_query.exec())
            return false;
        row = m_query.next();
        // Releases the result, so that the query can be bound and run again.
        m_query.finish();
        return true;
    }
    const int rc = stepHeld(true);
    row = rc == SQLITE_ROW;
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

qint64 Statement::rowsAffected() const {
    return m_handle ? m_changes : m_query.numRowsAffected();
}

bool Statement::duplicateKey() const {
    if (!m_handle)
        return m_query.lastError().nativeErrorCode() == u"23505"; // unique_violation
    return m_extendedCode == SQLITE_CONSTRAINT_PRIMARYKEY ||
           m_extendedCode == SQLITE_CONSTRAINT_UNIQUE;
}

QString Statement::code() const {
    if (!m_handle)
        return m_query.lastError().nativeErrorCode();
    // A code recorded by stepHeld comes first; without one, as after a failed prepare, the
    // connection's current code is used.
    return QString::number(m_extendedCode != SQLITE_OK ? m_extendedCode
                                                       : sqlite3_extended_errcode(m_handle));
}

QString Statement::error() const {
    if (!m_handle)
        return queryError(m_query);
    return m_error.isEmpty() ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : m_error;
}

} // namespace engine::detail
