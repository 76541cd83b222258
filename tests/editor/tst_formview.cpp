/*
 * Exercises a form view bound to a data store through real key, clipboard and input method events,
 * and checks both what the fields show and what reaches the store. A fixed view definition
 * describes the fields, and each test gets a fresh store with two records plus a view shown on it.
 * Data runs both ways: moving to another row or setting an item refreshes the fields, while a
 * finished edit is written to the store and announced by itemChanged. The tests therefore compare
 * three things, namely widget text, stored cell and signal count. Key and focus checks depend on
 * the window being active before the test body starts.
 */
#include "engine/DataStore.h"
#include "engine/widgets/FormView.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using engine::Cell;

namespace {

// Callers vary only the column, position, tab order and byte limit. Tab order 0 marks a field that
// is left out of tabbing; the code column uses it and is expected to be read-only.
engine::LayoutObject field(const QString& column, int y, int tabOrder, int limit) {
    engine::LayoutObject o;
    o.kind = engine::LayoutObject::Kind::Column;
    o.name = column;
    o.column = column;
    o.x = 400;
    o.y = y;
    o.width = 1000;
    o.height = 76;
    o.tabOrder = tabOrder;
    o.editLimit = limit;
    o.background = 15780518;
    o.border = true;
    return o;
}

// A small form whose objects stand in another order than their tab order.
const engine::ViewDefinition& definition() {
    // The store is handed the address of this object, so it has to outlive every store. A
    // function-local static is built once and lasts until the program ends.
    static const engine::ViewDefinition def = [] {
        engine::ViewDefinition d;
        d.name = u"d_form"_s;
        d.table = u"t"_s;
        // The order here sets the column numbers seen in signals, counted from 1: name is 2 and
        // kind is 4. It is independent of the object order below.
        d.columns = {{u"code"_s, 8, {}},
                     {u"name"_s, 40, {}},
                     {u"note"_s, 20, {}},
                     {u"kind"_s, 16, {}},
                     {u"phone"_s, 10, {}}};
        engine::LayoutObject label;
        label.name = u"name_t"_s;
        label.text = u"姓名："_s;
        label.x = 10;
        label.y = 100;
        label.width = 380;
        label.height = 64;
        label.align = engine::Align::Right;
        label.color = engine::colors::Navy;
        d.objects.append(label);
        // Added as code, phone, name, note, kind, with tab orders 0, 40, 10, 20, 30. A view that
        // tabbed in insertion order would go to phone before name and fail the tab test.
        d.objects.append(field(u"code"_s, 0, 0, 8));
        d.objects.append(field(u"phone"_s, 500, 40, 10));
        d.objects.append(field(u"name"_s, 100, 10, 40));
        engine::LayoutObject note = field(u"note"_s, 200, 20, 20);
        note.lines = 4;
        note.height = 300;
        d.objects.append(note);
        engine::LayoutObject kind = field(u"kind"_s, 600, 30, 16);
        kind.dropDown = u"dd_kind"_s;
        d.objects.append(kind);
        return d;
    }();
    return def;
}

void typeText(QWidget* widget, const QString& text) {
    // How an input method hands over hanzi.
    QInputMethodEvent event;
    // Committed text arrives in one piece without key presses, so a limit enforced only on keys
    // would miss it. sendEvent delivers it before returning, and the caller can check the result
    // at once.
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestFormView : public QObject {
    Q_OBJECT

    std::unique_ptr<engine::DataStore> store;
    std::unique_ptr<engine::FormView> view;
    std::unique_ptr<QSignalSpy> changed;
    // Holds the stored value as read during each signal, which shows whether the store was already
    // updated when itemChanged went out.
    QStringList valueWhenSignalled;

    template <typename T> T* widget(const QString& column) {
        // The cast yields null if the column's widget is of another type, and callers use the
        // result unchecked. T must match the definition: a combo box for kind, a plain text edit
        // for note, line edits for the others.
        return qobject_cast<T*>(view->field(column));
    }
    QLineEdit* line(const QString& column) { return widget<QLineEdit>(column); }
    // Rows count from 1. The result keeps null, Cell(), apart from empty text, Cell(QString()).
    Cell value(int row, QStringView column) { return store->item(row, store->columnIndex(column)); }

private slots:
    void init() {
        store = std::make_unique<engine::DataStore>();
        store->setDefinition(&definition());
        // Record 1 has null note and phone; record 2 has null name and phone, and a kind that is
        // missing from the drop-down list. Later tests rely on these gaps.
        store->appendRecords(
            {{u"1"_s, u"张三"_s, {}, u"甲"_s, {}}, {u"2"_s, {}, u"备注"_s, u"外来"_s, {}}});
        store->resetUpdate();
        view = std::make_unique<engine::FormView>();
        view->setDropDownValues(u"kind", {u"甲"_s, u"乙"_s, u"丙"_s});
        view->setStore(store.get());
        view->resize(400, 250);
        // Watching begins after the store is attached, so the counts don't include anything from
        // the first display.
        changed = std::make_unique<QSignalSpy>(view.get(), &engine::FormView::itemChanged);
        valueWhenSignalled.clear();
        // The connection ends when cleanup destroys the view, so signals are not recorded twice in
        // the next test.
        connect(view.get(), &engine::FormView::itemChanged, this, [this](int row, int column) {
            valueWhenSignalled.append(store->item(row, column).value_or(u"<null>"_s));
        });
        view->show();
        // Without an active window, focus changes and the edits they finish would not happen
        // reliably.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }
    // Tears down in reverse order of dependence: the spy watches the view, and the view was given
    // a bare pointer to the store.
    void cleanup() {
        changed.reset();
        view.reset();
        store.reset();
    }

    void showsTheCurrentRow() {
        QCOMPARE(view->findChild<QLabel*>(u"name_t"_s)->text(), u"姓名："_s);
        QCOMPARE(line(u"name"_s)->text(), u"张三"_s);
        QCOMPARE(widget<QComboBox>(u"kind"_s)->currentText(), u"甲"_s);
        QVERIFY(line(u"code"_s)->isReadOnly());

        store->setRow(2);
        QCOMPARE(line(u"name"_s)->text(), QString());
        QCOMPARE(widget<QPlainTextEdit>(u"note"_s)->toPlainText(), u"备注"_s);
        QCOMPARE(widget<QComboBox>(u"kind"_s)->currentText(), u"外来"_s); // not in the list

        // After the reset there is no current row, so fields must be disabled and blank instead of
        // keeping the texts of row 2.
        store->reset();
        for (const QString& column : {u"code"_s, u"name"_s, u"note"_s, u"kind"_s}) {
            QVERIFY2(!view->field(column)->isEnabled(), qPrintable(column));
        }
        QCOMPARE(line(u"name"_s)->text(), QString());
        QCOMPARE(widget<QComboBox>(u"kind"_s)->currentText(), QString());
        // Showing other data is not an edit: neither the row change nor the reset may signal.
        QCOMPARE(changed->count(), 0);
    }

    void finishedEditGoesIntoTheStore() {
        QLineEdit* name = line(u"name"_s);
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, u"Li Si"_s);
        QCOMPARE(value(1, u"name"), Cell(u"张三"_s)); // not finished yet
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(value(1, u"name"), Cell(u"Li Si"_s));
        // Return also moves the focus on, yet finishing and then leaving the field must count as
        // one change.
        QCOMPARE(changed->count(), 1);
        QCOMPARE(changed->at(0), QVariantList({1, 2}));
        QCOMPARE(valueWhenSignalled, QStringList{u"Li Si"_s});

        // Leaving the field finishes it too.
        line(u"phone"_s)->setFocus();
        QTest::keyClicks(line(u"phone"_s), u"123"_s);
        name->setFocus();
        QCOMPARE(value(1, u"phone"), Cell(u"123"_s));
        QCOMPARE(changed->count(), 2);
    }

    void emptyFieldLeftEmptyStaysNull() {
        store->setRow(2);
        QLineEdit* name = line(u"name"_s);
        name->setFocus();
        QTest::keyClicks(name, u"x"_s);
        QTest::keyClick(name, Qt::Key_Backspace);
        QTest::keyClick(name, Qt::Key_Return);
        // The text went from empty to "x" and back, so the null cell must not turn into empty
        // text, and nothing is signalled.
        QCOMPARE(value(2, u"name"), Cell());
        QCOMPARE(changed->count(), 0);

        // A value cleared is the empty text, not null.
        store->setRow(1);
        name->setFocus();
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(value(1, u"name"), Cell(QString()));
        QCOMPARE(changed->count(), 1);
    }

    // The name field takes 40 bytes, where a hanzi counts 2 and an ASCII letter 1. Each row gives
    // the starting text, the cursor position, the way of input, the input and the expected text.
    void lineLimitCountsGbkBytes_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("after");

        const QString full = QString(20, u'张'); // 40 bytes
        const QString nineteen = QString(19, u'张');
        QTest::newRow("full takes no letter") << full << 20 << u"key"_s << u"a"_s << full;
        QTest::newRow("full takes no hanzi") << full << 20 << u"ime"_s << u"李"_s << full;
        // 19 hanzi make 38 bytes, leaving room for the first of the two typed and not the second.
        QTest::newRow("typed hanzi cut")
            << nineteen << 19 << u"ime"_s << u"李四"_s << QString(nineteen + u"李");
        // 1 + 38 = 39 bytes. The single free byte can't hold a hanzi, so the text stays as it was.
        QTest::newRow("no half hanzi")
            << QString(u'a' + nineteen) << 20 << u"paste"_s << u"李"_s << QString(u'a' + nineteen);
        // 36 + 2 = 38 bytes. Pasting at the front must shorten the pasted text to one hanzi, not
        // push "ab" off the end.
        QTest::newRow("paste cut, rest kept")
            << QString(QString(18, u'张') + u"ab") << 0 << u"paste"_s << u"李四王"_s
            << QString(u"李" + QString(18, u'张') + u"ab");
        QTest::newRow("ascii fills the last bytes")
            << nineteen << 19 << u"paste"_s << u"abc"_s << QString(nineteen + u"ab");
    }

    void lineLimitCountsGbkBytes() {
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, how);
        QFETCH(QString, input);
        QFETCH(QString, after);

        // Goes through the store, so the starting text reaches the field as loaded data and not as
        // input.
        store->setItem(1, u"name", before);
        QLineEdit* name = line(u"name"_s);
        QCOMPARE(name->text(), before);
        name->setFocus();
        name->setCursorPosition(cursor);
        if (how == u"key") {
            QTest::keyClicks(name, input);
        } else if (how == u"ime") {
            typeText(name, input);
        } else {
            QApplication::clipboard()->setText(input);
            name->paste();
        }
        QCOMPARE(name->text(), after);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(value(1, u"name"), Cell(after));
    }

