/*
 * Shows one card in full: a picture of its face, its photo, further data, a QR code and the
 * earlier versions with what changed after each. showCard fills these parts from the data passed
 * in and clear empties them; a restore is not carried out here but handed on as a signal with the
 * card's code and the version number. The versions are states of the card, not changes, so
 * showVersions gives neighbouring states to describeChange to get the wording. describeChange uses
 * no widget and works on two states of a card wherever they come from.
 */
#include "manager/RecordView.h"

#include "data/CardColumns.h"
#include "data/CardFaces.h"
#include "data/CardVcard.h"
#include "engine/DataStore.h"
#include "engine/formats/QrCode.h"
#include "engine/formats/Vcard.h"
#include "engine/widgets/FreeFormView.h"

#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace manager {
namespace {

// A null cell and one past the end of a short record both read as empty text, so callers can
// compare records of different lengths. The index must be 0 or more.
QString cellText(const engine::Record& card, int i) {
    return i < card.size() && card[i] ? *card[i] : QString();
}

// Puts the type in brackets after the value and leaves the brackets out when there is none: values
// 1 with type a and 2 without give "1（a），2".
QString typedList(const QList<data::CardExtras::Typed>& items) {
    QStringList parts;
    for (const data::CardExtras::Typed& t : items)
        parts.append(t.type.isEmpty() ? t.value : t.value + u"（" + t.type + u"）");
    return parts.join(u"，");
}

// Leaves the four modules of white that a QR code needs on each side, hence the 8 in the size and
// the 4 in the offsets. A code of 21 modules at scale 5 gives an image of (21 + 8) * 5 = 145
// pixels a side.
QImage qrImage(const engine::formats::QrCode& code, int scale) {
    const int side = (code.size + 8) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 0; y < code.size; ++y)
        for (int x = 0; x < code.size; ++x)
            if (code.at(x, y))
                p.fillRect((x + 4) * scale, (y + 4) * scale, scale, scale, Qt::black);
    return image;
}

// The face at the screen's own resolution, sharp on a HiDPI screen too.
QImage faceImage(const engine::FreeFormView& view, double ratio) {
    const QSizeF band = view.bandSize();
    // The null image returned here makes FaceImage shrink to no height.
    if (band.isEmpty())
        return {};
    // Rounded up so that a fraction of a pixel at the edge is not cut off: a width of 300.5 at
    // ratio 1.5 is 450.75 and gets 451 pixels.
    QImage image(int(std::ceil(band.width() * ratio)), int(std::ceil(band.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Paints row 1 of the view's store, so the card has to be in the store before this is called.
    view.paintRow(painter, 1, QPointF(0, 0), ratio);
    painter.end();
    // Set after painting: paintRow is already given the ratio, and a painter opened on an image
    // that carries one would scale a second time.
    image.setDevicePixelRatio(ratio);
    return image;
}

// A kept vCard line's property name without its group ("item1.URL;TYPE=home:…" is URL) and
// its value, after the first colon outside a quoted parameter.
QString propertyName(const QString& line) {
    qsizetype end = 0;
    while (end < line.size() && line[end] != u';' && line[end] != u':')
        ++end;
    QString name = line.left(end);
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0)
        name = name.mid(dot + 1);
    // Upper case, so that the comparisons with URL hold however the line was written.
    return name.toUpper();
}

// A colon between quotes belongs to a parameter: URL;X="a:b":c gives c. The value is returned as
// it stands in the line, and a line without such a colon gives empty text.
QString propertyValue(const QString& line) {
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"')
            quoted = !quoted;
        else if (line[i] == u':' && !quoted)
            return line.mid(i + 1);
    }
    return {};
}

// The websites beyond the card's own, which are kept as vCard lines.
QStringList websites(const QStringList& kept) {
    QStringList out;
    for (const QString& line : kept)
        if (propertyName(line) == u"URL")
            out.append(propertyValue(line));
    return out;
}

// What became of the other kept vCard lines, by property name: a line can be long or coded,
// its name says enough ("改了 X-DEPARTMENT，加了 X-ABUID").
QString keptLinesChange(const QStringList& was, const QStringList& now) {
    // Compares the two lists regardless of order. Lines found in both cancel out one for one, so
    // duplicates are counted; a name left on both sides is a change. With A:1 and B:1 before and
    // A:2 and C:1 after, A is changed, C added and B removed. URL lines are left out because
    // describeChange reports them through websites().
    QStringList removed, added;
    QStringList rest = now;
    for (const QString& line : was) {
        if (propertyName(line) == u"URL")
            continue;
        if (!rest.removeOne(line))
            removed.append(propertyName(line));
    }
    for (const QString& line : rest)
        if (propertyName(line) != u"URL")
            added.append(propertyName(line));
    QStringList changed;
    // No step forward after takeAt, since the next name has moved into position i.
    for (qsizetype i = 0; i < removed.size();) {
        if (added.removeOne(removed[i])) {
            changed.append(removed.takeAt(i));
            continue;
        }
        ++i;
    }
    QStringList said;
    // The lists go in by pointer because the initializer list would otherwise hold copies, and
    // const ones, which removeDuplicates could not change.
    for (const auto& [verb, names] : {std::pair{u"改了 ", &changed}, std::pair{u"加了 ", &added},
                                      std::pair{u"去掉了 ", &removed}}) {
        // Names are made unique after the pairing, not before: two changed lines of one name must
        // pair up one by one, and are then mentioned once.
        names->removeDuplicates();
        if (!names->isEmpty())
            said.append(QString::fromUtf16(verb) + names->join(u"、"));
    }
    return said.join(u"，");
}

} // namespace

