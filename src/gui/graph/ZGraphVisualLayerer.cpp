#include "gui/graph/ZGraphVisualLayerer.h"

#include <QGraphicsItem>

int ZGraphVisualLayeringManagedElement::mLayeredElementCount = 0;

ZGraphVisualLayeringManagedElement::ZGraphVisualLayeringManagedElement()
    : mId(++mLayeredElementCount) {}

ZGraphVisualLayeringManagedElement::~ZGraphVisualLayeringManagedElement() {
    if (mLayerer)
        mLayerer->RemoveGraphVisualLayeredElement(this);
}

void ZGraphVisualLayeringManagedElement::SetLayerer(ZGraphVisualLayerer *layerer) {
    if (mLayerer == layerer)
        return;
    if (mLayerer)
        mLayerer->RemoveGraphVisualLayeredElement(this);
    if (layerer)
        layerer->AddGraphVisualLayeredElement(this);
}

ZGraphVisualLayerer::~ZGraphVisualLayerer() {
    for (ZGraphVisualLayeringManagedElement *element : qAsConst(mElements))
        element->mLayerer = nullptr;
}

void ZGraphVisualLayerer::AddGraphVisualLayeredElement(ZGraphVisualLayeringManagedElement *element) {
    if (!element || mElements.contains(element))
        return;
    if (element->mLayerer && element->mLayerer != this)
        element->mLayerer->RemoveGraphVisualLayeredElement(element);
    element->mLayerer = this;
    mElements.append(element);
    Restack(element->GetGraphVisualLayeredItem().mLayerType);
}

void ZGraphVisualLayerer::RemoveGraphVisualLayeredElement(ZGraphVisualLayeringManagedElement *element) {
    if (!element || !mElements.removeOne(element))
        return;
    element->mLayerer = nullptr;
}

void ZGraphVisualLayerer::RaiseToTopOfVisualLayer(ZGraphVisualLayeringManagedElement *element) {
    if (!element || !mElements.contains(element))
        return;
    QList<ZGraphVisualLayeringManagedElement *> raised{element};
    element->GetLayeredCompanions(raised);
    QVector<int> layers;
    for (ZGraphVisualLayeringManagedElement *item : qAsConst(raised)) {
        if (!mElements.removeOne(item))
            continue; // a companion that is not ours keeps its place
        mElements.append(item);
        const int layer = item->GetGraphVisualLayeredItem().mLayerType;
        if (!layers.contains(layer))
            layers.append(layer);
    }
    for (int layer : qAsConst(layers))
        Restack(layer);
}

void ZGraphVisualLayerer::Restack(int layerType) {
    double z = layerType * kLayerSpan;
    for (ZGraphVisualLayeringManagedElement *element : qAsConst(mElements)) {
        const ZGraphVisualLayeredItem item = element->GetGraphVisualLayeredItem();
        if (item.mLayerType != layerType)
            continue;
        z += 1;
        if (item.mElement)
            item.mElement->setZValue(z);
        QVector<ZGraphVisualLayeredItem> associated;
        element->GetAssociatedGraphVisualLayeredItems(associated);
        for (const ZGraphVisualLayeredItem &other : qAsConst(associated))
            if (other.mElement)
                other.mElement->setZValue(z);
        element->OnVisualLayerChanged();
    }
}
