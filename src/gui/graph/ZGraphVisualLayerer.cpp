#include "gui/graph/ZGraphVisualLayerer.h"

#include <QGraphicsItem>

#include <utility>

int ZGraphVisualLayeringManagedElement::mLayeredElementCount = 0;

ZGraphVisualLayeringManagedElement::ZGraphVisualLayeringManagedElement()
    : mId(++mLayeredElementCount) {}

ZGraphVisualLayeringManagedElement::~ZGraphVisualLayeringManagedElement() {
    if (mLayerer)
        mLayerer->RemoveGraphVisualLayeredElement(this);
}

void ZGraphVisualLayeringManagedElement::SetLayerer(ZGraphVisualLayerer *layerer) {
    if (mLayerer)
        mLayerer->RemoveGraphVisualLayeredElement(this);
    if (layerer)
        layerer->AddGraphVisualLayeredElement(this);
}

namespace {
constexpr double kBaseZ[ZGraphVisualLayerer::kLayerCount] = {4, 7, 10, 13, 16, 17, 19, 22, 25};
} // namespace

ZGraphVisualLayerer::~ZGraphVisualLayerer() {
    for (int type = 1; type <= kLayerCount; ++type)
        NotifyOfDestruction(type);
}

int ZGraphVisualLayerer::LayerIndex(ZGraphVisualLayeredItem::VisualLayeredItemType type) {
    return type >= 1 && type <= kLayerCount ? type - 1 : 0;
}

int ZGraphVisualLayerer::LayerIndexOf(ZGraphVisualLayeringManagedElement *element) {
    return LayerIndex(element->GetGraphVisualLayeredItem().mLayerType);
}

double ZGraphVisualLayerer::BaseZ(ZGraphVisualLayeredItem::VisualLayeredItemType type) {
    return type >= 1 && type <= kLayerCount ? kBaseZ[type - 1] : 1.0;
}

void ZGraphVisualLayerer::AddGraphVisualLayeredElement(ZGraphVisualLayeringManagedElement *element) {
    if (!element)
        return;
    // An element belongs to one layerer: joining this one leaves the other.
    if (element->mLayerer && element->mLayerer != this)
        element->mLayerer->RemoveGraphVisualLayeredElement(element);
    // Only a listed element keeps the layerer: the layerer tells those it lists when it goes.
    if (!element->GetGraphVisualLayeredItem().mElement)
        return;
    element->mLayerer = this;
    AddLayeredElement(element);
    RaiseToTopOfVisualLayer(element);
}

void ZGraphVisualLayerer::RemoveGraphVisualLayeredElement(ZGraphVisualLayeringManagedElement *element) {
    if (!element)
        return;
    RemoveLayeredElement(element);
    if (element->mLayerer == this)
        element->mLayerer = nullptr;
}

void ZGraphVisualLayerer::AddLayeredElement(ZGraphVisualLayeringManagedElement *element) {
    if (!element->GetGraphVisualLayeredItem().mElement)
        return;
    // Listed once: a second add would leave a copy behind after the element is removed.
    if (Contains(element))
        return;
    mLayers[LayerIndexOf(element)].prepend(element);
}

void ZGraphVisualLayerer::RemoveLayeredElement(ZGraphVisualLayeringManagedElement *element) {
    // Looked for in every layer: an element may answer another type by now (a base class's
    // destructor answers none), and it must not stay behind.
    for (QList<ZGraphVisualLayeringManagedElement *> &layer : mLayers)
        if (layer.removeOne(element))
            return;
}

void ZGraphVisualLayerer::RaiseLayeredElementToTop(ZGraphVisualLayeringManagedElement *element) {
    for (int index = 0; index < kLayerCount; ++index) {
        if (!mLayers[index].removeOne(element))
            continue;
        const int type = element->GetGraphVisualLayeredItem().mLayerType;
        mLayers[LayerIndex(type)].prepend(element);
        if (index != LayerIndex(type))
            mTouchedTypes.append(index + 1); // the layer it left closes up
        mTouchedTypes.append(type);
        return;
    }
}

void ZGraphVisualLayerer::RaiseToTopOfVisualLayer(ZGraphVisualLayeringManagedElement *element) {
    if (!element || !element->GetGraphVisualLayeredItem().mElement)
        return;
    mTouchedTypes.clear();
    QVector<ZGraphVisualLayeringManagedElement *> associated;
    element->GetAssociatedGraphVisualLayeringElements(associated);
    for (ZGraphVisualLayeringManagedElement *other : std::as_const(associated))
        if (other)
            RaiseLayeredElementToTop(other);
    RaiseLayeredElementToTop(element);
    const QVector<ZGraphVisualLayeredItem::VisualLayeredItemType> touched = mTouchedTypes;
    for (ZGraphVisualLayeredItem::VisualLayeredItemType type : touched)
        RefreshLayering(type);
    mTouchedTypes.clear();
}

void ZGraphVisualLayerer::RefreshLayering(ZGraphVisualLayeredItem::VisualLayeredItemType type) {
    const QList<ZGraphVisualLayeringManagedElement *> &layer = mLayers[LayerIndex(type)];
    if (layer.isEmpty())
        return;
    const double top = BaseZ(type) + 2;
    const int count = layer.size();
    for (int index = 0; index < count; ++index) {
        ZGraphVisualLayeringManagedElement *element = layer[index];
        // From the top each time rather than stepping down: no rounding piles up along the list.
        const double z = top - double(index) / count;
        QGraphicsItem *item = element->GetGraphVisualLayeredItem().mElement;
        if (item)
            item->setZValue(z);
        QVector<ZGraphVisualLayeredItem> parts;
        element->GetAssociatedGraphVisualLayeredItems(parts);
        for (const ZGraphVisualLayeredItem &part : std::as_const(parts)) {
            if (!part.mElement)
                continue;
            // A part that holds the element's item (a tool whose box is its child) carries the
            // element's place: at its layer's base every such tool would tie, and the box's own z
            // would order it only among its siblings.
            if (item && part.mElement != item && part.mElement->isAncestorOf(item))
                part.mElement->setZValue(z);
            else if (part.mElement != item)
                part.mElement->setZValue(BaseZ(part.mLayerType));
        }
    }
}

void ZGraphVisualLayerer::NotifyOfDestruction(ZGraphVisualLayeredItem::VisualLayeredItemType type) {
    const QList<ZGraphVisualLayeringManagedElement *> elements = mLayers[LayerIndex(type)];
    for (ZGraphVisualLayeringManagedElement *element : elements) {
        if (element->mLayerer)
            element->mLayerer->RemoveLayeredElement(element);
        element->mLayerer = nullptr;
    }
}

bool ZGraphVisualLayerer::Contains(const ZGraphVisualLayeringManagedElement *element) const {
    for (const QList<ZGraphVisualLayeringManagedElement *> &layer : mLayers)
        if (layer.contains(const_cast<ZGraphVisualLayeringManagedElement *>(element)))
            return true;
    return false;
}

int ZGraphVisualLayerer::GetElementCount() const {
    int count = 0;
    for (const QList<ZGraphVisualLayeringManagedElement *> &layer : mLayers)
        count += layer.size();
    return count;
}

QList<ZGraphVisualLayeringManagedElement *>
ZGraphVisualLayerer::GetLayer(ZGraphVisualLayeredItem::VisualLayeredItemType type) const {
    return mLayers[LayerIndex(type)];
}
