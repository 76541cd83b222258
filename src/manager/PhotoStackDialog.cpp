/*
 * Runs a window in which a stack of card photos is read, corrected, paired and saved. A worker
 * thread reads the photos in order and posts its results by photo index; m_itemOf turns that index
 * into the item the photo now belongs to, so results still find their place after two photos are
 * joined. The items live on the window's own thread and share their index with the rows of the
 * list. Edits and joins go into the items, and the widgets are refreshed from them. Saving waits
 * until the worker has finished, then leaves an undo step with the main window.
 */
#include "manager/PhotoStackDialog.h"

#include "context/AppContext.h"
#include "data/CardColumns.h"
#include "data/CardListing.h"
#include "data/History.h"
#include "data/Initials.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "manager/ManagerWindow.h"
#include "platform/prompter.h"
#include "scan/CardSides.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace manager {
namespace {

// Fields read with less confidence than this are marked for a look.
constexpr int kUnsure = 60;

// The fields a card's photo gives, in the order a card shows them.
const QStringList kColumns = {u"name"_s, u"zhic"_s, u"dwmc"_s, u"dwdz"_s, u"yzbm"_s,
                              u"yddh"_s, u"bgdh"_s, u"bgcz"_s, u"jtdh"_s, u"mail"_s,
                              u"zhuy"_s, u"oicq"_s, u"qtqq"_s};

// The outer function is called in PhotoReadThread::run, so the library object is created there and
// not on the window's thread. The shared pointer keeps it alive as long as the reader, and is
// needed because std::function must be able to copy what it holds.
PhotoReaderFactory scannerFactory() {
    return [] {
        auto library = std::make_shared<scan::ScannerLibrary>();
        return PhotoReader([library](const QString& path) {
            // An error of the library itself becomes the result of each photo asked for, so it
            // shows up beside the photo and the fields can still be typed by hand.
            if (!library->error().isEmpty())
                return scan::ScannerLibrary::Result{{}, {}, library->error()};
            return library->scanPhoto(path);
        });
    };
}

// Turns a reading into a card row for the duplicates check. A key that is no card column is
// dropped, and an empty value leaves its cell unset, so a field the person has emptied counts the
// same as one that was not read.
engine::Record recordOf(const scan::CardFields& fields) {
    engine::Record card(data::kCardColumnCount);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const int c = data::cardColumnIndex(it.key());
        if (c >= 0 && !it.value().isEmpty())
            card[c] = it.value();
    }
    return card;
}

QString title(const QString& column) {
    return data::cardColumnCaption(data::cardColumnIndex(column));
}

} // namespace

PhotoReadThread::PhotoReadThread(QStringList paths, PhotoReaderFactory factory, QObject* parent)
    : QThread(parent), m_paths(std::move(paths)), m_factory(std::move(factory)) {}

// A QThread must not be destroyed while it runs, and run() uses m_paths and m_factory, so this
// waits out the photo being read.
PhotoReadThread::~PhotoReadThread() {
    cancel();
    wait();
}

void PhotoReadThread::run() {
    // Held as a local, so the reader is made, used and released on this thread.
    const PhotoReader read = m_factory();
    for (int i = 0; i < m_paths.size() && !m_cancel; ++i) {
        scan::ScannerLibrary::Result result = read(m_paths[i]);
        // A cancel can arrive during a long read; the result is then dropped, and the progress
        // count stays at the photos handed over.
        if (m_cancel)
            break;
        emit photoRead(i, result);
    }
}

