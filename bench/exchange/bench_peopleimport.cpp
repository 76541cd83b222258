// Times the companion tool's import of cards from the files people's programs write — a
// Google Contacts CSV (its current layout) and a vCard 3.0 file of the same cards — into an
// empty card file, beside the sqlite3 shell's CSV import (.import --csv) of the same CSV into
// a table of its own. In pairs, who goes first alternating; medians compared; the tool's peak
// memory from /usr/bin/time when it is there. Prints figures; judges nothing.
//
//   bench_peopleimport [cards] [--runs N]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// This array ends with a null character, which std::size counts, so person() passes the size less
// 1. Without that, pick() could put a null character into a name. The same holds for the two sets
// below.
const char16_t kSurnames[] = u"王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹";
const char16_t kGiven[] = u"伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰萍红";
const char16_t kCompany[] = u"丰禾科技贸易实业电子信息网络工程建设发展商务咨询服务";

// Draws count characters from the first n of set, repeats allowed. The seed is taken by reference
// and moves on with each draw, so the order of calls decides the text, and the same starting seed
// gives the same cards again. n must not be zero, as it is the divisor below.
QString pick(const char16_t* set, qsizetype n, quint64& seed, int count) {
    QString out;
    for (int i = 0; i < count; ++i) {
        // A linear congruential step; the unsigned product wraps modulo 2^64 by design. The index
        // comes from the top 31 bits because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        out += QChar(set[(seed >> 33) % n]);
    }
    return out;
}

// One person as a phone or Google keeps them.
struct Person {
    QString given, family, company, title, mobile, work, email, email2, street, note;
};

// Names and companies come from the seed, everything else from i. Card 0 has the long title, a
// second e-mail and a note; card 1 has the short title and neither of the others.
Person person(int i, quint64& seed) {
    Person p;
    p.family = pick(kSurnames, std::size(kSurnames) - 1, seed, 1);
    p.given = pick(kGiven, std::size(kGiven) - 1, seed, 2);
    p.company = pick(kCompany, std::size(kCompany) - 1, seed, 6) + u"有限公司";
    p.title = i % 3 ? QStringLiteral("经理") : QStringLiteral("销售部高级经理");
    // Pads i to eight digits, so card 42 gets 13800000042, and the number stays at 11 digits and
    // unique while i is below 100000000.
    p.mobile = QStringLiteral("138%1").arg(i, 8, 10, QChar(u'0'));
    p.work = QStringLiteral("0731-%1").arg(80000000 + i);
    p.email = QStringLiteral("p%1@example.cn").arg(i);
    p.email2 = i % 4 ? QString() : QStringLiteral("home%1@example.org").arg(i);
    // House numbers run from 1 to 999 and then start again: card 998 gets 999, card 999 gets 1.
    p.street = QStringLiteral("芙蓉路%1号").arg(i % 999 + 1);
    p.note = i % 5 ? QString() : QStringLiteral("展会认识");
    return p;
}

// Both files are written from the same Person in one pass, so they hold the same cards in the same
// order. The QFile objects close on return, which flushes them before another process reads them.
bool writeFiles(const QString& csvPath, const QString& vcfPath, int cards) {
    QFile csv(csvPath), vcf(vcfPath);
    if (!csv.open(QIODevice::WriteOnly) || !vcf.open(QIODevice::WriteOnly))
        return false;
    csv.write("First Name,Middle Name,Last Name,Nickname,Organization Name,Organization Title,"
              "Birthday,Notes,Labels,E-mail 1 - Label,E-mail 1 - Value,E-mail 2 - Label,"
              "E-mail 2 - Value,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value,"
              "Address 1 - Label,Address 1 - Street,Address 1 - City,Address 1 - Region,"
              "Address 1 - Postal Code\r\n");
    quint64 seed = 42;
    for (int i = 0; i < cards; ++i) {
        const Person p = person(i, seed);
        // The 22 values must stay in the order of the header above, with empty strings holding the
        // place of unused columns. They are joined without quoting, which works because no
        // generated value holds a comma, a quote or a line break.
        const QString row =
            QStringList{p.given,      QString(),    p.family,
                        QString(),    p.company,    p.title,
                        QString(),    p.note,       u"* myContacts"_qs,
                        u"* Work"_qs, p.email,      p.email2.isEmpty() ? QString() : u"Home"_qs,
                        p.email2,     u"Mobile"_qs, p.mobile,
                        u"Work"_qs,   p.work,       u"Work"_qs,
                        p.street,     u"长沙市"_qs, u"湖南省"_qs,
                        u"410000"_qs}
                .join(u',') +
            u"\r\n";
        csv.write(row.toUtf8());
        QString card = u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + p.family + p.given + u"\r\nN:" +
                       p.family + u';' + p.given + u";;;\r\nORG:" + p.company + u"\r\nTITLE:" +
                       p.title + u"\r\nTEL;TYPE=CELL:" + p.mobile + u"\r\nTEL;TYPE=WORK:" + p.work +
                       u"\r\nEMAIL;TYPE=INTERNET:" + p.email + u"\r\n";
        // A missing second e-mail leaves the whole line out, where the CSV row keeps two empty
        // cells. The note below is treated the same way.
        if (!p.email2.isEmpty())
            card += u"EMAIL;TYPE=INTERNET,HOME:" + p.email2 + u"\r\n";
        // The seven ADR parts are separated by semicolons: post office box and extended address
        // are empty, then street, city, region and postal code, and the country is empty.
        card += u"ADR;TYPE=WORK:;;" + p.street + u";长沙市;湖南省;410000;\r\n";
        if (!p.note.isEmpty())
            card += u"NOTE:" + p.note + u"\r\n";
        card += u"END:VCARD\r\n";
        vcf.write(card.toUtf8());
    }
    return true;
}

