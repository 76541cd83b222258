#pragma once

#include "engine/DataStore.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class QPainter;
class QPrinter;

namespace engine {

// Draws the rows of a free-form definition, one detail band per row, one below the other,
// the current row's band at the top. It has no border and no scroll bars: the window that
// holds it decides how many bands show. Mouse presses other than the right one go on to the
// parent, so that the window behind can be dragged by its card.
class FreeFormView : public QWidget {
    Q_OBJECT
public:
    explicit FreeFormView(QWidget* parent = nullptr);

    void setStore(DataStore* store);
    DataStore* store() const { return m_store; }

    // Print margins in layout units, left and right, top and bottom.
    void setPrintMargins(int unitsX, int unitsY);

    // One band at topLeft (painter coordinates, before the scale); scale maps screen pixels to
    // the painter's device. Shared by the screen and the printer.
    void paintRow(QPainter& painter, int row, QPointF topLeft, double scale = 1.0) const;
    // One band as an image at the screen's scale, on the definition's background.
    QImage renderRow(int row) const;

    // Band size in screen pixels: the width reaches the right edge of the rightmost drawn
    // object plus the left edge of the leftmost, so the card sits centred.
    QSizeF bandSize() const;
    QSize sizeHint() const override;

    // Told the rows printed so far and the rows in all after each row; false stops the print.
    using PrintProgress = std::function<bool(int done, int total)>;
    // Prints every row, bands one below the other, never splitting a band across pages.
    // Returns false when the printer cannot be painted on or the print was stopped.
    bool print(QPrinter* printer, const PrintProgress& progress = {}) const;
    // Bands a page of the printer holds, at least 1.
    int bandsPerPage(QPrinter* printer) const;

signals:
    void rightClicked(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    const ViewDefinition* definition() const;
    void storeChanged();

    QPointer<DataStore> m_store;
    int m_marginX = 110;
    int m_marginY = 96;
};

} // namespace engine
