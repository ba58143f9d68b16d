#pragma once

#include "gui/graph/ZLinearAxis.h"

#include <QVector>

// The arithmetic by which render sets and their plot area line up zero and gridlines on several
// dependent axes: how a range is classified, the ranges that give a wanted classification, the
// common classification of several render sets and the search for a common number of divisions.
namespace ZRenderSetScaling {

using Distribution = ZLinearAxis::ScaleValueDistribution;

// 0 all positive (lo / hi, 0), 1 all negative (0, hi / lo), 2 spanning zero with the larger part
// negative (|hi / lo|, 1), 3 spanning zero with the larger part positive or equal (1, |lo / hi|).
Distribution Classify(double low, double high, double &first, double &second);

// The dependent range that gives the wanted classification to data (low, high) of classification
// own; false (range untouched) when a ratio is not finite, as for an empty range.
bool DependentRangeForRatios(int wanted, int own, double first, double second, double low, double high,
                             double &newLow, double &newHigh);
bool IndependentRangeForRatios(int wanted, int own, double first, double second, double low, double high,
                               double &newLow, double &newHigh);

// One render set's dependent classification and ratios.
struct Ratios {
    int distribution = 0;
    double first = 0.0, second = 0.0;
};
// The classification all render sets share, with the positive and negative ratios to apply.
Distribution CommonDistribution(const QVector<Ratios> &renderSets, double &positive, double &negative);

// The counts the gridline search tries: up to the limit that the smallest (sign +1) or largest
// (sign -1) first-major index k allows, 5 without any axis read, none when k is on the wrong side
// of zero; never more than sMaximumDivisionCounts.
constexpr int sMaximumDivisionCounts = 30;
QVector<int> DivisionCountsToTry(int sign, bool anyAxisRead, int k);
// The largest count for which every axis, given the required divisions, answers that its data is
// viewable (status 0); 1 when none does. The last settings tried stay on the axes.
int SearchDivisionCount(const QVector<ZLinearAxis *> &axes, double majorCount, double minorCount,
                        const QVector<int> &counts, Distribution distribution);

} // namespace ZRenderSetScaling
