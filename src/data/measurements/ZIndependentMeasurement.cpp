#include "data/measurements/ZIndependentMeasurement.h"

ZIndependentMeasurement::ZIndependentMeasurement(const ExperimentUID &id, ZIndependentMeasurement *parent,
                                                 ZDataBundle *bundle)
    : ZDataMeasurementInterface(id)
    , mParent(parent)
    , mBundle(bundle) {}

void ZIndependentMeasurement::AddAssociation(const ZDataToken &token) {
    if (!HasAssociation(token))
        mAssociations.append(token);
}

void ZIndependentMeasurement::RemoveAssociation(const ZDataToken &token) {
    for (int i = 0; i < mAssociations.size(); ++i)
        if (mAssociations[i].GetDataSourceID() == token.GetDataSourceID()) {
            mAssociations.removeAt(i);
            return;
        }
}

bool ZIndependentMeasurement::HasAssociation(const ZDataToken &token) const {
    for (const ZDataToken &association : mAssociations)
        if (association.GetDataSourceID() == token.GetDataSourceID())
            return true;
    return false;
}
