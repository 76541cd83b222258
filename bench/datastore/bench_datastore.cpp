// Times retrieving and sorting a large card file into a DataStore and what the rows take in
// memory, beside the sqlite3 shell reading the same file. Prints figures; judges nothing.
//
//   bench_datastore [cards] [--keep FILE]

#include "data/CardColumns.h"
#include "data/CardFaces.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

const QString kHanzi = QStringLiteral(
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下"
    "过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两"
    "体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线"
    "内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并"
    "提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见"
    "计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七"
    "海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场"
    "身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广"
    "石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办"
    "青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江"
    "型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严龙飞");
const QString kDigits = QStringLiteral("0123456789");
const QString kLatin = QStringLiteral("abcdefghijklmnopqrstuvwxyz");

class Generator {
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}

    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    bool chance(int percent) { return between(1, 100) <= percent; }
    QString pick(const QString& pool, int low, int high) {
        const int n = between(low, high);
        QString out;
        out.reserve(n);
        for (int i = 0; i < n; ++i)
            out += pool[between(0, int(pool.size()) - 1)];
        return out;
    }
    QString hanzi(int low, int high) { return pick(kHanzi, low, high); }
    QString phone() { return u'0' + pick(kDigits, 2, 3) + u'-' + pick(kDigits, 7, 8); }

    // One card with the lengths people type: full names of companies and addresses, short
    // person names, phone numbers, sentences of business and products; some columns empty.
    engine::Record card(int number) {
        engine::Record r(data::kCardColumnCount);
        auto set = [&](const char16_t* column, const QString& value) {
            r[data::cardColumnIndex(column)] = value;
        };
        auto maybe = [&](const char16_t* column, int percent, const QString& value) {
            if (chance(percent))
                set(column, value);
        };
        set(u"code", QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0')));
        set(u"dwmc", hanzi(2, 4) + hanzi(2, 6) + QStringLiteral("有限公司"));
        set(u"name", hanzi(2, 3));
        maybe(u"zhic", 80, hanzi(2, 4));
        set(u"dwdz", hanzi(6, 12) + pick(kDigits, 1, 3) + QStringLiteral("号") + hanzi(2, 5));
        set(u"bgdh", phone());
        maybe(u"bgcz", 70, phone());
        maybe(u"yddh", 80, u"13" + pick(kDigits, 9, 9));
        maybe(u"chuj", 15, pick(kDigits, 3, 3) + u'-' + pick(kDigits, 7, 7));
        maybe(u"yzbm", 90, pick(kDigits, 6, 6));
        maybe(u"mail", 60, pick(kLatin, 4, 10) + u'@' + pick(kLatin, 4, 10) + u".com.cn");
        maybe(u"oicq", 40, pick(kDigits, 6, 10));
        maybe(u"zhuy", 50, u"www." + pick(kLatin, 4, 12) + u".com.cn");
        maybe(u"khyh", 50, hanzi(6, 14) + QStringLiteral("支行"));
        maybe(u"yhzh", 50, pick(kDigits, 16, 19));
        maybe(u"jyfw", 70, hanzi(20, 90));
        maybe(u"zycp", 60, hanzi(10, 60));
        maybe(u"hyfl", 80, hanzi(2, 4));
        set(u"dwpy", pick(kLatin, 6, 20));
        set(u"xmpy", pick(kLatin, 2, 6));
        set(u"xsbh", QString::number(between(1, 20)));
        maybe(u"jtdh", 30, phone());
        maybe(u"qtdh", 20, phone());
        maybe(u"qtqq", 15, pick(kLatin, 3, 12));
        return r;
    }

private:
    std::mt19937 m_rng;
};