// -1 means not measured: ms keeps it when the program did not start or failed, peakKiB also when
// /usr/bin/time is not there.
struct Run {
    qint64 ms = -1;
    qint64 peakKiB = -1;
};

// Runs one program to its end in dir, feeding it input if there is some. The time covers process
// start and exit, and that of /usr/bin/time around it when present.
Run run(const QString& program, const QStringList& args, const QString& dir,
        const QByteArray& input = {}) {
    QProcess p;
    p.setWorkingDirectory(dir);
    const bool timed = QFile::exists(QStringLiteral("/usr/bin/time"));
    const QString peakFile = QDir(dir).filePath(QStringLiteral("peak.txt"));
    QElapsedTimer timer;
    timer.start();
    if (timed)
        p.start(QStringLiteral("/usr/bin/time"),
                QStringList{u"-f"_qs, u"%M"_qs, u"-o"_qs, peakFile, program} + args);
    else
        p.start(program, args);
    if (!p.waitForStarted())
        return {};
    if (!input.isEmpty())
        p.write(input);
    // Closing the channel gives the program end of input once the pending bytes are written. The
    // sqlite3 shell, which reads its commands there, would otherwise wait for more.
    p.closeWriteChannel();
    // -1 lifts the default limit of 30 seconds, which a large import could pass.
    p.waitForFinished(-1);
    Run r;
    r.ms = timer.elapsed();
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return {};
    }
    // Each timed run writes the same peak.txt, so the figure has to be read before the next run
    // starts.
    QFile peak(peakFile);
    if (timed && peak.open(QIODevice::ReadOnly))
        r.peakKiB = peak.readAll().trimmed().toLongLong();
    return r;
}

// Takes the list by value, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values: 10, 20, 30, 40 gives 30.
qint64 median(QList<qint64> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int cards = 100000, runs = 3;
    for (int i = 1; i < argc; ++i) {
        // atoi gives 0 for text that is not a number, and std::max lifts that to 1, so there is at
        // least one run and one card.
        if (QByteArray(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, atoi(argv[++i]));
        else
            cards = std::max(1, atoi(argv[i]));
    }
    QTemporaryDir dir;
    // FHL_BENCH_KEEP=1 keeps the files for a profile of one import.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("FHL_BENCH_KEEP"));
    if (!dir.autoRemove())
        std::printf("files in %s\n", qPrintable(dir.path()));
    const QString csv = dir.filePath(QStringLiteral("google.csv"));
    const QString vcf = dir.filePath(QStringLiteral("phone.vcf"));
    if (!writeFiles(csv, vcf, cards)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }
    // FHL_CLI_PATH must be defined by the build as a string literal.
    const QString cli = QStringLiteral(FHL_CLI_PATH);
    QFile ini(dir.filePath(QStringLiteral("pb.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[database]\ndbms=SQLite\ndatabase=cards.db\n");
    // Closing flushes the settings to disk before the tool is started in this directory.
    ini.close();

    QList<qint64> oursCsv, oursVcf, shellCsv;
    qint64 peakCsv = 0, peakVcf = 0, peakShell = 0;
    for (int i = 0; i < runs; ++i) {
        // Each import gets a new card file: the old one is removed and init makes another, outside
        // the measured time. If init fails, no time is added.
        auto ours = [&](const QString& file, QList<qint64>& times, qint64& peak) {
            QFile::remove(dir.filePath(QStringLiteral("cards.db")));
            if (run(cli, {u"init"_qs}, dir.path()).ms < 0)
                return;
            const Run r = run(cli, {u"import"_qs, file}, dir.path());
            times << r.ms;
            // Starting from 0, the peak stays 0 when peakKiB is -1, so without /usr/bin/time the
            // report shows 0.0 MiB.
            peak = std::max(peak, r.peakKiB);
        };
        auto theShell = [&] {
            // With the file gone, .import creates the table people and takes the CSV's first row
            // as column names. In a table left from an earlier run it would add the rows again,
            // header included.
            QFile::remove(dir.filePath(QStringLiteral("shell.db")));
            const Run r = run(QStringLiteral("sqlite3"), {dir.filePath(u"shell.db"_qs)}, dir.path(),
                              ".import --csv " + csv.toUtf8() + " people\n");
            shellCsv << r.ms;
            peakShell = std::max(peakShell, r.peakKiB);
        };
        // With the default 3 runs the tool goes first in runs 0 and 2, the shell in run 1.
        if (i % 2) {
            theShell();
            ours(csv, oursCsv, peakCsv);
            ours(vcf, oursVcf, peakVcf);
        } else {
            ours(csv, oursCsv, peakCsv);
            ours(vcf, oursVcf, peakVcf);
            theShell();
        }
    }
    const qint64 shellMs = median(shellCsv);
    std::printf("%d cards, %d runs, medians\n", cards, runs);
    std::printf("sqlite3 shell: .import --csv google.csv   %7lld ms   peak %6.1f MiB\n",
                static_cast<long long>(shellMs), peakShell / 1024.0);
    for (const auto& [what, times, peak] :
         {std::tuple{"tool: import google.csv", oursCsv, peakCsv},
          std::tuple{"tool: import phone.vcf", oursVcf, peakVcf}}) {
        const qint64 ms = median(times);
        // A tool median of 3000 ms against 1500 ms prints 2.00x; without a positive shell median
        // the ratio prints as 0.00. Peaks are in KiB, so dividing by 1024 gives MiB.
        std::printf("%-40s %7lld ms   %.2fx the shell   peak %6.1f MiB\n", what,
                    static_cast<long long>(ms), shellMs > 0 ? double(ms) / double(shellMs) : 0.0,
                    peak / 1024.0);
    }
    return 0;
}