PhotoStackDialog::PhotoStackDialog(ManagerWindow& window, const QStringList& photos,
                                   PhotoReaderFactory factory)
    : QDialog(&window), m_window(window) {
    setObjectName(u"photoStack"_s);
    setWindowTitle(u"扫描名片照片"_s);
    setAccessibleName(windowTitle());
    // Closing deletes the dialog, so nothing that outlives it may keep a pointer to it; see the
    // undo step in save().
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1000, 640);
    // The result crosses threads through a queued connection, for which Qt has to know the type.
    qRegisterMetaType<scan::ScannerLibrary::Result>();

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"scanProgress"_s);
    m_progress->setAccessibleName(u"读照片的进度"_s);
    m_progress->setRange(0, int(photos.size()));
    m_progress->setFormat(u"已读 %v / %m 张照片"_s);
    m_cancel = new QPushButton(u"停止读取"_s, this);
    m_cancel->setObjectName(u"cancelScan"_s);
    m_cancel->setAccessibleName(u"停止读取"_s);
    m_list = new QListWidget(this);
    m_list->setObjectName(u"photoList"_s);
    m_list->setAccessibleName(u"照片"_s);
    m_list->setIconSize(QSize(96, 60));
    m_photo = new QLabel(this);
    m_photo->setObjectName(u"photoPreview"_s);
    m_photo->setAccessibleName(u"名片照片"_s);
    m_photo->setMinimumSize(360, 220);
    m_photo->setAlignment(Qt::AlignCenter);
    m_note = new QLabel(this);
    m_note->setObjectName(u"photoNote"_s);
    m_note->setAccessibleName(u"这张照片的提示"_s);
    m_note->setWordWrap(true);
    auto* form = new QFormLayout;
    for (const QString& column : kColumns) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(u"field_"_s + column);
        edit->setAccessibleName(title(column));
        // textEdited fires for typing and not for setText, so showItem can fill the editors
        // without its text being recorded as corrections.
        connect(edit, &QLineEdit::textEdited, this,
                [this, column](const QString& text) { fieldEdited(column, text); });
        form->addRow(title(column) + u'：', edit);
        m_fields.insert(column, edit);
    }
    m_chosen = new QCheckBox(u"保存这张名片(&S)"_s, this);
    m_chosen->setObjectName(u"saveThisCard"_s);
    m_chosen->setAccessibleName(u"保存这张名片"_s);
    connect(m_chosen, &QCheckBox::toggled, this, [this](bool on) {
        if (m_current >= 0) {
            m_items[m_current].chosen = on;
            updateItem(m_current);
        }
    });
    m_join = new QPushButton(u"与下一张合为一张（反面）(&J)"_s, this);
    m_join->setObjectName(u"joinNext"_s);
    m_join->setAccessibleName(u"与下一张合为一张"_s);
    connect(m_join, &QPushButton::clicked, this, [this] { joinWithNext(m_current); });
    m_save = new QPushButton(u"保存所选名片(&A)"_s, this);
    m_save->setObjectName(u"saveCards"_s);
    m_save->setAccessibleName(u"保存所选名片"_s);
    // A failed save keeps the dialog open with the corrections still in it.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (save())
            close();
    });
    auto* close = new QPushButton(u"关闭"_s, this);
    close->setObjectName(u"closeButton"_s);
    close->setAccessibleName(u"关闭"_s);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* top = new QHBoxLayout;
    top->addWidget(m_progress, 1);
    top->addWidget(m_cancel);
    auto* right = new QVBoxLayout;
    right->addWidget(m_photo, 1);
    right->addWidget(m_note);
    right->addLayout(form);
    right->addWidget(m_chosen);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_list, 1);
    middle->addLayout(right, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_join);
    bottom->addStretch();
    bottom->addWidget(m_save);
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);

    // The cards there are, for the duplicates check of each card read.
    engine::DataStore store;
    store.setDefinition(&data::cardListDefinition());
    store.setTransaction(&m_window.context().sqlca);
    // If the cards can't be retrieved, m_existing stays empty and reading goes on with nothing to
    // compare against. Store rows count from 1.
    if (store.retrieve() >= 0) {
        for (int row = 1; row <= store.rowCount(); ++row)
            m_existing.add(store.record(row));
    }

    // Photo index, item index and list row start out equal; joinWithNext is what makes the photo
    // index drift from the other two.
    for (int i = 0; i < photos.size(); ++i) {
        Item item;
        item.card.photos = {photos[i]};
        m_items << item;
        m_itemOf << i;
        auto* entry = new QListWidgetItem(QFileInfo(photos[i]).fileName(), m_list);
        QImageReader reader(photos[i]);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // The thumbnail is read on the window's thread, so it is asked for small: a 4000 by 3000
        // photo comes in at 160 by 120, the largest size of its shape within 192 by 120.
        if (size.isValid())
            reader.setScaledSize(size.scaled(192, 120, Qt::KeepAspectRatio));
        entry->setIcon(QPixmap::fromImage(reader.read()));
        updateItem(i);
    }
    // Connected once the list is filled; setCurrentRow(0) below then brings up the first card
    // through it.
    connect(m_list, &QListWidget::currentRowChanged, this, &PhotoStackDialog::showItem);
    m_thread = new PhotoReadThread(photos, factory ? factory : scannerFactory(), this);
    connect(m_thread, &PhotoReadThread::photoRead, this, &PhotoStackDialog::photoRead,
            Qt::QueuedConnection);
    // Comes after a stop as well as after the last photo. It is emitted on the worker's side and
    // so queued behind the results already posted to this dialog, which means they are in the
    // items by the time saving becomes possible.
    connect(m_thread, &QThread::finished, this, [this] {
        m_cancel->setEnabled(false);
        m_save->setEnabled(true);
        emit allRead();
    });
    // Takes effect between photos. Those left over keep read at false, and save() passes them by.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_thread->cancel();
        m_progress->setFormat(u"已停止：读了 %v / %m 张照片"_s);
    });
    m_save->setEnabled(false);
    m_thread->start();
    if (!m_items.isEmpty())
        m_list->setCurrentRow(0);
}