// The card face as the classic window draws it, scaled down to the width there is.
class FaceImage : public QWidget {
public:
    explicit FaceImage(QWidget* parent) : QWidget(parent) {
        // Ignoring the width hint lets the face be squeezed to whatever the layout gives; the
        // height comes from fitHeight.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void setImage(const QImage& image) {
        m_image = image;
        fitHeight();
        update();
    }
    // The height that shows the whole face at the width the widget has.
    void fitHeight() {
        if (m_image.isNull()) {
            setFixedHeight(0);
            return;
        }
        const QSizeF full = m_image.deviceIndependentSize();
        // Scales down but not up, and counts a width of 0 as 1 so that the scale stays above zero.
        // A face of 400 by 250 in a width of 200 gets scale 0.5 and a height of 125 + 1.
        const double scale = std::min(1.0, std::max(1, width()) / full.width());
        setFixedHeight(int(std::ceil(full.height() * scale)) + 1);
    }

protected:
    // Setting the height causes another resize, but the height depends on the width alone, so the
    // second pass finds the same value and it ends there.
    void resizeEvent(QResizeEvent*) override { fitHeight(); }
    void paintEvent(QPaintEvent*) override {
        if (m_image.isNull())
            return;
        QPainter p(this);
        const QSizeF full = m_image.deviceIndependentSize();
        const double scale = std::min(1.0, width() / full.width());
        const QRectF target(0, 0, full.width() * scale, full.height() * scale);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_image);
        p.setPen(palette().color(QPalette::Mid));
        // Pulled in by one so that the right and bottom lines of the frame fall inside the
        // picture's area.
        p.drawRect(target.adjusted(0, 0, -1, -1));
    }

private:
    QImage m_image;
};

