/*
 * Shows the current row of a DataStore in widgets placed by its view definition, and writes what
 * the user enters back to the store. setStore() connects the store's signals, build() makes the
 * labels and editors, and showRow() and showItem() fill them; in the other direction commit()
 * compares an editor's text with the stored value and sets it if they differ. m_showing marks the
 * time when the form itself changes a widget, so that such changes are not taken for the user's.
 * Lines have no widget and are drawn in paintEvent().
 */
#include "engine/widgets/FormView.h"

#include "engine/DataStore.h"
#include "engine/widgets/ByteLimit.h"
#include "engine/widgets/Fonts.h"
#include "platform/environment.h"
#include "platform/gbk.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QValidator>

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

Qt::Alignment alignmentOf(Align align) {
    switch (align) {
    case Align::Center:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case Align::Right:
        return Qt::AlignRight | Qt::AlignVCenter;
    case Align::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

QString cssColor(quint32 value) {
    // Transparent is tested first because the name() of a transparent QColor leaves out the alpha
    // and would give black.
    return isTransparent(value) ? QStringLiteral("transparent") : layoutColor(value).name();
}

// Converts both edges and subtracts, so that boxes that touch in the layout touch on screen. Were
// a unit 0.4 pixel, rounded to the nearest, a box from 4 to 8 would run from pixel 2 to 3; its
// width converted alone would be 2 and overlap the next box.
QRect pixelRect(const LayoutObject& o, QPoint origin) {
    using namespace platform::units;
    const int left = toPixelsX(o.x);
    const int top = toPixelsY(o.y);
    return QRect(origin.x() + left, origin.y() + top, toPixelsX(o.x + o.width) - left,
                 toPixelsY(o.y + o.height) - top);
}

} // namespace

FormView::FormView(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Moves contentsRect() in by 2 pixels; build() and paintEvent() both take its top left corner
    // as the layout's origin, so widgets and painted lines stay in step.
    setLineWidth(2);
}

FormView::~FormView() = default;

void FormView::setStore(DataStore* store) {
    // Drops the lambdas connected below as well, since they have this form as their context.
    // Setting the same store again would otherwise run each of them twice.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    clearWidgets();
    m_store = store;
    if (!m_store || !m_store->definition())
        return;
    connect(m_store, &DataStore::currentRowChanged, this, &FormView::showRow);
    connect(m_store, &DataStore::rowsChanged, this, &FormView::showRow);
    connect(m_store, &DataStore::acceptTextRequested, this, &FormView::acceptText);
    connect(m_store, &DataStore::itemChanged, this, [this](int row, int column) {
        if (row != m_store->currentRow())
            return;
        // Goes through all fields without stopping at a match, as a layout may show one column in
        // several places.
        for (const Field& f : std::as_const(m_fields)) {
            if (f.column == column)
                showItem(f);
        }
    });
    connect(m_store, &QObject::destroyed, this, [this] {
        // By now only the QObject part of the store is left, so the pointer is cleared before the
        // widgets go: commit() and showItem() test it before they touch the store.
        m_store = nullptr;
        clearWidgets();
    });
    build();
    showRow();
}

void FormView::clearWidgets() {
    for (const Field& f : std::as_const(m_fields))
        delete f.widget;
    qDeleteAll(m_labels);
    m_fields.clear();
    m_labels.clear();
    // The keys are widget addresses, and a new editor may be given the address of a deleted one;
    // an old entry would then pass for its previous text.
    m_lastText.clear();
    setFocusProxy(nullptr);
}

namespace {

// A label's box grown to hold its text in Noto's wider Latin and taller line, away from the
// edge it is aligned to, so that the text stands where the layout puts it, uncut.
QRect roomFor(const QLabel* label, QRect box, Qt::Alignment align) {
    const QSize need = label->fontMetrics().size(Qt::TextSingleLine, label->text());
    // A box of 40 pixels for a text of 45 grows by 5: to the left if right aligned, by 2 to the
    // left and 3 to the right if centred, otherwise to the right.
    if (const int wider = need.width() - box.width(); wider > 0) {
        if (align & Qt::AlignRight)
            box.setLeft(box.left() - wider);
        else if (align & Qt::AlignHCenter)
            box.adjust(-wider / 2, 0, wider - wider / 2, 0);
        else
            box.setRight(box.right() + wider);
    }
    if (const int taller = need.height() - box.height(); taller > 0)
        box.adjust(0, -taller / 2, 0, taller - taller / 2);
    return box;
}

} // namespace

// Makes a label for each text object and an editor for each column object, then links labels, tab
// order and focus once m_fields is complete. It expects a store with a definition and an empty
// form, which setStore() sees to.
void FormView::build() {
    const ViewDefinition& def = *m_store->definition();
    const QPoint origin = contentsRect().topLeft();
    for (const LayoutObject& o : def.objects) {
        if (o.kind == LayoutObject::Kind::Text) {
            auto* label = new QLabel(o.text, this);
            label->setObjectName(o.name);
            label->setFont(layoutFont(o.font));
            label->setAlignment(alignmentOf(o.align));
            label->setStyleSheet(u"QLabel { color: " + cssColor(o.color) + u"; background-color: " +
                                 cssColor(o.background) + u"; }");
            // roomFor() measures the text with the label's own font, so the font has to be set
            // before this.
            label->setGeometry(roomFor(label, pixelRect(o, origin), alignmentOf(o.align)));
            m_labels.append(label);
            continue;
        }
        if (o.kind != LayoutObject::Kind::Column)
            continue; // lines are painted; computed fields have no editor
        Field f;
        // Points into the definition's own list, so the definition must stay in place for as long
        // as the fields exist.
        f.object = &o;
        f.column = m_store->columnIndex(o.column);
        // Objects whose column the store numbers 0 get no editor, so item() and setItem() are not
        // called with 0 from here.
        if (f.column == 0)
            continue;
        // Tab order 0 is the mark of a read-only field: it takes the focus by click only, commit()
        // passes it over and fieldsInTabOrder() leaves it out.
        const bool readOnly = o.tabOrder == 0;
        const QString border =
            o.border ? QStringLiteral("2px inset #a0a0a0") : QStringLiteral("none");
        const QString look = u"background-color: " + cssColor(o.background) + u"; color: " +
                             cssColor(o.color) + u"; border: " + border + u"; padding: 0px;";
        if (!o.dropDown.isEmpty()) {
            f.kind = FieldKind::List;
            auto* list = new QComboBox(this);
            list->setEditable(false);
            // combobox-popup: 0 keeps the list to ten rows instead of the screen's height.
            list->setStyleSheet(u"QComboBox { " + look +
                                u" padding-left: 2px; combobox-popup: 0; }");
            list->setMaxVisibleItems(10);
            // activated comes only from the user's choice, not from the setCurrentIndex() in
            // showItem(). The field is looked up at that time because f is a local and its copy in
            // m_fields may move as the list grows.
            connect(list, &QComboBox::activated, this, [this, list] {
                if (const Field* field = fieldOf(list))
                    commit(*field);
            });
            f.widget = list;
        } else if (o.lines > 1) {
            f.kind = FieldKind::Text;
            auto* text = new QPlainTextEdit(this);
            // Tab leads to the next field, as in the one-line editors, and is not typed into the
            // text.
            text->setTabChangesFocus(true);
            text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            text->setReadOnly(readOnly);
            text->setStyleSheet(u"QPlainTextEdit { " + look + u" }");
            text->document()->setDocumentMargin(1);
            if (o.editLimit > 0) {
                // QPlainTextEdit takes no validator, so a text that is too long is cut back after
                // the change.
                connect(text, &QPlainTextEdit::textChanged, this,
                        [this, text, limit = o.editLimit] { limitText(text, limit); });
            }
            f.widget = text;
        } else {
            f.kind = FieldKind::Line;
            auto* line = new QLineEdit(this);
            line->setAlignment(alignmentOf(o.align));
            line->setReadOnly(readOnly);
            line->setStyleSheet(u"QLineEdit { " + look + u" }");
            if (o.editLimit > 0)
                line->setValidator(new ByteLimitValidator(o.editLimit, line));
            // Comes when the editor loses the focus, also after the Return that eventFilter()
            // handles; a text already stored is then found equal in commit() and not set again.
            connect(line, &QLineEdit::editingFinished, this, [this, line] {
                if (const Field* field = fieldOf(line))
                    commit(*field);
            });
            f.widget = line;
        }
        f.widget->setObjectName(o.column);
        f.widget->setFont(layoutFont(o.font));
        f.widget->setGeometry(pixelRect(o, origin));
        if (auto* line = qobject_cast<QLineEdit*>(f.widget)) {
            // Noto's line is taller than a box laid out for the old faces: the text may reach
            // over the border rather than lose its descenders.
            const int inner = f.widget->height() - (o.border ? 4 : 0);
            const int excess = int(std::ceil(line->fontMetrics().height())) - inner;
            // A bordered box 18 pixels high has 14 inside; a line of 17 is 3 too tall, so the
            // margins become -2 at the top and -1 at the bottom.
            if (excess > 0)
                line->setTextMargins(0, -(excess + 1) / 2, 0, -excess / 2);
        }
        f.widget->installEventFilter(this);
        if (readOnly)
            f.widget->setFocusPolicy(Qt::ClickFocus);
        m_fields.append(f);
    }
    // A field's label is named after its column with "_t"; as the field's buddy it names the
    // field for screen readers.
    for (const Field& f : std::as_const(m_fields)) {
        for (QWidget* label : std::as_const(m_labels)) {
            if (label->objectName().compare(f.object->column + u"_t", Qt::CaseInsensitive) == 0)
                static_cast<QLabel*>(label)->setBuddy(f.widget);
        }
    }
    const QList<QWidget*> order = fieldsInTabOrder();
    // Each call places one widget after the one before it, so the pairs have to be linked from
    // first to last.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // Focus given to the form goes to its first editable field; clearWidgets() takes the proxy
    // away again.
    if (!order.isEmpty())
        setFocusProxy(order.first());
}

void FormView::setDropDownValues(QStringView column, const QStringList& values) {
    // Keys are in lower case, as showItem() looks them up that way. The lists outlive a change of
    // store and may be set before there is one.
    m_dropDownValues.insert(column.toString().toLower(), values);
    if (!m_store)
        return;
    for (const Field& f : std::as_const(m_fields)) {
        if (f.kind == FieldKind::List && f.object->column.compare(column, Qt::CaseInsensitive) == 0)
            showItem(f);
    }
}

QWidget* FormView::field(QStringView column) const {
    for (const Field& f : m_fields) {
        if (f.object->column.compare(column, Qt::CaseInsensitive) == 0)
            return f.widget;
    }
    return nullptr;
}

QList<QWidget*> FormView::fieldsInTabOrder() const {
    QList<const Field*> tabbed;
    for (const Field& f : m_fields) {
        if (f.object->tabOrder > 0)
            tabbed.append(&f);
    }
    // A stable sort keeps fields with equal tab orders in the order of the layout.
    std::stable_sort(tabbed.begin(), tabbed.end(), [](const Field* a, const Field* b) {
        return a->object->tabOrder < b->object->tabOrder;
    });
    QList<QWidget*> out;
    for (const Field* f : tabbed)
        out.append(f->widget);
    return out;
}

void FormView::showRow() {
    // Without a current row the fields are emptied and disabled.
    const bool hasRow = m_store && m_store->currentRow() > 0;
    for (const Field& f : std::as_const(m_fields)) {
        showItem(f);
        f.widget->setEnabled(hasRow);
    }
}

void FormView::showItem(const Field& f) {
    const int row = m_store ? m_store->currentRow() : 0;
    const Cell value = row > 0 ? m_store->item(row, f.column) : Cell();
    const QString text = value.value_or(QString());
    // Leaves an editor alone if it already shows the value, which keeps its cursor and selection.
    // A list goes on regardless, because its choices may have changed while its text did not.
    if (fieldText(f) == text && f.kind != FieldKind::List)
        return;
    // While this is set, commit() and limitText() return at once, so a value being shown is
    // neither written back nor cut.
    m_showing = true;
    switch (f.kind) {
    case FieldKind::Line: {
        auto* line = static_cast<QLineEdit*>(f.widget);
        // build() installs no other kind of validator, so the cast holds; it is null for a field
        // without a limit.
        auto* validator = const_cast<ByteLimitValidator*>(
            static_cast<const ByteLimitValidator*>(line->validator()));
        // setText() runs the validator, which would cut a stored value longer than the limit;
        // loading lets it through whole.
        if (validator)
            validator->loading = true;
        line->setText(text);
        line->setCursorPosition(0);
        line->setModified(false);
        if (validator)
            validator->loading = false;
        break;
    }
    case FieldKind::Text: {
        auto* edit = static_cast<QPlainTextEdit*>(f.widget);
        // limitText() records nothing while m_showing is set, so the text that the next edit is
        // compared with is noted here.
        m_lastText.insert(edit, text);
        edit->setPlainText(text);
        break;
    }
    case FieldKind::List: {
        auto* list = static_cast<QComboBox*>(f.widget);
        const QStringList values = m_dropDownValues.value(f.object->column.toLower());
        list->clear();
        list->addItems(values);
        // A value from elsewhere that the list lacks is still shown as it is.
        if (!text.isEmpty() && !values.contains(text))
            list->insertItem(0, text);
        // An empty value selects nothing. Any other is found, since it was inserted above if the
        // list lacked it.
        list->setCurrentIndex(text.isEmpty() ? -1 : list->findText(text, Qt::MatchExactly));
        break;
    }
    }
    m_showing = false;
}

QString FormView::fieldText(const Field& f) const {
    switch (f.kind) {
    case FieldKind::Line:
        return static_cast<QLineEdit*>(f.widget)->text();
    case FieldKind::Text:
        return static_cast<QPlainTextEdit*>(f.widget)->toPlainText();
    case FieldKind::List:
        return static_cast<QComboBox*>(f.widget)->currentText();
    }
    return {};
}

// The pointer is good only until m_fields changes next, so callers look the field up each time and
// don't keep it.
const FormView::Field* FormView::fieldOf(const QObject* widget) const {
    for (const Field& f : m_fields) {
        if (f.widget == widget)
            return &f;
    }
    return nullptr;
}

// The one way from an editor to the store. It does nothing while the form fills its widgets,
// without a current row, or for a read-only field.
void FormView::commit(const Field& f) {
    if (m_showing || !m_store || f.object->tabOrder == 0)
        return;
    const int row = m_store->currentRow();
    if (row < 1)
        return;
    const QString text = fieldText(f);
    // Null shows as the empty text, so a null field left empty stays null.
    if (m_store->item(row, f.column).value_or(QString()) == text)
        return;
    // Row and column are held as copies, so the signal can still be sent if what setItem() sets
    // off rebuilds m_fields and leaves f dangling.
    const int column = f.column;
    if (m_store->setItem(row, column, text))
        emit itemChanged(row, column);
}

void FormView::acceptText() {
    // Storing a value may make the store ask for the text again; the inner request returns here,
    // and the loop already running does the work.
    if (m_accepting)
        return;
    m_accepting = true;
    // Drop-down values go in as they are chosen; only typed text can be unfinished.
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        // The loop goes by index and checks the size each round, because commit() may set off a
        // change of m_fields, which would break an iterator.
        if (m_fields[i].kind != FieldKind::List)
            commit(m_fields[i]);
    }
    m_accepting = false;
}

