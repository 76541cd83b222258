#include "engine/widgets/FreeFormView.h"

#include "engine/widgets/Fonts.h"
#include "platform/environment.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

namespace units = platform::units;

QRectF boxOf(const LayoutObject& o) {
    return QRectF(units::toPixelsXF(o.x), units::toPixelsYF(o.y), units::toPixelsXF(o.width),
                  units::toPixelsYF(o.height));
}

// Point sizes are turned into pixels at the unit scale's DPI, so that a font keeps its size
// relative to the boxes it was laid out for, on screen and, scaled, on paper.
QFont pixelFont(const FontSpec& layout) {
    QFont font = layoutFont(layout);
    font.setPixelSize(std::max(1, int(std::lround(layout.points * units::dpi() / 72.0))));
    return font;
}

Qt::Alignment horizontal(Align align) {
    switch (align) {
    case Align::Center:
        return Qt::AlignHCenter;
    case Align::Right:
        return Qt::AlignRight;
    case Align::Left:
        break;
    }
    return Qt::AlignLeft;
}

void drawWrapped(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                 Align align) {
    QString lines = text;
    lines.remove(u'\r');
    lines.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(lines, font);
    QTextOption option(horizontal(align));
    // Chinese has no spaces to break at: any two characters may part.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Faces whose height is their em (the AR PL faces) would set lines touching: each line
    // takes at least 1.2 em, the usual leading; Noto's own line height is larger still.
    const qreal advance = std::max(QFontMetricsF(font).height(), 1.2 * font.pixelSize());
    qreal y = 0;
    while (y < box.height()) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y + (advance - line.height()) / 2));
        y += std::max(line.height(), advance);
    }
    layout.endLayout();
    layout.draw(&painter, box.topLeft());
}

// A bold asked of a face that has none (AR PL UKai, the Kai face): Qt thickens it on the
// screen but not in a PDF, where it would print regular.
bool needsOverstrike(const QPainter& painter, const QFont& font) {
    if (font.weight() < QFont::Bold || !painter.paintEngine() ||
        painter.paintEngine()->type() != QPaintEngine::Pdf)
        return false;
    static QHash<QString, bool> hasBold;
    const QString family = QFontInfo(font).family();
    auto known = hasBold.constFind(family);
    if (known == hasBold.constEnd()) {
        bool bold = false;
        for (const QString& style : QFontDatabase::styles(family))
            bold = bold || QFontDatabase::weight(family, style) >= QFont::Bold;
        known = hasBold.insert(family, bold);
    }
    return !*known;
}

// One line struck twice a hair apart, glyph by glyph, as printers once made bold; each copy
// follows its glyph, so a PDF reader still takes the text once.
void drawOverstruck(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                    Align align) {
    QTextLayout layout(text, font);
    layout.setTextOption(QTextOption(horizontal(align)));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return;
    }
    line.setNumColumns(int(text.size()));
    const qreal width = line.naturalTextWidth();
    const qreal x = align == Align::Left    ? 0
                    : align == Align::Right ? box.width() - width
                                            : (box.width() - width) / 2;
    line.setPosition(QPointF(x, (box.height() - line.height()) / 2));
    layout.endLayout();
    const QPointF stroke(std::max(0.5, font.pixelSize() / 28.0), 0);
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            QGlyphRun one = run;
            one.setGlyphIndexes({glyphs[i]});
            for (const QPointF offset : {QPointF(), stroke}) {
                one.setPositions({positions[i] + offset});
                painter.drawGlyphRun(box.topLeft(), one);
            }
        }
    }
}

} // namespace

FreeFormView::FreeFormView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FreeFormView::setStore(DataStore* store) {
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store) {
        connect(store, &DataStore::rowsChanged, this, &FreeFormView::storeChanged);
        connect(store, &DataStore::itemChanged, this, &FreeFormView::storeChanged);
        connect(store, &DataStore::currentRowChanged, this, &FreeFormView::storeChanged);
    }
    storeChanged();
}

void FreeFormView::storeChanged() {
    updateGeometry();
    update();
}

void FreeFormView::setPrintMargins(int unitsX, int unitsY) {
    m_marginX = std::max(0, unitsX);
    m_marginY = std::max(0, unitsY);
}

const ViewDefinition* FreeFormView::definition() const {
    return m_store ? m_store->definition() : nullptr;
}

QSizeF FreeFormView::bandSize() const {
    const ViewDefinition* def = definition();
    if (!def)
        return {};
    int left = -1;
    int right = 0;
    for (const LayoutObject& o : def->objects) {
        if (o.y >= def->detailHeight)
            continue;
        const bool line = o.kind == LayoutObject::Kind::Line;
        const int l = line ? std::min(o.x, o.x2) : o.x;
        const int r = line ? std::max(o.x, o.x2) : o.x + o.width;
        left = left < 0 ? l : std::min(left, l);
        right = std::max(right, r);
    }
    return QSizeF(units::toPixelsXF(right + std::max(left, 0)),
                  units::toPixelsYF(def->detailHeight));
}

QSize FreeFormView::sizeHint() const {
    const QSizeF band = bandSize();
    if (band.isEmpty())
        return QWidget::sizeHint();
    return QSize(int(std::ceil(band.width())), int(std::ceil(band.height())));
}

