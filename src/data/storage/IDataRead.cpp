#include "data/storage/IDataRead.h"

ZData::IDataRead::~IDataRead() = default;
