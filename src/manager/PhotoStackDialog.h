#pragma once

#include "data/Duplicates.h"
#include "scan/ScannedStack.h"
#include "scan/ScannerLibrary.h"

#include <QDialog>
#include <QSet>
#include <QThread>

#include <atomic>
#include <functional>

class QAction;
class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace manager {

class ManagerWindow;

// Reads a photo: the scanner by default, another reader in tests.
using PhotoReader = std::function<scan::ScannerLibrary::Result(const QString& path)>;
// Makes the reader on the reading thread, where it then lives.
using PhotoReaderFactory = std::function<PhotoReader()>;

// Reads photos one after the other on a thread of its own; stops after the photo being read
// when cancelled.
class PhotoReadThread : public QThread {
    Q_OBJECT
public:
    PhotoReadThread(QStringList paths, PhotoReaderFactory factory, QObject* parent);
    ~PhotoReadThread() override;
    void cancel() { m_cancel = true; }

signals:
    void photoRead(int index, const scan::ScannerLibrary::Result& result);

protected:
    void run() override;

private:
    QStringList m_paths;
    PhotoReaderFactory m_factory;
    std::atomic<bool> m_cancel{false};
};

// 工具 → 扫描名片照片: a stack of photos read in the background; each photo beside the fields
// read from it, every field correctable, the unsure ones marked, cards like ones already there
// named; two photos of one card's sides joined; the chosen cards saved together with their
// photos.
class PhotoStackDialog : public QDialog {
    Q_OBJECT
public:
    PhotoStackDialog(ManagerWindow& window, const QStringList& photos,
                     PhotoReaderFactory factory = {});
    ~PhotoStackDialog() override;

    struct Item {
        scan::StackedCard card;
        QMap<QString, int> confidence;
        QString error;
        bool read = false;
        bool chosen = true;
        QList<data::DuplicateMatch> lookalikes;
        QSet<QString> edited; // columns the person corrected
    };
    const QList<Item>& items() const { return m_items; }
    bool reading() const;
    void showItem(int index);
    // Joins the photo after this one into it, as the other side of the same card.
    void joinWithNext(int index);
    bool save();

signals:
    void allRead();

private:
    void photoRead(int index, const scan::ScannerLibrary::Result& result);
    // Joins another side's reading into the card, the person's corrections kept.
    void joinSide(Item& item, const scan::ScannerLibrary::Result& back);
    void updateItem(int index);
    void fieldEdited(const QString& column, const QString& text);
    QStringList columns() const;

    ManagerWindow& m_window;
    QList<Item> m_items;
    QList<int> m_itemOf; // by photo index, the item it went into
    data::ExistingCards m_existing;
    PhotoReadThread* m_thread = nullptr;
    int m_done = 0;
    int m_current = -1;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QListWidget* m_list;
    QLabel* m_photo;
    QLabel* m_note;
    QHash<QString, QLineEdit*> m_fields;
    QCheckBox* m_chosen;
    QPushButton* m_join;
    QPushButton* m_save;
};

// Opens the review of these photos and starts reading them.
PhotoStackDialog* openPhotoStack(ManagerWindow& window, const QStringList& photos,
                                 PhotoReaderFactory factory = {});

QAction* photoStackAction(ManagerWindow& window);

} // namespace manager
