#pragma once

#include <QList>
#include <QVector>

#include <array>

class QGraphicsItem;
class ZGraphVisualLayerer;

// One item of the graph's visual layering: the layer it belongs to and the graphics item whose
// stacking order the layerer sets. A plain value.
struct ZGraphVisualLayeredItem {
    // 3 data renderers, 6 selection tools, 7 coordinates tools, 8 annotations, 9 the coordinates
    // tool's own tool type; 1 to 9 are layers, anything else counts as layer 1.
    using VisualLayeredItemType = int;
    int mLayerType = 0;
    QGraphicsItem *mElement = nullptr;
};

// The layering face of renderers and tools: what they report to the layerer. Registered with at
// most one layerer, which forgets the element when it goes.
class ZGraphVisualLayeringManagedElement {
public:
    ZGraphVisualLayeringManagedElement();
    // Leaves the layerer, so that no list keeps a pointer to a destroyed element.
    virtual ~ZGraphVisualLayeringManagedElement();
    ZGraphVisualLayeringManagedElement(const ZGraphVisualLayeringManagedElement &) = delete;
    ZGraphVisualLayeringManagedElement &operator=(const ZGraphVisualLayeringManagedElement &) = delete;

    // Elements raised before this one when it is raised (in their own layers), so that this one
    // ends above them where they share a layer.
    virtual void GetAssociatedGraphVisualLayeringElements(QVector<ZGraphVisualLayeringManagedElement *> &elements) {
        (void)elements;
    }
    virtual ZGraphVisualLayeredItem GetGraphVisualLayeredItem() { return {}; }
    // Parts of the element (boxes, anchors, lines, icons), each placed at the base of its layer.
    virtual void GetAssociatedGraphVisualLayeredItems(QVector<ZGraphVisualLayeredItem> &items) { (void)items; }

    // Leaves the former layerer and joins the new one (null: none).
    void SetLayerer(ZGraphVisualLayerer *layerer);
    ZGraphVisualLayerer *GetLayerer() const { return mLayerer; }
    int GetLayeredElementId() const { return mId; }

    static int mLayeredElementCount;

private:
    friend class ZGraphVisualLayerer;
    ZGraphVisualLayerer *mLayerer = nullptr; // looks only; it forgets us when we go
    int mId = 0;
};

// Keeps the stacking order of a graph's renderers and tools in nine layers. Each layer has a band
// of z values above its base (base + 1 exclusive to base + 2 inclusive); inside a band the element
// raised last is on top. GUI thread only.
class ZGraphVisualLayerer {
public:
    ZGraphVisualLayerer() = default;
    virtual ~ZGraphVisualLayerer();
    ZGraphVisualLayerer(const ZGraphVisualLayerer &) = delete;
    ZGraphVisualLayerer &operator=(const ZGraphVisualLayerer &) = delete;

    static constexpr int kLayerCount = 9;
    // The base z of a layer; a type outside 1 to 9 counts as 1.
    static double BaseZ(ZGraphVisualLayeredItem::VisualLayeredItemType type);

    // Lists the element at the top of its layer (an element without an item is not listed).
    void AddGraphVisualLayeredElement(ZGraphVisualLayeringManagedElement *element);
    void RemoveGraphVisualLayeredElement(ZGraphVisualLayeringManagedElement *element);
    // Raises the element's associated elements, then the element, to the tops of their layers.
    void RaiseToTopOfVisualLayer(ZGraphVisualLayeringManagedElement *element);
    // Sets the z values of one layer's elements and of their parts.
    void RefreshLayering(ZGraphVisualLayeredItem::VisualLayeredItemType type);
    // Releases every element of one layer; they forget this layerer.
    void NotifyOfDestruction(ZGraphVisualLayeredItem::VisualLayeredItemType type);

    bool Contains(const ZGraphVisualLayeringManagedElement *element) const;
    int GetElementCount() const;
    // One layer's elements, topmost first.
    QList<ZGraphVisualLayeringManagedElement *> GetLayer(ZGraphVisualLayeredItem::VisualLayeredItemType type) const;

private:
    void AddLayeredElement(ZGraphVisualLayeringManagedElement *element);
    void RemoveLayeredElement(ZGraphVisualLayeringManagedElement *element);
    void RaiseLayeredElementToTop(ZGraphVisualLayeringManagedElement *element);
    static int LayerIndex(ZGraphVisualLayeredItem::VisualLayeredItemType type);
    static int LayerIndexOf(ZGraphVisualLayeringManagedElement *element);

    std::array<QList<ZGraphVisualLayeringManagedElement *>, kLayerCount> mLayers; // topmost first
    QVector<ZGraphVisualLayeredItem::VisualLayeredItemType> mTouchedTypes;
};