// Lists the differences as "title：old → new", joined by semicolons, in the order the checks stand
// here. Two equal states give empty text, which showVersions relies on to tell that nothing
// changed.
QString describeChange(const engine::Record& before, const data::CardExtras& beforeExtras,
                       const engine::Record& after, const data::CardExtras& afterExtras) {
    QStringList parts;
    // Adds nothing when both values are equal, so the calls below need no test of their own. An
    // empty side is spelled out as （空）, so that filling and clearing a field stay readable.
    auto change = [&](const QString& title, const QString& was, const QString& now) {
        if (was != now)
            parts.append(title + u"：" + (was.isEmpty() ? QStringLiteral("（空）") : was) + u" → " +
                         (now.isEmpty() ? QStringLiteral("（空）") : now));
    };
    const QList<data::CardColumn>& columns = data::cardColumns();
    for (int i = 0; i < columns.size(); ++i)
        change(data::cardColumnCaption(i), cellText(before, i), cellText(after, i));
    change(QStringLiteral("标签"), beforeExtras.tags.join(u"、"), afterExtras.tags.join(u"、"));
    change(QStringLiteral("更多电话"), typedList(beforeExtras.phones),
           typedList(afterExtras.phones));
    change(QStringLiteral("更多电子信箱"), typedList(beforeExtras.emails),
           typedList(afterExtras.emails));
    change(QStringLiteral("即时通讯"), typedList(beforeExtras.ims), typedList(afterExtras.ims));
    change(QStringLiteral("生日"), beforeExtras.birthday, afterExtras.birthday);
    change(QStringLiteral("昵称"), beforeExtras.nickname, afterExtras.nickname);
    change(QStringLiteral("备注"), beforeExtras.note, afterExtras.note);
    change(QStringLiteral("更多网站"), websites(beforeExtras.unmapped).join(u"，"),
           websites(afterExtras.unmapped).join(u"，"));
    // Keys of both sides, because a full text may exist only before or only after the change; the
    // missing side then reads as empty.
    QStringList cut = beforeExtras.whole.keys() + afterExtras.whole.keys();
    cut.removeDuplicates();
    // Puts the names in the order of the card's columns. A name that is no column has index -1, so
    // it comes first, and below it is shown under its raw name.
    std::sort(cut.begin(), cut.end(), [](const QString& a, const QString& b) {
        return data::cardColumnIndex(a) < data::cardColumnIndex(b);
    });
    for (const QString& name : cut) {
        const int i = data::cardColumnIndex(name);
        change((i < 0 ? name : QString::fromUtf16(columns[i].title)) + QStringLiteral("（全文）"),
               beforeExtras.whole.value(name), afterExtras.whole.value(name));
    }
    if (const QString kept = keptLinesChange(beforeExtras.unmapped, afterExtras.unmapped);
        !kept.isEmpty())
        parts.append(QStringLiteral("其他 vCard 内容：") + kept);
    // A photo's file name tells a person nothing: how many there are, or how many are new.
    const QStringList& was = beforeExtras.photos;
    const QStringList& now = afterExtras.photos;
    auto count = [](const QStringList& photos) {
        return photos.isEmpty() ? QStringLiteral("（空）")
                                : QStringLiteral("%1 张").arg(photos.size());
    };
    // Different counts are given as before and after. With equal counts the lists are compared
    // place by place: a, b against a, c is one replaced, and two photos that trade places count as
    // two.
    if (was.size() != now.size()) {
        parts.append(QStringLiteral("照片：") + count(was) + u" → " + count(now));
    } else {
        qsizetype replaced = 0;
        for (qsizetype i = 0; i < was.size(); ++i)
            replaced += was[i] != now[i];
        if (replaced)
            parts.append(QStringLiteral("照片：换了 %1 张").arg(replaced));
    }
    change(QStringLiteral("UID"), beforeExtras.uid, afterExtras.uid);
    return parts.join(u"；");
}

