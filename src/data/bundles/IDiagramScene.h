#pragma once

#include <QString>
#include <QtGlobal>

// One item of a diagnostic diagram; what it is belongs to the scene that made it.
class IDiagramItem {
public:
    virtual ~IDiagramItem() = default;
};

// A scene a diagnostic diagram is drawn on: items at levels (0 the top), each of a kind and with
// a text, under a parent item, and a colour per item. The scene owns its items.
class IDiagramScene {
public:
    enum ItemKind { Root = 0, Bundle = 1, Input = 2, Adapter = 3 };

    virtual ~IDiagramScene() = default;
    // A new item under parent (null: at the top).
    virtual IDiagramItem *AddItem(int level, ItemKind kind, const QString &text, IDiagramItem *parent) = 0;
    virtual void SetItemColour(IDiagramItem *item, unsigned colour) = 0;
    // A mark on an item (the calculator's trees mark a node standing in for a missing part with
    // 13); a scene that shows no marks leaves it.
    virtual void MarkItem(IDiagramItem *item, int code) {
        Q_UNUSED(item);
        Q_UNUSED(code);
    }
};