    void longStoredTextIsShownWhole() {
        // Cards from elsewhere may be longer than the field allows; they are not cut.
        const QString longName = QString(25, u'张');
        store->setItem(1, u"name", longName);
        QCOMPARE(line(u"name"_s)->text(), longName);
        line(u"name"_s)->setFocus();
        QTest::keyClick(line(u"name"_s), Qt::Key_End);
        QTest::keyClick(line(u"name"_s), Qt::Key_Backspace);
        // 24 hanzi are still 48 bytes, over the limit of 40. Deleting must work there without
        // trimming the rest.
        QCOMPARE(line(u"name"_s)->text(), QString(24, u'张'));
    }

    void multiLineLimitCountsGbkBytes() {
        auto* note = widget<QPlainTextEdit>(u"note"_s);
        note->setFocus();
        QApplication::clipboard()->setText(QString(15, u'李'));
        note->paste();
        // The note limit is 20 bytes, so 10 of the 15 pasted hanzi remain.
        QCOMPARE(note->toPlainText(), QString(10, u'李'));

        store->setRow(2); // "备注": 4 bytes
        note->setFocus();
        note->moveCursor(QTextCursor::End);
        typeText(note, QString(9, u'王')); // room for 8
        QCOMPARE(note->toPlainText(), QString(u"备注" + QString(8, u'王')));
        // 4 + 16 bytes fill the field exactly, so even a one-byte letter is refused.
        QTest::keyClick(note, Qt::Key_A);
        QCOMPARE(note->toPlainText(), QString(u"备注" + QString(8, u'王')));
    }

