/*
 * Builds the Debian package with cpack, unpacks it into a temporary folder and checks the result:
 * its files, declared dependencies, menu entries, manual page and shell completion, and the
 * programs themselves when run from there. initTestCase() has to come first, since it sets the
 * package path and unpacked root that the tests share; when it skips or fails, Qt Test runs none
 * of them. Outside programs go through run(), which turns each outcome into an exit code and two
 * texts. Checks that need a tool the machine lacks are skipped or left out.
 */
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Run {
    // Stays -1 unless the process ends normally, so a check for 0 also catches a crash, a timeout
    // or a program that could not be started.
    int code = -1;
    QString out;
    QString err;
};

// Runs a program to its end and collects what it wrote. An empty workDir keeps the test's own
// working directory, and env replaces the whole environment, so callers start from a copy of the
// system's and change that.
Run run(const QString& program, const QStringList& args, const QString& workDir = {},
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, args);
    Run result;
    // The limit is 300,000 ms, five minutes. The wait also fails when the program could not be
    // started, so the same message covers both cases.
    if (!process.waitForFinished(300'000)) {
        process.kill();
        // Waits for the killed process to be gone, so that the QProcess is not destroyed while its
        // child still runs.
        process.waitForFinished();
        result.err = u"did not finish: "_s + program;
        return result;
    }
    // exitCode() means something only after a normal exit, so a crash is given -1 instead.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// A file that cannot be opened gives the same empty array as an empty file. Callers that compare
// two files need to know by other means that they exist.
QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_work;
    QString m_deb;
    QString m_root; // the unpacked package

    // Takes a path as it will be on an installed system but without the leading slash:
    // usr/bin/fenghelu becomes the file of that name below the unpacked root.
    QString root(const QString& path) const { return m_root + u'/' + path; }

    // The unpacked tool's usage text, from which the manual page and completion take over.
    QString toolUsage() {
        // A tool that fails gives an empty text, and toolCommands() then finds no names.
        const Run help = run(root(u"usr/bin/fenghelu-cli"_s), {u"--help"_s});
        return help.code == 0 ? help.out : QString();
    }
    QStringList toolCommands() {
        QStringList names;
        // A command is a lower-case word indented by exactly two spaces at the start of a line: "
        // init ..." gives init, while an option such as "  --help" or a line indented further
        // gives nothing. MultilineOption lets ^ match at each line, not just at the start of the
        // text.
        static const QRegularExpression line(u"^  ([a-z][a-z-]*)"_s,
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(toolUsage()); it.hasNext();)
            names.append(it.next().captured(1));
        return names;
    }

private slots:
    void initTestCase() {
        // Skipping here skips the whole class, as nothing can be checked without a package.
        for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(
                    u"%1 is missing (scripts/setup installs it)"_s.arg(QString::fromLatin1(tool))));
        }
        const QString out = m_work.filePath(u"deb"_s);
        // The configuration comes from the build tree, while the package is written to the
        // temporary folder, so no earlier package can be picked up by mistake.
        const Run cpack = run(u"cpack"_s, {u"-G"_s, u"DEB"_s, u"-B"_s, out, u"--config"_s,
                                           QStringLiteral(FHL_BINARY_DIR "/CPackConfig.cmake")});
        QVERIFY2(cpack.code == 0, qPrintable(cpack.out + cpack.err));
        // The underscore after the name matters: a package with a longer name, such as
        // fenghelu-something_1.deb, does not match. Exactly one file has to be left, because the
        // first is taken below.
        const QStringList debs = QDir(out).entryList({u"fenghelu_*.deb"_s}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        m_deb = out + u'/' + debs.first();
        m_root = m_work.filePath(u"root"_s);
        // Option -x only extracts the files. Nothing is installed, no maintainer script runs and
        // no root rights are needed.
        const Run unpack = run(u"dpkg-deb"_s, {u"-x"_s, m_deb, m_root});
        QVERIFY2(unpack.code == 0, qPrintable(unpack.err));
    }

    void holdsWhatAnInstallationNeeds() {
        const QString id = QStringLiteral(FHL_APP_ID);
        const QStringList files{
            u"usr/bin/fenghelu"_s,
            u"usr/bin/fenghelu-cli"_s,
            u"usr/share/fenghelu/readme.txt"_s,
            u"usr/share/fenghelu/schema.sql"_s,
            u"usr/share/applications/"_s + id + u".desktop"_s,
            u"usr/share/metainfo/"_s + id + u".metainfo.xml"_s,
            u"usr/share/icons/hicolor/scalable/apps/fenghelu.svg"_s,
            u"usr/share/icons/hicolor/48x48/apps/fenghelu.png"_s,
            u"usr/share/icons/hicolor/256x256/apps/fenghelu.png"_s,
            u"usr/share/man/man1/fenghelu.1.gz"_s,
            u"usr/share/man/man1/fenghelu-cli.1.gz"_s,
            u"usr/share/bash-completion/completions/fenghelu-cli"_s,
            u"usr/share/doc/fenghelu/copyright"_s,
            u"usr/share/doc/fenghelu/changelog.gz"_s,
            // The text recogniser's models, found beside the program.
            u"usr/share/fenghelu/ocr/det.onnx"_s,
            u"usr/share/fenghelu/ocr/rec.onnx"_s,
            u"usr/share/fenghelu/ocr/cls.onnx"_s,
            u"usr/share/fenghelu/ocr/keys.txt"_s,
        };
        for (const QString& file : files)
            QVERIFY2(QFile::exists(root(file)), qPrintable(file));
        // The scanner the tool loads on its first photo, where the tool looks for it.
        QVERIFY(QFile::exists(root(u"usr/" FHL_SCANNER_LIBDIR "/fenghelu-scan.so"_s)));
        // And the sync, loaded on the first sync.
        QVERIFY(QFile::exists(root(u"usr/" FHL_SCANNER_LIBDIR "/fenghelu-sync.so"_s)));
        // The loop above has shown that the packaged copy exists, so this cannot pass by comparing
        // two unreadable files.
        QCOMPARE(read(root(u"usr/share/fenghelu/readme.txt"_s)),
                 read(QStringLiteral(FHL_SOURCE_DIR "/docs/readme.txt")));
        // An image that cannot be decoded has the size 0x0, so this also proves that the icon is
        // readable.
        QCOMPARE(QImage(root(u"usr/share/icons/hicolor/48x48/apps/fenghelu.png"_s)).size(),
                 QSize(48, 48));

        // What is loaded at run time is declared; the linked libraries are found by
        // dpkg-shlibdeps.
        const Run depends = run(u"dpkg-deb"_s, {u"-f"_s, m_deb, u"Depends"_s});
        // The names are matched as parts of the Depends line, so version suffixes do not matter:
        // libqt6widgets6 is also found in libqt6widgets6t64, and libopencv-dnn with any number
        // after it.
        for (const QString& package :
             {u"libqt6sql6-sqlite"_s, u"libqt6sql6-psql"_s, u"qt6-qpa-plugins"_s,
              u"fonts-noto-cjk"_s, u"fonts-arphic-ukai"_s, u"fonts-liberation"_s,
              u"libqt6widgets6"_s, u"libc6"_s, u"libopencv-dnn"_s, u"libopencv-imgcodecs"_s,
              u"libsecret-1-0"_s, u"libxlsxwriter4"_s, u"libzip4"_s})
            QVERIFY2(depends.out.contains(package), qPrintable(depends.out));
    }

    void desktopEntryAndMetadataValidate() {
        const QString id = QStringLiteral(FHL_APP_ID);
        const QString desktop = root(u"usr/share/applications/"_s + id + u".desktop"_s);
        // A desktop entry has the groups and key=value lines of an INI file, so QSettings can read
        // it.
        QSettings entry(desktop, QSettings::IniFormat);
        entry.beginGroup(u"Desktop Entry"_s);
        QCOMPARE(entry.value(u"Name"_s).toString(), u"丰禾录"_s);
        QVERIFY(entry.value(u"Exec"_s).toString().startsWith(u"fenghelu --user-folder"));
        // The Icon value is a theme name without folder or suffix, so it is turned into the path
        // of the scalable icon to prove that the name leads to a packaged file.
        QVERIFY(QFile::exists(root(u"usr/share/icons/hicolor/scalable/apps/"_s +
                                   entry.value(u"Icon"_s).toString() + u".svg"_s)));

        // The validators are optional: where one is missing, the checks above still count and the
        // test is not skipped.
        if (!QStandardPaths::findExecutable(u"desktop-file-validate"_s).isEmpty()) {
            const Run valid = run(u"desktop-file-validate"_s, {desktop});
            // desktop-file-validate can print warnings and still exit with 0, so its output has to
            // be empty as well.
            QVERIFY2(valid.code == 0 && valid.out.isEmpty(), qPrintable(valid.out + valid.err));
        }
        if (!QStandardPaths::findExecutable(u"appstreamcli"_s).isEmpty()) {
            // --no-net keeps the validator from checking links over the network, so the result
            // does not depend on a connection.
            const Run valid =
                run(u"appstreamcli"_s, {u"validate"_s, u"--no-net"_s,
                                        root(u"usr/share/metainfo/"_s + id + u".metainfo.xml"_s)});
            QVERIFY2(valid.code == 0, qPrintable(valid.out + valid.err));
        }
    }

    void theManagerHasAMenuEntryOfItsOwn() {
        const QString desktop =
            root(u"usr/share/applications/"_s + QStringLiteral(FHL_APP_ID) + u".manager.desktop"_s);
        QSettings entry(desktop, QSettings::IniFormat);
        entry.beginGroup(u"Desktop Entry"_s);
        QCOMPARE(entry.value(u"Name"_s).toString(), u"丰禾录 名片管理"_s);
        // Compared as a whole, unlike the main entry's Exec, of which only the start is checked: a
        // file placeholder or another flag added here fails the test.
        QCOMPARE(entry.value(u"Exec"_s).toString(), u"fenghelu --user-folder --manager"_s);
        QCOMPARE(entry.value(u"Icon"_s).toString(), u"fenghelu"_s);
        if (!QStandardPaths::findExecutable(u"desktop-file-validate"_s).isEmpty()) {
            const Run valid = run(u"desktop-file-validate"_s, {desktop});
            QVERIFY2(valid.code == 0 && valid.out.isEmpty(), qPrintable(valid.out + valid.err));
        }
    }

    // Debian's update-mime makes mailcap lines of the menu entry: they start the program
    // as the menu does, on the file.
    void mailcapLinesStartTheProgramAsTheMenuDoes() {
        const QString updateMime = u"/usr/sbin/update-mime"_s;
        if (!QFile::exists(updateMime))
            QSKIP("mailcap is missing (scripts/setup installs it)");
        // It reads the entries installed on this machine; here it reads the package's.
        QTemporaryDir work;
        // Stays empty, so that only the package's menu entries can contribute lines.
        QVERIFY(QDir(work.path()).mkdir(u"packages"_s));
        // The system's script is patched in memory and written to a copy; the installed one is
        // left as it is.
        QByteArray script = read(updateMime);
        for (const auto& [installed, ours] :
             {std::pair{QByteArray("\"/usr/share/applications\""),
                        root(u"usr/share/applications"_s)},
              std::pair{QByteArray("\"/usr/lib/mime/packages\""), work.filePath(u"packages"_s)}}) {
            // If the script no longer held this path, replace() would do nothing and the copy
            // would read the machine's own entries. The quotes are part of the search, so just the
            // complete string is matched.
            QVERIFY2(script.contains(installed), installed.constData());
            script.replace(installed, QByteArray('"' + ours.toUtf8() + '"'));
        }
        QFile copy(work.filePath(u"update-mime"_s));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(script);
        copy.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The result is written to .mailcap in the home folder. Pointing HOME at the temporary
        // folder protects the user's own file and is where the test reads it back.
        env.insert(u"HOME"_s, work.path());
        // dpkg sets this variable for the maintainer scripts it runs; without it the copy runs as
        // if started by hand.
        env.remove(u"DPKG_RUNNING_VERSION"_s);
        const Run made = run(u"perl"_s, {copy.fileName(), u"--local"_s}, work.path(), env);
        QVERIFY2(made.code == 0, qPrintable(made.err));
        QStringList ours;
        for (const QString& line :
             QString::fromUtf8(read(work.filePath(u".mailcap"_s))).split(u'\n'))
            if (line.contains(u"fenghelu"))
                ours << line;
        // This also proves that the list is not empty, so the loop below has something to check.
        QVERIFY(
            ours.contains(u"text/vcard; fenghelu --user-folder %s; test=test -n \"$DISPLAY\""_s));
        // The leading and closing semicolons pin the whole command field: each line has to run
        // exactly this command, with %s standing for the file.
        for (const QString& line : ours)
            QVERIFY2(line.contains(u"; fenghelu --user-folder %s;"_s), qPrintable(line));
    }

    // Every command pays for what the tool links before it starts: what only some commands
    // need (the scanner's libraries, the GUI half of Qt, Qt Network, the xlsx libraries, libpq,
    // the keyring) is loaded by them.
    void toolLinksOnlyWhatEveryCommandNeeds() {
        if (QStandardPaths::findExecutable(u"objdump"_s).isEmpty())
            QSKIP("objdump is missing (build-essential brings it)");
        // objdump -p lists the libraries the binary itself names as NEEDED. Those pulled in by
        // other libraries are not in the list, and neither are those loaded at run time.
        const Run dump = run(u"objdump"_s, {u"-p"_s, root(u"usr/bin/fenghelu-cli"_s)});
        QCOMPARE(dump.code, 0);
        // Shows that the dump really holds the library list; the checks below look for absence and
        // would also pass on an empty text.
        QVERIFY(dump.out.contains(u"libQt6Core"_s));
        for (const QString& library :
             {u"libopencv"_s, u"libtesseract"_s, u"liblept"_s, u"libQt6Gui"_s, u"libQt6Network"_s,
              u"libxlsxwriter"_s, u"libzip"_s, u"libpq"_s, u"libsecret"_s})
            QVERIFY2(!dump.out.contains(QRegularExpression(u"NEEDED\\s+"_s + library)),
                     qPrintable(library + u" is linked into fenghelu-cli"));
    }

    void lintianFindsNoError() {
        if (QStandardPaths::findExecutable(u"lintian"_s).isEmpty())
            QSKIP("lintian is missing (scripts/setup installs it)");
        // With --fail-on error, warnings alone leave the exit code at 0; they show up in the
        // message only when an error fails the test.
        const Run lintian = run(u"lintian"_s, {u"--fail-on"_s, u"error"_s, m_deb});
        QVERIFY2(lintian.code == 0, qPrintable(lintian.out + lintian.err));
    }

    // Started as the menu starts it, with an empty home: the folder is made and the first
    // card drawn. A second start finds the user's own files and leaves them alone.
    void unpackedProgramStartsOnANewCardFile() {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        // If it were set, this variable would take precedence over .local/share below HOME, and
        // the folder would be made outside the temporary home.
        env.remove(u"XDG_DATA_HOME"_s);
        // The offscreen platform lets the program draw its window on a machine without a display.
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        const QString shot = m_work.filePath(u"first.png"_s);
        // The picture's name is relative and resolves against the working directory given to
        // run(), which makes it the file in shot.
        const QStringList args{u"--user-folder"_s, u"--screenshot"_s, u"first.png"_s};
        Run start = run(root(u"usr/bin/fenghelu"_s), args, m_work.path(), env);
        QVERIFY2(start.code == 0, qPrintable(start.err));

        const QString folder = home.filePath(u".local/share/fenghelu"_s);
        QCOMPARE(read(folder + u"/readme.txt"),
                 read(QStringLiteral(FHL_SOURCE_DIR "/docs/readme.txt")));
        QVERIFY(read(folder + u"/pb.ini").contains("database=cards.db"));
        {
            // The block ends the lives of the query and the connection object before
            // removeDatabase(), which requires that nothing uses the connection any more.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"cards"_s);
            db.setDatabaseName(folder + u"/cards.db");
            QVERIFY(db.open());
            QSqlQuery query(u"SELECT COUNT(*) FROM mp"_s, db);
            QVERIFY(query.next());
            QVERIFY(query.value(0).toInt() > 0);
        }
        QSqlDatabase::removeDatabase(u"cards"_s);

        // The card is drawn: the picture is more than the window's background.
        const QImage image(shot);
        QVERIFY(!image.isNull());
        QSet<QRgb> colours;
        // Looks at every fourth pixel in both directions, about a sixteenth of the picture. A
        // plain background gives very few colours; text and shapes with smooth edges give more
        // than ten.
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 10, qPrintable(QString::number(colours.size())));

        // The user's own settings name another card file: that one is made, nothing else
        // changes. XDG_DATA_HOME moves the folder.
        const QByteArray settings = "[database]\ndbms=SQLite\ndatabase=cards.db\n[other]\nver=7\n";
        const QString moved = home.filePath(u"data/fenghelu"_s);
        QVERIFY(QDir().mkpath(moved));
        QFile ini(moved + u"/pb.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(settings);
        ini.close();
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        // Taken before the second start, to prove afterwards that the first folder's card file did
        // not change by a single byte.
        const QByteArray cardsBefore = read(folder + u"/cards.db");
        // The same arguments overwrite first.png, but this start is judged only by its files.
        start = run(root(u"usr/bin/fenghelu"_s), args, m_work.path(), env);
        QVERIFY2(start.code == 0, qPrintable(start.err));
        QCOMPARE(read(moved + u"/pb.ini"), settings);
        QVERIFY(QFile::exists(moved + u"/cards.db"));
        QCOMPARE(read(folder + u"/cards.db"), cardsBefore);
    }

    void toolAnswersHelpAndVersion() {
        // Finding a known command shows that the usage text is still in the form toolCommands()
        // reads. manualPageNamesEveryCommand() relies on this, as its loop checks nothing when the
        // list is empty.
        QVERIFY(toolCommands().contains(u"init"_s));
        const Run version = run(root(u"usr/bin/fenghelu-cli"_s), {u"--version"_s});
        QCOMPARE(version.code, 0);
        QVERIFY2(version.out.startsWith(u"fenghelu-cli "), qPrintable(version.out));
    }

    // Commands are added in the tool's table; the manual page has to follow.
    void manualPageNamesEveryCommand() {
        const Run page =
            run(u"gzip"_s, {u"-dc"_s, root(u"usr/share/man/man1/fenghelu-cli.1.gz"_s)});
        QCOMPARE(page.code, 0);
        // Cuts out the commands' section, from its heading to the next .SH, so that a command
        // mentioned elsewhere in the page does not count as described.
        const qsizetype commands = page.out.indexOf(u"\n.SH 命令");
        QVERIFY(commands > 0);
        const QString section =
            page.out.mid(commands, page.out.indexOf(u"\n.SH ", commands + 1) - commands);
        for (const QString& name : toolCommands()) {
            // An entry is a .TP line followed by the name in bold, set with .B, .BI or .BR. For
            // import, "\n.TP\n.BI import" would match; a mention within running text would not.
            const QRegularExpression entry(u"\\n\\.TP\\n\\.B[IR]? "_s + name + u"\\b"_s);
            QVERIFY2(entry.match(section).hasMatch(), qPrintable(u"no entry for "_s + name));
        }
    }

    // The completion reads the commands and their options from the tool's own usage text.
    void bashCompletesCommandsAndOptions_data() {
        QTest::addColumn<QString>("line"); // the words typed so far, the last one being completed
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a command") << u"fenghelu-cli ex"_s << QStringList{u"export"_s};
        QTest::newRow("a command after --settings")
            << u"fenghelu-cli --settings pb.ini im"_s << QStringList{u"import"_s};
        QTest::newRow("an option of the command")
            << u"fenghelu-cli import cards.txt --r"_s << QStringList{u"--replace"_s};
        QTest::newRow("the global options") << u"fenghelu-cli --v"_s << QStringList{u"--version"_s};
    }
    void bashCompletesCommandsAndOptions() {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        const QString completion = u"/usr/share/bash-completion/bash_completion"_s;
        if (!QFile::exists(completion))
            QSKIP("bash-completion is missing (scripts/setup installs it)");
        // Split at single blanks, so a row cannot hold a quoted argument. "fenghelu-cli --settings
        // pb.ini im" gives four words, and COMP_CWORD becomes 3, the index of "im".
        QStringList words = line.split(u' ');
        // Sets by hand the variables Bash fills when Tab is pressed, with the cursor at the end of
        // the line, then calls the completion function and prints its answers one to a line. The
        // words enter the array unquoted and the line stands in single quotes, so the rows must
        // avoid characters special to the shell.
        QString script =
            u"source %1; source %2; COMP_WORDS=(%3); COMP_CWORD=%4; "
            u"COMP_LINE='%5'; COMP_POINT=${#COMP_LINE}; _fenghelu_cli; "
            u"printf '%s\\n' \"${COMPREPLY[@]}\""_s.arg(
                completion, root(u"usr/share/bash-completion/completions/fenghelu-cli"_s),
                words.join(u' '), QString::number(words.size() - 1), line);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The unpacked tool comes first in PATH, so a completion that calls fenghelu-cli by name
        // gets the package's tool and not an installed one.
        env.insert(u"PATH"_s, root(u"usr/bin"_s) + u':' + env.value(u"PATH"_s));
        const Run bash = run(u"bash"_s, {u"-c"_s, script}, m_work.path(), env);
        QCOMPARE(bash.code, 0);
        // With no answers printf still writes one blank line; SkipEmptyParts drops it, so the
        // comparison sees an empty list.
        QCOMPARE(bash.out.split(u'\n', Qt::SkipEmptyParts), expected);
    }
};

// No GUI application is needed: QImage works without one, and the program under test runs as a
// process of its own.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