void FormView::limitText(QPlainTextEdit* edit, int limit) {
    if (m_showing)
        return;
    const QString now = edit->toPlainText();
    const QString before = m_lastText.value(edit);
    const int bytes = gbk::byteLength(now);
    // A text over the limit still passes if it is no longer than before, so that a stored value
    // that is too long can be shortened step by step.
    if (bytes <= limit || bytes <= gbk::byteLength(before)) {
        m_lastText.insert(edit, now);
        return;
    }
    const Cut cut = cutInserted(before, now, limit);
    // Recorded before the removal, which emits textChanged and enters this method again.
    m_lastText.insert(edit, cut.text);
    // Removes only the surplus through a cursor, since setPlainText() would lose the undo history.
    // Positions in the plain text and in the document agree, a line break counting as one in both.
    QTextCursor cursor(edit->document());
    cursor.setPosition(int(cut.removedFrom));
    cursor.setPosition(int(cut.removedTo), QTextCursor::KeepAnchor);
    cursor.removeSelectedText(); // comes back here, now within the limit
}

bool FormView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The Enter key of the number pad carries KeypadModifier, which must not count as a held
        // modifier.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            mods == Qt::NoModifier) {
            if (const Field* f = fieldOf(watched)) {
                // Stores the value before the focus moves on. The key is swallowed, so Return adds
                // no line in a multi-line field; with a modifier held it goes on to the widget.
                commit(*f);
                focusNextPrevChild(true);
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusOut) {
        const Field* f = fieldOf(watched);
        // QPlainTextEdit has no editingFinished, so its text is stored when it loses the focus.
        // One-line fields and lists have signals of their own for this.
        if (f && f->kind == FieldKind::Text)
            commit(*f);
    }
    return QFrame::eventFilter(watched, event);
}

void FormView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const ViewDefinition* def = m_store ? m_store->definition() : nullptr;
    if (def) {
        if (!isTransparent(def->background))
            painter.fillRect(contentsRect(), layoutColor(def->background));
        const QPoint origin = contentsRect().topLeft();
        using namespace platform::units;
        for (const LayoutObject& o : def->objects) {
            if (o.kind != LayoutObject::Kind::Line)
                continue;
            const bool horizontal = o.y == o.y2;
            // The thickness of a horizontal line is measured downwards, hence the vertical scale;
            // other lines use the horizontal one. At least 1 pixel keeps a thin line visible.
            const int width =
                std::max(1, horizontal ? toPixelsY(o.penWidth) : toPixelsX(o.penWidth));
            QPen pen(layoutColor(o.color));
            pen.setWidth(width);
            // Qt's default square cap would make the line longer by half its width at each end.
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(origin + QPoint(toPixelsX(o.x), toPixelsY(o.y)),
                             origin + QPoint(toPixelsX(o.x2), toPixelsY(o.y2)));
        }
    }
    // The frame is drawn by a painter of the base class, and a widget can have only one active at
    // a time.
    painter.end();
    QFrame::paintEvent(event);
}

} // namespace engine