QString schemaSql() {
    QFile file(QStringLiteral(FHL_SOURCE_DIR "/db/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString schema;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (!line.trimmed().startsWith(u"--"))
            schema += line + u'\n';
    }
    return schema;
}

bool fill(QSqlDatabase db, int cards) {
    for (const QString& statement : schemaSql().split(u';', Qt::SkipEmptyParts)) {
        if (statement.trimmed().isEmpty())
            continue;
        QSqlQuery q(db);
        if (!q.exec(statement)) {
            std::fprintf(stderr, "schema: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    QString columns;
    QString marks;
    for (const data::CardColumn& c : data::cardColumns()) {
        columns += (columns.isEmpty() ? u"" : u", ") + QString::fromUtf16(c.name);
        marks += marks.isEmpty() ? u"?" : u", ?";
    }
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(u"INSERT INTO mp (" + columns + u") VALUES (" + marks + u')');
    Generator gen(20240601);
    for (int i = 1; i <= cards; ++i) {
        const engine::Record r = gen.card(i);
        for (const engine::Cell& cell : r)
            insert.addBindValue(cell ? QVariant(*cell) : QVariant(QMetaType(QMetaType::QString)));
        if (!insert.exec()) {
            std::fprintf(stderr, "insert: %s\n", qPrintable(insert.lastError().text()));
            return false;
        }
    }
    return db.commit();
}

qint64 rssBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

double mib(qint64 bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

QString cpuModel() {
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("model name"))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
    }
    return {};
}

qint64 scalar(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// The same rows read through SQLite's own interface on Qt's connection, as UTF-8 decoded by
// Qt into one buffer per row with the offsets in front, the layout DataStore keeps. It shows
// what a retrieve costs without the driver's UTF-16 conversion and per-cell QVariants.
qint64 directRead(QSqlDatabase db, int columns, qint64* bytesHeld) {
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return -1;
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, "SELECT * FROM mp", -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    std::vector<QString> rows;
    std::vector<quint64> nulls;
    QString row;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        row.resize(columns + 1);
        quint64 rowNulls = 0;
        for (int c = 0; c < columns; ++c) {
            row[c] = QChar(char16_t(row.size()));
            if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                rowNulls |= quint64(1) << c;
                continue;
            }
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            row += QString::fromUtf8(text, sqlite3_column_bytes(statement, c));
        }
        row[columns] = QChar(char16_t(row.size()));
        rows.push_back(QString(row.constData(), row.size()));
        nulls.push_back(rowNulls);
    }
    sqlite3_finalize(statement);
    qint64 bytes = qint64(rows.capacity() * sizeof(QString) + nulls.capacity() * 8);
    for (const QString& r : rows)
        bytes += 16 + r.capacity() * 2;
    *bytesHeld = bytes;
    return qint64(rows.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString keep;
    const qsizetype keepAt = args.indexOf(QStringLiteral("--keep"));
    if (keepAt >= 0 && keepAt + 1 < args.size()) {
        keep = args[keepAt + 1];
        args.remove(keepAt, 2);
    }
    const int cards = args.isEmpty() ? 100000 : args.first().toInt();
    constexpr int kRuns = 3;

    QTemporaryDir dir;
    const QString file = keep.isEmpty() ? dir.filePath(QStringLiteral("cards.db")) : keep;
    const bool reuse = !keep.isEmpty() && QFileInfo::exists(keep);

    engine::Transaction tx;
    tx.parameters.dbms = QStringLiteral("SQLite");
    tx.parameters.database = file;
    if (!reuse) {
        QFile create(file);
        if (!create.open(QIODevice::WriteOnly))
            return 1;
    }
    if (!tx.connect()) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(tx.sqlErrText()));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    if (!reuse && !fill(tx.database(), cards))
        return 1;
    const qint64 fillMs = timer.elapsed();

    const qint64 rows = scalar(tx.database(), QStringLiteral("SELECT count(*) FROM mp"));
    QString chars;
    QString utf8;
    for (const data::CardColumn& c : data::cardColumns()) {
        const QString name = QString::fromUtf16(c.name);
        chars += QStringView(chars.isEmpty() ? u"" : u" + ") + u"coalesce(sum(length(" + name +
                 u")), 0)";
        utf8 += QStringView(utf8.isEmpty() ? u"" : u" + ") + u"coalesce(sum(length(CAST(" + name +
                u" AS BLOB))), 0)";
    }
    const qint64 textChars = scalar(tx.database(), u"SELECT " + chars + u" FROM mp");
    const qint64 textUtf8 = scalar(tx.database(), u"SELECT " + utf8 + u" FROM mp");
    const qint64 fileBytes = QFileInfo(file).size();

    // The shell's read of the same file, output thrown away.
    QList<qint64> shellMs;
    for (int run = 0; run < kRuns; ++run) {
        QProcess shell;
        shell.setStandardOutputFile(QProcess::nullDevice());
        timer.restart();
        shell.start(QStringLiteral("sqlite3"), {file, QStringLiteral("select * from mp")});
        if (!shell.waitForFinished(600000) || shell.exitCode() != 0) {
            std::fprintf(stderr, "sqlite3 failed\n");
            shellMs.append(-1);
            continue;
        }
        shellMs.append(timer.elapsed());
    }

    engine::DataStore store;
    store.setDefinition(&data::cardFace(u"dw_mp_z"));
    store.setTransaction(&tx);
    QList<qint64> retrieveMs;
    QList<qint64> sortMs;
    qint64 rssGrowth = 0;
    qint64 memoryUsed = 0;
    for (int run = 0; run < kRuns; ++run) {
        store.reset();
        const qint64 rssBefore = rssBytes();
        timer.restart();
        const int got = store.retrieve();
        retrieveMs.append(timer.elapsed());
        if (got != rows) {
            std::fprintf(stderr, "retrieved %d of %lld: %s\n", got, rows,
                         qPrintable(store.lastError()));
            return 1;
        }
        if (run == 0) {
            // The first run only: later runs reuse memory the allocator already holds.
            rssGrowth = rssBytes() - rssBefore;
            memoryUsed = store.memoryUsed();
        }
        store.setSort(QStringLiteral("dwmc A"));
        timer.restart();
        store.sort();
        sortMs.append(timer.elapsed());
    }
    // After the store's runs, so that memory it frees does not flatter the RSS figure.
    QList<qint64> directMs;
    qint64 directBytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        timer.restart();
        if (directRead(tx.database(), data::kCardColumnCount, &directBytes) != rows)
            directMs.append(-1);
        else
            directMs.append(timer.elapsed());
    }
    const qint64 shellBest = *std::min_element(shellMs.begin(), shellMs.end());
    const qint64 retrieveBest = *std::min_element(retrieveMs.begin(), retrieveMs.end());
    const qint64 sortBest = *std::min_element(sortMs.begin(), sortMs.end());

    auto runs = [](const QList<qint64>& ms) {
        QStringList parts;
        for (qint64 m : ms)
            parts << QString::number(m);
        return parts.join(u" / ");
    };
    std::printf("machine: %s, %d threads\n", qPrintable(cpuModel()), QThread::idealThreadCount());
    std::printf("cards: %lld (generated in %lld ms)\n\n", rows, fillMs);
    std::printf("%-38s %10s   %s\n", "measure", "best", "runs");
    std::printf("%-38s %7lld ms   %s\n", "sqlite3 shell: select * from mp", shellBest,
                qPrintable(runs(shellMs)));
    std::printf("%-38s %7lld ms   %s\n", "DataStore::retrieve (dw_mp_z)", retrieveBest,
                qPrintable(runs(retrieveMs)));
    std::printf("%-38s %7lld ms   %s\n", "DataStore::sort (dwmc A)", sortBest,
                qPrintable(runs(sortMs)));
    std::printf("%-38s %7lld ms   %.2fx the shell's read\n", "retrieve + sort",
                retrieveBest + sortBest, double(retrieveBest + sortBest) / double(shellBest));
    const qint64 directBest = *std::min_element(directMs.begin(), directMs.end());
    std::printf("%-38s %7lld ms   %s\n", "for comparison: SQLite C API read", directBest,
                qPrintable(runs(directMs)));
    std::printf("%-38s %7lld ms   %.2fx the shell's read\n", "  same read + DataStore::sort",
                directBest + sortBest, double(directBest + sortBest) / double(shellBest));
    std::printf("\n%-38s %10.1f MiB\n", "table text, UTF-8 bytes", mib(textUtf8));
    std::printf("%-38s %10.1f MiB\n", "table text, as UTF-16 (2 x chars)", mib(2 * textChars));
    std::printf("%-38s %10.1f MiB\n", "SQLite file", mib(fileBytes));
    std::printf("%-38s %10.1f MiB   %.2fx UTF-8 text\n", "DataStore::memoryUsed()", mib(memoryUsed),
                double(memoryUsed) / double(textUtf8));
    std::printf("%-38s %10.1f MiB   %.2fx UTF-8 text\n", "process RSS growth on retrieve",
                mib(rssGrowth), double(rssGrowth) / double(textUtf8));
    std::printf("%-38s %10.1f MiB   %.2fx UTF-8 text\n", "C API read's rows", mib(directBytes),
                double(directBytes) / double(textUtf8));
    return 0;
}
