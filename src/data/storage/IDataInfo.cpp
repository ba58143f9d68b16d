/*
 * Anchors the interface's virtual destructor, its one non-pure virtual, in this translation unit.
 */
#include "data/storage/IDataInfo.h"

ZData::IDataInfo::~IDataInfo() = default;