RecordView::RecordView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("recordView"));
    setAccessibleName(QStringLiteral("名片详情"));
    auto* layout = new QVBoxLayout(this);

    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("recordState"));
    m_state->setAccessibleName(QStringLiteral("名片状态"));
    layout->addWidget(m_state);

    m_face = new engine::DataStore(this);
    // The store, the view and the picture work as a chain: showCard puts a record into the store,
    // the view paints it, and FaceImage shows the result.
    m_face->setDefinition(&data::cardFace(u"dw_mp_z"));
    // Drawn off screen by the view of the classic window, shown as a picture that fits.
    m_faceView = new engine::FreeFormView(this);
    m_faceView->setStore(m_face);
    // Hidden for good; it is used through paintRow and bandSize alone.
    m_faceView->hide();
    m_faceImage = new FaceImage(this);
    m_faceImage->setObjectName(QStringLiteral("cardFace"));
    m_faceImage->setAccessibleName(QStringLiteral("名片正面"));
    layout->addWidget(m_faceImage);
    // The photo the card was read from, under its face.
    m_photo = new QLabel(this);
    m_photo->setObjectName(QStringLiteral("cardPhoto"));
    m_photo->setAccessibleName(QStringLiteral("名片照片"));
    m_photo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_photo);

    auto* middle = new QHBoxLayout;
    m_further = new QLabel(this);
    m_further->setObjectName(QStringLiteral("furtherData"));
    m_further->setAccessibleName(QStringLiteral("更多资料"));
    m_further->setWordWrap(true);
    m_further->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_further->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    middle->addWidget(m_further, 1);
    m_qr = new QLabel(this);
    m_qr->setObjectName(QStringLiteral("qrCode"));
    m_qr->setAccessibleName(QStringLiteral("名片二维码"));
    m_qr->setAlignment(Qt::AlignTop | Qt::AlignRight);
    middle->addWidget(m_qr);
    layout->addLayout(middle);

    auto* historyTitle = new QLabel(QStringLiteral("历史版本"), this);
    layout->addWidget(historyTitle);
    m_history = new QTreeWidget(this);
    m_history->setObjectName(QStringLiteral("history"));
    m_history->setAccessibleName(QStringLiteral("历史版本"));
    m_history->setRootIsDecorated(false);
    m_history->setHeaderLabels({QStringLiteral("版本"), QStringLiteral("时间"),
                                QStringLiteral("改动方式"), QStringLiteral("这次改了什么")});
    m_history->header()->setStretchLastSection(true);
    historyTitle->setBuddy(m_history);
    layout->addWidget(m_history, 1);

    m_restore = new QPushButton(QStringLiteral("恢复这个版本(&R)"), this);
    m_restore->setObjectName(QStringLiteral("restoreVersion"));
    m_restore->setAccessibleName(QStringLiteral("恢复这个版本"));
    m_restore->setEnabled(false);
    layout->addWidget(m_restore, 0, Qt::AlignRight);

    // The button follows the selection, so a restore can be asked for while a version is current
    // and not otherwise.
    connect(m_history, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { m_restore->setEnabled(item != nullptr); });
    // The version number is read from the data that showVersions stored on the row, not from the
    // row's position, which runs the other way round.
    connect(m_restore, &QPushButton::clicked, this, [this] {
        if (const QTreeWidgetItem* item = m_history->currentItem())
            emit restoreVersionRequested(m_code, item->data(0, Qt::UserRole).toInt());
    });
    // Starts in the same state as with no card selected. It touches the widgets made above and so
    // has to come last.
    clear();
}

void RecordView::clear() {
    m_code.clear();
    m_face->reset();
    m_faceImage->setImage({});
    m_faceImage->setAccessibleDescription({});
    m_state->setText(QStringLiteral("没有选中名片"));
    m_further->clear();
    m_photo->clear();
    m_photo->hide();
    m_qr->clear();
    // Takes the code's space out of the layout. Both outcomes of showQr set the size limits anew.
    m_qr->setFixedSize(0, 0);
    m_history->clear();
    m_restore->setEnabled(false);
}

