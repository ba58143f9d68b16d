#include "data/bundles/ZDataBundle1D.h"

#include "data/bundles/ZDataInput.h"

ZDataBundle1D::ZDataBundle1D(ZData::IDataBundleOwner *owner)
    : ZDataBundle(owner) {
    AddDataInput(ZDataToken());
}

ZData::DataError::Enum ZDataBundle1D::GetCurrentDataValue(ZDataValue &value) const {
    value = ZDataValue();
    const ZDataInput *input = GetInput(0);
    if (!input)
        return ZData::DataError::InputIndexInvalid;
    return input->GetCurrentDataValue(value);
}