    void tabOrderAndEnter() {
        const QList<QWidget*> order = view->fieldsInTabOrder();
        QCOMPARE(order, QList<QWidget*>({view->field(u"name"), view->field(u"note"),
                                         view->field(u"kind"), view->field(u"phone")}));
        QVERIFY(!(view->field(u"code")->focusPolicy() & Qt::TabFocus));

        QLineEdit* name = line(u"name"_s);
        name->setFocus();
        QTest::keyClick(name, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view->field(u"note"));

        // Enter does what Tab does, in the multi-line field too, without a line break.
        name->setFocus();
        // End puts the cursor behind the text, so the "x" is appended and replaces nothing.
        QTest::keyClick(name, Qt::Key_End);
        QTest::keyClicks(name, u"x"_s);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), view->field(u"note"));
        QCOMPARE(value(1, u"name"), Cell(u"张三x"_s));
        QTest::keyClicks(view->field(u"note"), u"ab"_s);
        // The keypad's Enter is a separate key code from Return and has to behave the same.
        QTest::keyClick(view->field(u"note"), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(QApplication::focusWidget(), view->field(u"kind"));
        QCOMPARE(value(1, u"note"), Cell(u"ab"_s));
        QTest::keyClick(view->field(u"kind"), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), view->field(u"phone"));
    }

    void acceptTextHandsOverUnfinishedEdits() {
        line(u"name"_s)->setFocus();
        QTest::keyClick(line(u"name"_s), Qt::Key_End);
        QTest::keyClicks(line(u"name"_s), u"Q"_s);
        // Set from code while the focus stays in name, so leaving the field can't hand this text
        // over; only acceptText can.
        widget<QPlainTextEdit>(u"note"_s)->setPlainText(u"新"_s);
        store->acceptText();
        QCOMPARE(value(1, u"name"), Cell(u"张三Q"_s));
        QCOMPARE(value(1, u"note"), Cell(u"新"_s));
        QCOMPARE(changed->count(), 2);
        store->acceptText(); // nothing left to hand over
        QCOMPARE(changed->count(), 2);
    }

    void dropDownStoresTheChosenRow() {
        auto* kind = widget<QComboBox>(u"kind"_s);
        QCOMPARE(kind->count(), 3);
        kind->setFocus();
        QTest::keyClick(kind, Qt::Key_Down);
        // A choice is stored at once, without Return or a change of focus.
        QCOMPARE(value(1, u"kind"), Cell(u"乙"_s));
        QCOMPARE(changed->count(), 1);
        QCOMPARE(changed->at(0), QVariantList({1, 4}));
    }

    void storeChangesShowWithoutSignal() {
        store->setItem(1, u"phone", u"555"_s);
        QCOMPARE(line(u"phone"_s)->text(), u"555"_s);
        store->setItem(2, u"phone", u"666"_s); // not the current row
        QCOMPARE(line(u"phone"_s)->text(), u"555"_s);
        // itemChanged reports edits made in the form, not changes made directly in the store.
        QCOMPARE(changed->count(), 0);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include follows because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestFormView)
#include "tst_formview.moc"
