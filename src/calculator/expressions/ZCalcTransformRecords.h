#pragma once

class ZCalcResultData;
class ZDataValue;

// SetOutput's result records for runs of rows, sixteen rows at a time in vector registers where the
// processor has the wide ones: where a range form's arithmetic is cheap, writing the records one
// field after the other is most of its work. Each answers the rows from 0 on it wrote, a multiple
// of sixteen (0 without those instructions); the caller writes the rest with SetOutput.
namespace ZCalcTransformUtil {

// Row i's record: x xs[i]; y the number ys[i] with the attributes of attributesOf[i] and the
// number kind, as a smoothed value keeps its row's.
unsigned int SetOutputsKeepingAttributes(ZCalcResultData *results, unsigned int count, const ZDataValue *xs,
                                         const ZDataValue *attributesOf, const double *ys);

} // namespace ZCalcTransformUtil
