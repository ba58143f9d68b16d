#pragma once

#include "gui/foundation/ZTextEditGraphicsItem.h"

class QGraphicsWidget;

// The text box of a graph's text annotation: the scene's rich-text box, whose text goes into the
// experiment file as HTML so its fonts, colours and paragraphs come back. Owned by its parent
// item (the annotation's box); GUI thread.
class SpectrometerTextEdit : public ZTextEditGraphicsItem {
    Q_OBJECT
public:
    explicit SpectrometerTextEdit(QGraphicsWidget *parent);

    // Appends "SpectrometerTextEdit" with the whole document as its "HTML" attribute.
    void Save(QDomNode &node) override;
    // Reads the first "SpectrometerTextEdit" child; without one (or without "HTML") the box empties.
    void Open(QDomNode &node) override;
};
