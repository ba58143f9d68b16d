#pragma once

#include <QList>
#include <QVector>

class QGraphicsItem;
class ZGraphVisualLayerer;

// One item of the graph's visual layering: the layer it belongs to and the graphics item whose
// stacking order the layerer sets. A plain value.
struct ZGraphVisualLayeredItem {
    // 6 selection tool, 7 coordinates tool, 8 annotations, 9 the coordinates tool's icon.
    using VisualLayeredItemType = int;
    int mLayerType = 0;
    QGraphicsItem *mElement = nullptr;
};

// The layering face of renderers and tools: what they report to the layerer. Registered with at
// most one layerer, which forgets the element when it goes.
class ZGraphVisualLayeringManagedElement {
public:
    ZGraphVisualLayeringManagedElement();
    virtual ~ZGraphVisualLayeringManagedElement();
    ZGraphVisualLayeringManagedElement(const ZGraphVisualLayeringManagedElement &) = delete;
    ZGraphVisualLayeringManagedElement &operator=(const ZGraphVisualLayeringManagedElement &) = delete;

    // Told after the layerer changed the element's place; nothing by default.
    virtual void OnVisualLayerChanged() {}
    virtual ZGraphVisualLayeredItem GetGraphVisualLayeredItem() { return {}; }
    virtual void GetAssociatedGraphVisualLayeredItems(QVector<ZGraphVisualLayeredItem> &items) { (void)items; }
    // Elements raised together with this one.
    virtual void GetLayeredCompanions(QList<ZGraphVisualLayeringManagedElement *> &companions) { (void)companions; }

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

// Keeps the stacking order of a graph's renderers and tools layer by layer: an element raised to
// the top of its layer is drawn over every other element of that layer and under every element
// of a higher layer. GUI thread only.
class ZGraphVisualLayerer {
public:
    ZGraphVisualLayerer() = default;
    ~ZGraphVisualLayerer();
    ZGraphVisualLayerer(const ZGraphVisualLayerer &) = delete;
    ZGraphVisualLayerer &operator=(const ZGraphVisualLayerer &) = delete;

    // Z values of layer L lie in [L x kLayerSpan, (L + 1) x kLayerSpan).
    static constexpr double kLayerSpan = 100000.0;

    void AddGraphVisualLayeredElement(ZGraphVisualLayeringManagedElement *element);
    void RemoveGraphVisualLayeredElement(ZGraphVisualLayeringManagedElement *element);
    // The element, then its companions, become the topmost of their layers, in that order.
    void RaiseToTopOfVisualLayer(ZGraphVisualLayeringManagedElement *element);
    bool Contains(const ZGraphVisualLayeringManagedElement *element) const {
        return mElements.contains(const_cast<ZGraphVisualLayeringManagedElement *>(element));
    }
    int GetElementCount() const { return mElements.size(); }

private:
    void Restack(int layerType);

    // In stacking order, lowest first (all layers mixed; each layer keeps its own relative order).
    QList<ZGraphVisualLayeringManagedElement *> mElements;
};