// Replaces whatever was shown before with this card. The versions are expected oldest first, and
// deleted says that the card is in the recycle bin now, which changes the state line and the
// wording of the newest version.
void RecordView::showCard(const engine::Record& card, const data::CardExtras& extras,
                          const QList<data::CardVersion>& versions, bool deleted) {
    m_code = cellText(card, data::cardColumnIndex(data::kCardKey));
    // The store holds just this one record, and faceImage paints row 1, so these steps come before
    // the picture is made.
    m_face->reset();
    m_face->appendRecords(QList<engine::Record>{card});
    m_face->setRow(1);
    m_faceImage->setImage(faceImage(*m_faceView, devicePixelRatioF()));
    // The face is a picture, so a screen reader gets these two texts in its place.
    m_faceImage->setAccessibleDescription(cellText(card, data::cardColumnIndex(u"dwmc")) + u' ' +
                                          cellText(card, data::cardColumnIndex(u"name")));
    m_state->setText(deleted ? QStringLiteral("编号 %1 · 在回收站里（已删除）").arg(m_code)
                             : QStringLiteral("编号 %1").arg(m_code));

    QStringList lines;
    // Leaves out empty values, so the text lists what the card really has; with no lines at all a
    // fixed sentence stands in.
    auto line = [&](const QString& label, const QString& value) {
        if (!value.isEmpty())
            lines.append(label + u"：" + value);
    };
    // What only the back of the card holds: the face shown is the front.
    for (const char16_t* column : {u"jtdh", u"jyfw", u"zycp", u"khyh", u"yhzh"}) {
        const int i = data::cardColumnIndex(column);
        line(data::cardColumnCaption(i), cellText(card, i).trimmed());
    }
    line(QStringLiteral("标签"), extras.tags.join(u"、"));
    line(QStringLiteral("更多电话"), typedList(extras.phones));
    line(QStringLiteral("更多电子信箱"), typedList(extras.emails));
    line(QStringLiteral("即时通讯"), typedList(extras.ims));
    line(QStringLiteral("生日"), extras.birthday);
    line(QStringLiteral("昵称"), extras.nickname);
    line(QStringLiteral("备注"), extras.note);
    // Fields that also have a full text kept beside the column are given here in full, under the
    // column's caption or, for an unknown key, the key itself.
    for (auto it = extras.whole.begin(); it != extras.whole.end(); ++it) {
        const int i = data::cardColumnIndex(it.key());
        line((i < 0 ? it.key() : data::cardColumnCaption(i)) + QStringLiteral("（全文）"),
             it.value());
    }
    m_further->setText(lines.isEmpty() ? QStringLiteral("没有更多资料。") : lines.join(u'\n'));
    showPhoto(extras);
    showQr(card);
    showVersions(card, extras, versions, deleted);
}

// Asks isHidden and not isVisible, so the answer holds even while the view itself is not on
// screen.
bool RecordView::showsPhoto() const {
    return !m_photo->isHidden() && !m_photo->pixmap().isNull();
}

// Hides the old photo first, so that returning early cannot leave the previous card's photo under
// this one. There is no photo when m_photoPath is unset, when the card lists none or when the file
// can't be read as an image.
void RecordView::showPhoto(const data::CardExtras& extras) {
    m_photo->clear();
    m_photo->hide();
    const QString path =
        m_photoPath && !extras.photos.isEmpty() ? m_photoPath(extras.photos.first()) : QString();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (path.isEmpty() || !reader.canRead())
        return;
    const QSize size = reader.size();
    // Fitted within 240 by 180 before the automatic rotation is applied, so a 4000 by 3000 picture
    // stored on its side ends up 180 wide and 240 high.
    if (size.isValid())
        reader.setScaledSize(size.scaled(QSize(240, 180), Qt::KeepAspectRatio));
    const QPixmap pixmap = QPixmap::fromImage(reader.read());
    m_photo->setPixmap(pixmap);
    // The height is taken from the picture as decoded. If decoding fails although canRead agreed,
    // the pixmap is null, the height is 0 and showsPhoto() says no.
    m_photo->setFixedHeight(pixmap.height());
    // The first photo is shown; the tooltip names the others as well.
    m_photo->setToolTip(extras.photos.join(u'\n'));
    m_photo->show();
}