void FreeFormView::paintRow(QPainter& painter, int row, QPointF topLeft, double scale) const {
    const ViewDefinition* def = definition();
    if (!def)
        return;
    painter.save();
    painter.translate(topLeft);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF band(QPointF(0, 0), bandSize());
    painter.fillRect(band, layoutColor(def->background));
    const bool hasRow = m_store && row >= 1 && row <= m_store->rowCount();

    for (const LayoutObject& o : def->objects) {
        if (o.y >= def->detailHeight)
            continue;
        painter.save();
        if (o.kind == LayoutObject::Kind::Line) {
            painter.setClipRect(band, Qt::IntersectClip);
            QPen pen(layoutColor(o.color), units::toPixelsYF(o.penWidth), Qt::SolidLine,
                     Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(QPointF(units::toPixelsXF(o.x), units::toPixelsYF(o.y)),
                             QPointF(units::toPixelsXF(o.x2), units::toPixelsYF(o.y2)));
            painter.restore();
            continue;
        }
        const QRectF box = boxOf(o);
        const QRectF visible = box & band;
        if (visible.isEmpty()) {
            painter.restore();
            continue;
        }
        if (!isTransparent(o.background))
            painter.fillRect(visible, layoutColor(o.background));
        QString text;
        if (o.kind == LayoutObject::Kind::Text)
            text = o.text;
        else if (hasRow)
            text = m_store->itemString(row, o.column);
        if (!text.isEmpty()) {
            const QFont font = pixelFont(o.font);
            // Noto's line is taller than a box laid out for the old faces: a single line may
            // reach past the box's top and bottom rather than lose its descenders; sideways
            // the box still cuts.
            const qreal excess =
                o.wrap ? 0.0 : std::max(0.0, QFontMetricsF(font).height() - box.height()) / 2;
            painter.setClipRect(box.adjusted(0, -excess, 0, excess) & band, Qt::IntersectClip);
            painter.setFont(font);
            painter.setPen(layoutColor(o.color));
            if (o.wrap)
                drawWrapped(painter, box, text, font, o.align);
            else if (needsOverstrike(painter, font))
                drawOverstruck(painter, box, text, font, o.align);
            else
                painter.drawText(
                    box, int(horizontal(o.align) | Qt::AlignVCenter) | Qt::TextSingleLine, text);
        }
        painter.restore();
    }
    painter.restore();
}

QImage FreeFormView::renderRow(int row) const {
    const QSizeF band = bandSize();
    if (band.isEmpty())
        return {};
    QImage image(int(std::ceil(band.width())), int(std::ceil(band.height())),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(layoutColor(definition()->background));
    QPainter painter(&image);
    paintRow(painter, row, QPointF(0, 0));
    return image;
}

void FreeFormView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ViewDefinition* def = definition();
    painter.fillRect(rect(), def ? layoutColor(def->background) : palette().color(QPalette::Base));
    if (!def || !m_store || m_store->rowCount() == 0)
        return;
    const double bandHeight = bandSize().height();
    if (bandHeight <= 0)
        return;
    // The current row's band at the top, the rows after it below as far as the view reaches.
    int row = std::max(m_store->currentRow(), 1);
    for (double y = 0; y < height() && row <= m_store->rowCount(); y += bandHeight, ++row)
        paintRow(painter, row, QPointF(0, y));
}

void FreeFormView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        emit rightClicked(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    event->ignore();
}

void FreeFormView::contextMenuEvent(QContextMenuEvent* event) {
    // The right press has opened the menu already; only the keyboard's menu key is left.
    if (event->reason() != QContextMenuEvent::Mouse)
        emit rightClicked(mapToGlobal(rect().center()));
    event->accept();
}

namespace {

struct PageGeometry {
    double scale = 1;
    QPointF origin; // top left of the first band, painter coordinates
    double bandHeight = 0;
    int bandsPerPage = 1;
};

PageGeometry pageGeometry(QPrinter* printer, QSizeF band, int marginX, int marginY) {
    PageGeometry g;
    // Screen pixels are laid out at the unit scale's DPI; the printer has its own.
    g.scale = printer->resolution() / units::dpi();
    const QRectF paper = printer->paperRect(QPrinter::DevicePixel);
    const QRectF page = printer->pageRect(QPrinter::DevicePixel);
    const QPointF painterOrigin = printer->fullPage() ? paper.topLeft() : page.topLeft();
    // Margins count from the paper's edge, but never reach outside what the printer can print.
    const double mx = units::toPixelsXF(marginX) * g.scale;
    const double my = units::toPixelsYF(marginY) * g.scale;
    const double top = std::max(paper.top() + my, page.top());
    const double bottom = std::min(paper.bottom() - my, page.bottom());
    const double left = std::max(paper.left() + mx, page.left());
    g.origin = QPointF(left, top) - painterOrigin;
    g.bandHeight = band.height() * g.scale;
    if (g.bandHeight > 0)
        g.bandsPerPage = std::max(1, int(std::floor((bottom - top) / g.bandHeight)));
    return g;
}

} // namespace

int FreeFormView::bandsPerPage(QPrinter* printer) const {
    return pageGeometry(printer, bandSize(), m_marginX, m_marginY).bandsPerPage;
}

bool FreeFormView::print(QPrinter* printer, const PrintProgress& progress) const {
    if (!printer || !definition() || !m_store || m_store->rowCount() == 0)
        return false;
    const PageGeometry g = pageGeometry(printer, bandSize(), m_marginX, m_marginY);
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    for (int row = 1; row <= m_store->rowCount(); ++row) {
        const int slot = (row - 1) % g.bandsPerPage;
        if (row > 1 && slot == 0 && !printer->newPage()) {
            painter.end();
            return false;
        }
        paintRow(painter, row, g.origin + QPointF(0, slot * g.bandHeight), g.scale);
        if (progress && !progress(row, m_store->rowCount())) {
            // The job is withdrawn where the printer allows it; a file keeps what is done.
            printer->abort();
            painter.end();
            return false;
        }
    }
    return painter.end();
}

} // namespace engine