// Stops the worker while the dialog's members still exist; otherwise it would run on until QObject
// deletes its children. Closing can therefore take as long as the photo in hand.
PhotoStackDialog::~PhotoStackDialog() {
    m_thread->cancel();
    m_thread->wait();
}

bool PhotoStackDialog::reading() const {
    return m_thread->isRunning();
}

// Takes one result on the window's thread. The index is the photo's place in the stack, not the
// item's: once the first two of three photos are joined, m_itemOf is 0, 0, 1 and the result of
// photo 2 lands in item 1.
void PhotoStackDialog::photoRead(int index, const scan::ScannerLibrary::Result& result) {
    m_progress->setValue(++m_done);
    const int i = m_itemOf.value(index, -1);
    if (i < 0)
        return;
    Item& item = m_items[i];
    scan::ScannerLibrary::Result side = result;
    // A failed photo is unticked, so it stays out of the save unless the person ticks it again,
    // say after typing the fields in.
    if (!result.error.isEmpty()) {
        side.error = QFileInfo(m_items[i].card.photos.value(0)).fileName() + u"：" + result.error;
        item.chosen = false;
    }
    // Photos are read in order, so one joined before it was read is the later side.
    joinSide(item, side);
    item.read = true;
    // With an error and no fields there is nothing to compare. Fields typed before the result came
    // in are enough to make the check.
    if (item.error.isEmpty() || !item.card.fields.isEmpty())
        item.lookalikes = m_existing.match(i, recordOf(item.card.fields));
    updateItem(i);
    if (i == m_current)
        showItem(i);
}

// joinSides merges the new reading with what the item holds, and the outcome is copied back column
// by column except where the person has typed. A photo's first reading takes the same path, joined
// to an item that is usually still empty. A field that comes without a confidence counts as
// certain, 100.
void PhotoStackDialog::joinSide(Item& item, const scan::ScannerLibrary::Result& back) {
    const scan::ScannerLibrary::Result card =
        scan::joinSides({item.card.fields, item.confidence, item.error}, back);
    for (auto it = card.fields.begin(); it != card.fields.end(); ++it) {
        if (item.edited.contains(it.key()))
            continue;
        item.card.fields.insert(it.key(), it.value());
        item.confidence.insert(it.key(), card.confidence.value(it.key(), 100));
    }
    item.error = card.error;
}

// Rewrites both lines of a list entry, the file names and the state. An item that has an error but
// also fields, for instance typed ones, goes by its name and not as unreadable.
void PhotoStackDialog::updateItem(int index) {
    QListWidgetItem* entry = m_list->item(index);
    if (!entry)
        return;
    const Item& item = m_items[index];
    QStringList names;
    for (const QString& p : item.card.photos)
        names << QFileInfo(p).fileName();
    QString state;
    if (!item.read)
        state = u"正在读…"_s;
    else if (!item.error.isEmpty() && item.card.fields.isEmpty())
        state = u"读不出来"_s;
    else {
        const QString name = item.card.fields.value(u"name"_s);
        state = name.isEmpty() ? u"（没有姓名）"_s : name;
        if (!item.lookalikes.isEmpty())
            state += u" · 像已有名片 "_s + item.lookalikes.first().existingCode;
        if (!item.chosen)
            state += u" · 不保存"_s;
    }
    entry->setText(names.join(u" + "_s) + u'\n' + state);
}

