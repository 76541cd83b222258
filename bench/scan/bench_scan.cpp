// Reads every photo of a folder that has a truth.json beside it (the generator's), and
// prints per photo the time, the process's peak memory and the fields read right, then the
// totals. Run on one core (taskset -c N); --tesseract reads with Tesseract instead of the
// program's recogniser, to compare.
//
//     bench_scan [FOLDER] [--verbose] [--lines] [--tesseract] [--cleaned DIR]
//
// --cleaned writes each card as the recogniser gets it (found, straightened, cleaned) into DIR.

#include "scan/CardFinder.h"
#include "scan/Cleaning.h"
#include "scan/Photo.h"
#include "scan/Scanner.h"
#include "scan/TesseractReader.h"
#include "scan/TextReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <opencv2/imgcodecs.hpp>

#include <sys/resource.h>
#include <time.h>

namespace {

// The processor time the process has had: what a photo costs on one core, whatever else
// keeps the machine busy.
qint64 cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Whole milliseconds: 2 s and 345,678,901 ns give 2000 + 345 = 2345. The rest is cut off, so
    // the difference of two readings can be a millisecond out.
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Linux gives ru_maxrss in KiB, hence the division by 1024. It is a high-water mark that never
// falls: the figure printed beside a photo is the peak of the run so far, not what that photo
// alone needed.
double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // The flags are taken out wherever they stand, so that what is left at the end can be read by
    // position as the folder.
    const bool verbose = args.removeAll(QStringLiteral("--verbose")) > 0;
    const bool showLines = args.removeAll(QStringLiteral("--lines")) > 0;
    const bool tesseract = args.removeAll(QStringLiteral("--tesseract")) > 0;
    QString cleanedDir;
    if (const qsizetype at = args.indexOf(QStringLiteral("--cleaned")); at >= 0) {
        cleanedDir = args.value(at + 1);
        // Takes out the option and its value. When --cleaned is the last argument only one entry
        // is left, min(2, 1) = 1 is removed, and cleanedDir stays empty, which means that no cards
        // are written.
        args.remove(at, std::min<qsizetype>(2, args.size() - at));
    }
    const QString folder = args.value(0, QStringLiteral(FHL_SOURCE_DIR "/tests/data/scan"));
    QTextStream out(stdout);

    QFile truthFile(QDir(folder).filePath(QStringLiteral("truth.json")));
    if (!truthFile.open(QIODevice::ReadOnly)) {
        out << "no truth.json in " << folder << "\n";
        return 1;
    }
    const QJsonObject truth = QJsonDocument::fromJson(truthFile.readAll()).object();

    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<scan::LineReader> reader;
    if (tesseract)
        reader = std::make_unique<scan::TesseractReader>();
    else
        reader = std::make_unique<scan::TextReader>();
    const qint64 loadMs = clock.elapsed();
    if (!reader->error().isEmpty()) {
        out << reader->error() << "\n";
        return 1;
    }
    out << "models loaded in " << loadMs << " ms, peak " << QString::number(peakMiB(), 'f', 0)
        << " MiB\n";

    // right and total count the fields the truth expects; extra counts columns read that the truth
    // lacks. Extras are reported apart and do not lower the percentage.
    int right = 0, total = 0, extra = 0;
    qint64 slowest = 0, sum = 0, cpuSlowest = 0, cpuSum = 0;
    QMap<QString, QPair<int, int>> byColumn;
    for (const QString& name : truth.keys()) {
        const QJsonObject expected = truth[name].toObject()[u"fields"].toObject();
        // Both clocks enclose scanPhoto alone. The second load and cleaning below come after they
        // are read, so the options that show more do not change the times.
        clock.restart();
        const qint64 cpuStart = cpuMs();
        const scan::ScanResult result = scan::scanPhoto(QDir(folder).filePath(name), *reader);
        const qint64 ms = clock.elapsed();
        const qint64 cpu = cpuMs() - cpuStart;
        sum += ms;
        slowest = std::max(slowest, ms);
        cpuSum += cpu;
        cpuSlowest = std::max(cpuSlowest, cpu);
        bool outlineFound = true;
        // The photo is loaded again to get at the card between the steps. Only this branch can set
        // outlineFound to false, so the note about a missing outline appears only with --lines,
        // --verbose or --cleaned. The extra work does count towards the peak memory.
        if (showLines || verbose || !cleanedDir.isEmpty()) {
            const scan::Photo photo = scan::loadPhoto(QDir(folder).filePath(name));
            const cv::Mat cleaned = scan::cardForReading(photo.image, &outlineFound);
            if (!cleanedDir.isEmpty())
                cv::imwrite(QDir(cleanedDir).filePath(name).toStdString(), cleaned);
            for (const scan::TextLine& line :
                 showLines ? reader->readLines(cleaned) : QList<scan::TextLine>())
                out << "    | " << line.height << " " << line.text << "\n";
        }
        int ok = 0;
        QStringList wrong;
        for (const QString& column : expected.keys()) {
            const QString want = expected[column].toString();
            // A column that was not read gives an empty string, so it counts as wrong unless the
            // truth expects empty text too.
            const QString got = result.fields.value(column);
            // first counts the right readings and second the expected ones; a column met for the
            // first time starts at 0/0.
            auto& c = byColumn[column];
            ++c.second;
            if (got == want) {
                ++ok;
                ++c.first;
            } else {
                wrong << column + u": \"" + got + u"\" for \"" + want + u'"';
            }
        }
        for (const QString& column : result.fields.keys())
            extra += expected.contains(column) ? 0 : 1;
        right += ok;
        total += int(expected.size());
        out << name << "  " << ms << " ms (cpu " << cpu << ")  " << ok << "/" << expected.size()
            << " fields  peak " << QString::number(peakMiB(), 'f', 0) << " MiB";
        if (!result.error.isEmpty())
            out << "  " << result.error;
        if (!outlineFound)
            out << "  (no card outline: the whole photo read)";
        out << "\n";
        if (verbose) {
            for (const QString& w : wrong)
                out << "    " << w << "\n";
            for (const QString& column : result.fields.keys()) {
                if (!expected.contains(column))
                    out << "    extra " << column << ": " << result.fields[column] << "\n";
            }
        }
    }
    // The max keeps an empty truth from dividing by zero: 0 of 0 prints 0.0 %, and 47 of 50 prints
    // 94.0 %.
    out << "fields exact: " << right << " of " << total << " ("
        << QString::number(100.0 * right / std::max(1, total), 'f', 1) << " %), " << extra
        << " fields that are not on the card\n";
    for (auto it = byColumn.begin(); it != byColumn.end(); ++it)
        out << "  " << it.key() << " " << it.value().first << "/" << it.value().second << "\n";
    // At least 1, as it divides the sums below. These are integer divisions: 1000 ms over 3 photos
    // prints 333.
    const qsizetype photos = std::max<qsizetype>(1, truth.size());
    out << "time per photo: mean " << sum / photos << " ms, slowest " << slowest
        << " ms; processor time mean " << cpuSum / photos << " ms, most " << cpuSlowest
        << " ms; peak memory " << QString::number(peakMiB(), 'f', 0) << " MiB\n";
    return 0;
}
