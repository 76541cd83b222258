#include "engine/TableWriter.h"
#include "engine/Transaction.h"
#include "engine/ViewDefinition.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A table of two texts with a trigger that notes every row written into it.
struct Table {
    QTemporaryDir dir;
    engine::Transaction tx;
    engine::ViewDefinition def;
    Table() {
        const QString path = dir.filePath(u"t.db"_s);
        QFile(path).open(QIODevice::WriteOnly);
        tx.parameters.dbms = u"SQLite"_s;
        tx.parameters.database = path;
        tx.connect();
        QSqlQuery q(tx.database());
        q.exec(u"CREATE TABLE t (k VARCHAR(8) NOT NULL PRIMARY KEY, a TEXT, b TEXT)"_s);
        q.exec(u"CREATE TABLE seen (k TEXT)"_s);
        q.exec(u"CREATE TRIGGER t_seen AFTER INSERT ON t BEGIN INSERT INTO seen VALUES (NEW.k); "
               u"END"_s);
        def.updateTable = u"t"_s;
        def.keyColumns = {u"k"_s};
        def.columns = {{u"k"_s, 8, {}}, {u"a"_s, 80, {}}, {u"b"_s, 80, {}}};
    }
    QStringList column(const QString& sql) {
        QSqlQuery q(tx.database());
        q.exec(sql);
        QStringList out;
        while (q.next())
            out << (q.isNull(0) ? u"<null>"_s : q.value(0).toString());
        return out;
    }
};

} // namespace

class TestTableWriter : public QObject {
    Q_OBJECT
private slots:
    // Rows encoded beforehand come out as the plain ones do: null apart from empty, text
    // beyond ASCII, and a key given in the row's turn in place of the one it was made with.
    void encodedRowsAsPlainOnes() {
        Table t;
        QVERIFY(t.tx.isConnected());
        engine::TableWriter writer(t.tx, t.def);
        const QList<engine::Record> rows = {{u"1"_s, std::nullopt, u""_s},
                                            {u"2"_s, u"丰禾 😀"_s, u"x"_s},
                                            {u"x"_s, u""_s, std::nullopt}};
        for (const engine::Record& row : rows) {
            engine::EncodedRow encoded(row);
            if (row[0] == u"x")
                encoded.set(0, u"3"_s);
            QVERIFY2(writer.insert(row, encoded), qPrintable(writer.lastError()));
        }
        QCOMPARE(t.column(u"SELECT k || '|' || COALESCE(a, '<null>') || '|' || COALESCE(b, "
                          u"'<null>') FROM t ORDER BY k"_s),
                 (QStringList{u"1|<null>|"_s, u"2|丰禾 😀|x"_s, u"3||<null>"_s}));
        QVERIFY(t.tx.commit());
    }

    // Triggers are passed over only while the guard lives.
    void triggersComeBack() {
        Table t;
        engine::TableWriter writer(t.tx, t.def);
        {
            engine::TriggersPassedOver quiet(t.tx);
            QVERIFY(writer.insert({u"1"_s, u"a"_s, u"b"_s}));
        }
        QVERIFY(writer.insert({u"2"_s, u"a"_s, u"b"_s}));
        QVERIFY(t.tx.commit());
        QCOMPARE(t.column(u"SELECT k FROM seen"_s), QStringList{u"2"_s});
    }
};

QTEST_APPLESS_MAIN(TestTableWriter)
#include "tst_tablewriter.moc"