// Makes an item the current one and loads it into the widgets; an index out of range means no card
// and disables the editors. Besides the list's row change, photoRead and joinWithNext call it to
// refresh the card on show.
void PhotoStackDialog::showItem(int index) {
    m_current = index >= 0 && index < m_items.size() ? index : -1;
    const bool any = m_current >= 0;
    for (QLineEdit* edit : std::as_const(m_fields))
        edit->setEnabled(any);
    m_chosen->setEnabled(any);
    m_join->setEnabled(any && m_current + 1 < m_items.size());
    if (!any) {
        m_photo->clear();
        m_note->clear();
        return;
    }
    const Item& item = m_items[m_current];
    QImageReader reader(item.card.photos.value(0));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid())
        reader.setScaledSize(size.scaled(m_photo->minimumSize(), Qt::KeepAspectRatio));
    m_photo->setPixmap(QPixmap::fromImage(reader.read()));
    QStringList unsure;
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        const QString column = it.key();
        QLineEdit* edit = it.value();
        edit->setText(item.card.fields.value(column));
        // Values below kUnsure are marked, so 59 turns yellow and 60 does not; a missing
        // confidence counts as 100. The unmarked case must be set too, because the cards share
        // these editors and the previous card's marking would stay.
        const int sure = item.confidence.value(column, 100);
        const bool low = item.card.fields.contains(column) && sure < kUnsure;
        edit->setStyleSheet(low ? u"background: #fff3b0;"_s : QString());
        edit->setToolTip(low ? u"把握不大（%1%），请核对"_s.arg(sure) : QString());
        edit->setAccessibleDescription(edit->toolTip());
        if (low)
            unsure << title(column);
    }
    QStringList notes;
    if (!item.read)
        notes << u"正在读这张照片…"_s;
    if (!item.error.isEmpty())
        notes << u"读不出来："_s + item.error;
    if (!unsure.isEmpty())
        notes << u"标黄的字段把握不大，请核对："_s + unsure.join(u"、"_s);
    if (!item.lookalikes.isEmpty())
        notes << u"像已有的名片 "_s + item.lookalikes.first().existingCode + u"（"_s +
                     data::reasonText(item.lookalikes.first().reason) +
                     u"），保存前请看看是不是同一人。"_s;
    if (item.card.photos.size() > 1)
        notes << u"由 %1 张照片合成（正反面）。"_s.arg(item.card.photos.size());
    m_note->setText(notes.join(u'\n'));
    // Setting the box for display would otherwise run the toggled handler as though the person had
    // clicked it.
    m_chosen->blockSignals(true);
    m_chosen->setChecked(item.chosen);
    m_chosen->blockSignals(false);
}

// The item gets the trimmed text while the editor keeps what was typed. An emptied field stays in
// the item as an empty string and its column in edited, so a later reading does not fill it again.
void PhotoStackDialog::fieldEdited(const QString& column, const QString& text) {
    if (m_current < 0)
        return;
    Item& item = m_items[m_current];
    item.card.fields.insert(column, text.trimmed());
    // Looked at and corrected: no longer unsure, and no other side's reading replaces it.
    item.confidence.insert(column, 100);
    item.edited.insert(column);
    m_fields.value(column)->setStyleSheet(QString());
    m_fields.value(column)->setToolTip(QString());
    item.lookalikes = m_existing.match(m_current, recordOf(item.card.fields));
    updateItem(m_current);
}

