/*
 * Supplies the benchmarks with a command-line parser, a card file filled with made-up cards, and
 * the processor name for their headings. fill reads the schema text through schemaSql, runs its
 * statements, then asks a Generator for one record after another and inserts each into mp. The
 * generator is seeded with a constant, so the same build produces the same cards on each fill. Its
 * random engine is shared state that advances with each draw, so the order of calls decides what a
 * card holds.
 */
#pragma once

// Generated cards for the benchmarks: realistic lengths, hanzi where people write hanzi.

#include "data/CardColumns.h"
#include "data/Schema.h"
#include "engine/Record.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <random>

namespace bench {

// The benchmarks' command line: [--keep FILE] [--runs N] [CARDS]. A kept file is reused when it
// is there, so a long fill of a million cards is paid once.
struct Options {
    QString keep;
    int runs = 5;
    int cards = 100000;
};

inline Options parseOptions(QStringList args) {
    Options o;
    // An option is removed together with its value, so that what remains first is the card count:
    // "--keep a.db 5000" leaves just "5000".
    if (const qsizetype at = args.indexOf(QStringLiteral("--keep"));
        at >= 0 && at + 1 < args.size()) {
        o.keep = args[at + 1];
        args.remove(at, 2);
    }
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs"));
        at >= 0 && at + 1 < args.size()) {
        // toInt gives 0 for text that is not a number; the lower bound of 1 keeps at least one
        // measurement in each list.
        o.runs = std::max(1, args[at + 1].toInt());
        args.remove(at, 2);
    }
    if (!args.isEmpty())
        o.cards = args.first().toInt();
    return o;
}

// Each hanzi here is a single UTF-16 unit, which lets pick index the string directly without
// cutting a character in half.
inline const QString kHanzi = QStringLiteral(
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
inline const QString kDigits = QStringLiteral("0123456789");
inline const QString kLatin = QStringLiteral("abcdefghijklmnopqrstuvwxyz");

class Generator {
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}

    // Both ends are included, and low must not exceed high.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    // Draws from 1 to 100, so 80 is true for 80 of the 100 values, 0 for none and 100 for all.
    bool chance(int percent) { return between(1, 100) <= percent; }
    // Draws the length first, then each character independently, so characters may repeat.
    QString pick(const QString& pool, int low, int high) {
        const int n = between(low, high);
        QString out;
        out.reserve(n);
        for (int i = 0; i < n; ++i)
            out += pool[between(0, int(pool.size()) - 1)];
        return out;
    }
    QString hanzi(int low, int high) { return pick(kHanzi, low, high); }
    // Gives 11 to 13 characters: the 0, two or three digits, the hyphen, seven or eight digits.
    QString phone() { return u'0' + pick(kDigits, 2, 3) + u'-' + pick(kDigits, 7, 8); }

    // One card with the lengths people type: full names of companies and addresses, short
    // person names, phone numbers, sentences of business and products; some columns empty.
    engine::Record card(int number) {
        // Cells that are not set below stay without a value, and fill stores those as NULL.
        engine::Record r(data::kCardColumnCount);
        auto set = [&](const char16_t* column, const QString& value) {
            r[data::cardColumnIndex(column)] = value;
        };
        // The value is an argument, so it is drawn even when the column is then left empty.
        // Changing a percentage therefore does not shift the random sequence for the columns and
        // cards that follow.
        auto maybe = [&](const char16_t* column, int percent, const QString& value) {
            if (chance(percent))
                set(column, value);
        };
        set(u"code", QString::number(10000000 + number)); // as the program numbers cards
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

inline QString schemaSql() {
    // The source directory is joined to the path at compile time, so the benchmark finds the
    // schema from any working directory.
    QFile file(QStringLiteral(FHL_SOURCE_DIR "/db/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Makes the card tables in db and fills mp with generated cards in one transaction.
inline bool fill(QSqlDatabase db, int cards) {
    for (const QString& statement : data::schemaStatements(schemaSql())) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
            std::fprintf(stderr, "schema: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    // Names and placeholders grow in the same loop over the card columns. The values are bound by
    // position, so a record's cells must keep this column order.
    QString columns;
    QString marks;
    for (const data::CardColumn& c : data::cardColumns()) {
        columns += (columns.isEmpty() ? u"" : u", ") + QString::fromUtf16(c.name);
        marks += marks.isEmpty() ? u"?" : u", ?";
    }
    // Without the enclosing transaction SQLite would commit after each insert, and a large fill
    // would take far longer.
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(u"INSERT INTO mp (" + columns + u") VALUES (" + marks + u')');
    Generator gen(20240601);
    // Numbering starts at 1, so the first code is 10000001. With 0 cards the loop is skipped and
    // the file has its tables but no cards.
    for (int i = 1; i <= cards; ++i) {
        const engine::Record r = gen.card(i);
        // Binding starts again at the first placeholder after each exec. An empty cell becomes a
        // null QVariant of string type, which is written as NULL.
        for (const engine::Cell& cell : r)
            insert.addBindValue(cell ? QVariant(*cell) : QVariant(QMetaType(QMetaType::QString)));
        if (!insert.exec()) {
            std::fprintf(stderr, "insert: %s\n", qPrintable(insert.lastError().text()));
            return false;
        }
    }
    return db.commit();
}

inline QString cpuModel() {
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return {};
    // The entry is repeated for each logical processor, so the first match is enough. Where there
    // is no such line the result is an empty string.
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("model name"))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
    }
    return {};
}

} // namespace bench
