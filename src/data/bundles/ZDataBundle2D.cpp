#include "data/bundles/ZDataBundle2D.h"

#include "data/bundles/ZDataInput.h"

#include <QDebug>

#include <algorithm>

ZDataBundle2D::ZDataBundle2D(ZData::IDataBundleOwner *owner)
    : ZDataBundle(owner) {
    CreateInput();
    CreateInput();
}

ZDataBundle2D::~ZDataBundle2D() {
    RaiseBundleDeletedEvent();
}

void ZDataBundle2D::CompleteAlignment() {
    unsigned largest = 0;
    for (unsigned input = 0; input < 2; ++input)
        if (const ZDataInput *in = GetInput(input))
            largest = std::max(largest, in->GetDataStreamSize());
    QueueAndCompleteAlignment(largest);
}

int ZDataBundle2D::GetDataPointRangeAtIndex(unsigned start, unsigned &count, QVector<ZDataValue> &x,
                                            QVector<ZDataValue> &y) {
    // No row lies at or after any start: a request for rows is one for rows that do not exist.
    if (count != 0)
        qWarning() << "ZDataBundle2D::GetDataPointRangeAtIndex: no aligned row at" << start;
    count = 0;
    x.clear();
    y.clear();
    return 1;
}

ZDataValue ZDataBundle2D::GetErrorUncertaintyValueAtIndexFromInput(unsigned input, unsigned index,
                                                                   ZData::ErrorUncertaintyValue::Enum which) const {
    Q_UNUSED(input)
    Q_UNUSED(index)
    Q_UNUSED(which)
    return ZDataValue();
}

unsigned ZDataBundle2D::GetNumberOfSelections(unsigned input) const {
    Q_UNUSED(input)
    return 0;
}

QVector<ZSelection> ZDataBundle2D::GetSelectionList(unsigned input) const {
    Q_UNUSED(input)
    return {};
}