void PhotoStackDialog::joinWithNext(int index) {
    if (index < 0 || index + 1 >= m_items.size())
        return;
    // List rows serve as indexes into m_items, so the item and its row have to be removed
    // together.
    Item next = m_items.takeAt(index + 1);
    // takeItem hands the entry over to the caller, who then has to delete it.
    delete m_list->takeItem(index + 1);
    Item& item = m_items[index];
    item.card.photos += next.card.photos;
    joinSide(item, {next.card.fields, next.confidence, next.error});
    // Has to follow joinSide, which skips the columns in edited: added earlier, the corrections
    // made in the next item would not come across. From here on they are protected from readings
    // still to come.
    item.edited += next.edited;
    // If either photo is still waiting for its result, the joined item counts as unread until
    // photoRead sets this again.
    item.read = item.read && next.read;
    item.lookalikes = m_existing.match(index, recordOf(item.card.fields));
    // Photos still to come go to the item they now belong to.
    for (int& of : m_itemOf) {
        // Joining items 1 and 2 of four unjoined photos turns m_itemOf from 0, 1, 2, 3 into 0, 1,
        // 1, 2: the joined photo points at its new item and the later ones move up by one.
        if (of == index + 1)
            of = index;
        else if (of > index + 1)
            --of;
    }
    updateItem(index);
    showItem(index);
}

// Saves the cards that are ticked, read and have at least one field, and passes the others by
// without a message. On failure it reports, returns false and leaves the items as they are.
bool PhotoStackDialog::save() {
    QList<scan::StackedCard> cards;
    for (const Item& item : std::as_const(m_items)) {
        if (item.chosen && item.read && !item.card.fields.isEmpty())
            cards << item.card;
    }
    const data::InitialsData initials = data::loadInitialsData(m_window.context().sqlca);
    const scan::StackSaved saved =
        scan::saveScannedCards(m_window.context().sqlca, cards, initials);
    if (!saved.ok) {
        m_window.context().prompter.message(u"扫描名片照片"_s, saved.message, platform::Icon::Stop);
        return false;
    }
    // The undo step can outlive this dialog, which is deleted on closing, so it captures the
    // window and a copy of the codes instead of this.
    ManagerWindow* window = &m_window;
    const QStringList codes = saved.codes;
    m_window.pushUndo(u"保存扫描的名片"_s, [window, codes](QString* message) {
        engine::Transaction& tx = window->context().sqlca;
        // Only cards as they were saved: one changed or deleted since is the person's now.
        for (const QString& code : codes) {
            bool ok = false;
            QString why;
            // A card that exists and has no earlier versions is unchanged since the save. The last
            // ok tests the versions query, whose empty list could also come from a failure.
            const bool there = data::cardExists(tx, code, &ok, &why);
            if (ok && there && data::cardVersions(tx, code, &ok, &why).isEmpty() && ok)
                continue;
            *message =
                ok ? QString(u"没有撤销：编号 "_s + code + u" 的名片保存以后又改过或删除了。"_s)
                   : QString(u"没有撤销："_s + why);
            return false;
        }
        QString why;
        // Reached once every code has passed the check above, so one changed card leaves the whole
        // batch in place.
        if (data::deleteCards(tx, codes, &why) < 0) {
            *message = u"没有撤销："_s + why;
            return false;
        }
        *message = u"已把扫描保存的 %1 张名片放进回收站。"_s.arg(codes.size());
        return true;
    });
    m_window.statusBar()->showMessage(saved.message + u"（Ctrl+Z 撤销）"_s, 10000);
    m_window.reloadCards();
    return true;
}

// An empty list opens nothing and gives null. The dialog deletes itself on closing, so the
// returned pointer is good until then.
PhotoStackDialog* openPhotoStack(ManagerWindow& window, const QStringList& photos,
                                 PhotoReaderFactory factory) {
    if (photos.isEmpty())
        return nullptr;
    auto* dialog = new PhotoStackDialog(window, photos, std::move(factory));
    dialog->show();
    return dialog;
}

QAction* photoStackAction(ManagerWindow& window) {
    auto* action = new QAction(u"扫描名片照片"_s, &window);
    action->setObjectName(u"act_scanPhotos"_s);
    // No factory is passed on here, so the dialog falls back on the scanner.
    QObject::connect(action, &QAction::triggered, &window, [&window] {
        const QStringList photos = window.context().prompter.openFiles(
            u"请选择名片照片（可以选多张）"_s,
            u"名片照片 (*.jpg *.jpeg *.png *.bmp *.tif *.tiff *.webp),"
            u"*.jpg;*.jpeg;*.png;*.bmp;*.tif;*.tiff;*.webp"_s);
        openPhotoStack(window, photos);
    });
    return action;
}

} // namespace manager