QString RecordView::furtherText() const {
    return m_further->text();
}

void RecordView::showQr(const engine::Record& card) {
    namespace f = engine::formats;
    QList<f::CellView> cells;
    // The views point into the card's own strings, so the card must stay alive and unchanged while
    // the cells are in use. A null cell stays apart from an empty one.
    for (const engine::Cell& c : card)
        cells.append(c ? std::optional<QStringView>(*c) : std::nullopt);
    QList<f::VcardField> fields;
    data::cardVcardFields(cells, fields);
    std::optional<f::QrCode> code;
    // The business details go first when the card does not fit one code.
    while (!fields.isEmpty()) {
        // Encodes from scratch on each pass and drops the last field until the rest fits. If the
        // fields run out, code stays empty and the text below takes the picture's place.
        QByteArray bytes;
        f::appendVcard(bytes, fields, f::VcardVersion::V30);
        code = f::encodeQr(bytes);
        if (code)
            break;
        fields.removeLast();
    }
    if (!code) {
        // Lifts the fixed size left by clear() or an earlier code, which would cut off the text.
        m_qr->setMinimumSize(0, 0);
        m_qr->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_qr->setText(QStringLiteral("二维码放不下这张名片"));
        return;
    }
    // About 180 pixels a side, whatever the number of modules.
    const double ratio = devicePixelRatioF();
    // Whole pixels per module keep the edges sharp, at the cost of a size that varies a little.
    // For 29 modules at ratio 1, 180 / 37 rounds to 5, giving 185 pixels; at ratio 2, 360 / 37
    // rounds to 10, giving 370 device pixels, again 185 on screen. At least one pixel is kept
    // however large the code.
    const int scale = std::max(1, int(std::lround(180 * ratio / (code->size + 8))));
    QPixmap pixmap = QPixmap::fromImage(qrImage(*code, scale));
    pixmap.setDevicePixelRatio(ratio);
    m_qr->setPixmap(pixmap);
    m_qr->setFixedSize(pixmap.deviceIndependentSize().toSize());
}

void RecordView::showVersions(const engine::Record& card, const data::CardExtras& extras,
                              const QList<data::CardVersion>& versions, bool deleted) {
    m_history->clear();
    // Goes from the newest version to the oldest, so the latest change is on top.
    for (qsizetype i = versions.size() - 1; i >= 0; --i) {
        const data::CardVersion& v = versions[i];
        // Version i+1 is the card before the change; what came after it is the next version,
        // or the card as it is now.
        const bool last = i + 1 == versions.size();
        // With three versions, the third is compared with the card as it is now, the second with
        // the third and the first with the second.
        const engine::Record& after = last ? card : versions[i + 1].card;
        const data::CardExtras& afterExtras = last ? extras : versions[i + 1].extras;
        QString what = describeChange(v.card, v.extras, after, afterExtras);
        // A deletion that is the newest entry of a card still deleted says just that. Any other
        // was followed by a restore, and what differs afterwards is added to the text.
        if (v.kind == u"deleted")
            what = deleted && last ? QStringLiteral("删除了这张名片")
                                   : QStringLiteral("删除后又恢复") +
                                         (what.isEmpty() ? QString() : u"；" + what);
        if (what.isEmpty())
            what = QStringLiteral("没有改动");
        auto* item = new QTreeWidgetItem(
            m_history, {QStringLiteral("第 %1 版").arg(i + 1), v.changedAt,
                        data::changeKindText(v.kind) +
                            (v.changedBy.isEmpty() ? QString() : u"（" + v.changedBy + u"）"),
                        what});
        // Counted from 1 like the label in the first column; restoreVersionRequested sends this
        // number.
        item->setData(0, Qt::UserRole, int(i + 1));
        // The last column can be too narrow for a long description, so the tooltip repeats it
        // whole.
        item->setToolTip(3, what);
    }
    // The list has been refilled and no version has been picked from it yet.
    m_restore->setEnabled(false);
}

} // namespace manager
