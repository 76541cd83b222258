#pragma once

#include <functional>

#include "data/CardExtras.h"
#include "data/History.h"
#include "engine/Record.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace engine {
class DataStore;
class FreeFormView;
} // namespace engine

namespace manager {

// The whole record of one card: its face drawn by the main window's own layout, what its back
// holds and the further
// data, a QR code of the card for a phone's camera, and its kept versions with what each
// change did and a button that brings a version back.
class FaceImage;

class RecordView : public QWidget {
    Q_OBJECT
public:
    explicit RecordView(QWidget* parent = nullptr);

    // deleted: the card is in the recycle bin, its last version is what shows.
    void showCard(const engine::Record& card, const data::CardExtras& extras,
                  const QList<data::CardVersion>& versions, bool deleted);
    void clear();
    QString code() const { return m_code; }
    // Where a kept photo named in the further data lies; the first is shown beside the face.
    void setPhotoPath(std::function<QString(const QString& name)> photoPath) {
        m_photoPath = std::move(photoPath);
    }
    bool showsPhoto() const;

    // What the further-data part says, for tests and screen readers alike.
    QString furtherText() const;

signals:
    void restoreVersionRequested(const QString& code, int version);

private:
    void showVersions(const engine::Record& card, const data::CardExtras& extras,
                      const QList<data::CardVersion>& versions, bool deleted);
    void showQr(const engine::Record& card);
    void showPhoto(const data::CardExtras& extras);

    QString m_code;
    engine::DataStore* m_face;
    engine::FreeFormView* m_faceView;
    FaceImage* m_faceImage;
    QLabel* m_state;
    QLabel* m_further;
    QLabel* m_qr;
    QLabel* m_photo;
    std::function<QString(const QString&)> m_photoPath;
    QTreeWidget* m_history;
    QPushButton* m_restore;
};

// What changed from one version of a card to the next, for people: "单位名称：甲 → 乙；…",
// the further data too.
QString describeChange(const engine::Record& before, const data::CardExtras& beforeExtras,
                       const engine::Record& after, const data::CardExtras& afterExtras);

} // namespace manager
