// Transforms that ride along a range read: the block kernels against numpy over values of every
// awkward kind, and the storages and chain links handing every value through once, in order, with
// the positions the marking of a selection depends on.
#include "SelectionTestSupport.h"
#include "VectorAdapter.h"
#include "base/PythonRunner.h"
#include "base/support/VectorWidths.h"
#include "data/storage/DataSetTestSupport.h"

#include "data/analysis/BlockMath.h"
#include "data/analysis/ZSelectionAdapter.h"
#include "data/analysis/ZSelectionManager.h"
#include "data/bundles/ZDataSetAdapter.h"
#include "data/bundles/ZFrameAdapter.h"
#include "data/storage/ZDataCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr quint32 Selected = ZData::DataValueAttribute::Selected;

ZDataValue Record(quint32 flags, quint64 bits) {
    ZDataValue value;
    double number;
    std::memcpy(&number, &bits, sizeof number);
    value = ZDataValue(number);
    value.SetFlags(flags);
    return value;
}

// Flag words and numbers that every branch of the kernels meets: each kind, attribute bits with
// and without the top four, -0, infinities, quiet, signalling and signed NaNs, a subnormal.
std::vector<ZDataValue> AwkwardValues(int n) {
    const quint32 flags[] = {0u, 1u, 2u, 3u, 7u, 1u | Selected, 1u | ZData::DataValueAttribute::Excluded,
                             1u | ZData::DataValueAttribute::Preview, 0x10000001u, 0xF0000002u, 0x0FFFFF01u,
                             2u | Selected | ZData::DataValueAttribute::Interpolated, 3u | Selected};
    const quint64 numbers[] = {0x0000000000000000ull, 0x8000000000000000ull, 0x3FF8000000000000ull,
                               0xC00A000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
                               0x7FF8000000000000ull, 0x7FF0000000000001ull, 0xFFF8000000000123ull,
                               0x0000000000000001ull, 0x7FEFFFFFFFFFFFFFull, 0x4004000000000000ull};
    std::vector<ZDataValue> values;
    for (int i = 0; i < n; ++i)
        values.push_back(Record(flags[i % std::size(flags)], numbers[(i * 7) % std::size(numbers)]));
    return values;
}

// Numbers as measured: kinds 1 and 2 with attribute bits below the top four and finite numbers
// (-0 and a subnormal among them), every value shifted and selectable.
std::vector<ZDataValue> OrdinaryValues(int n) {
    const quint32 flags[] = {1u, 2u, 1u | Selected, 1u | ZData::DataValueAttribute::Preview,
                             2u | Selected | ZData::DataValueAttribute::Interpolated, 0x0FF00C01u};
    const quint64 numbers[] = {0x0000000000000000ull, 0x8000000000000000ull, 0x3FF8000000000000ull,
                               0xC00A000000000000ull, 0x0000000000000001ull, 0x7FEFFFFFFFFFFFFFull};
    std::vector<ZDataValue> values;
    for (int i = 0; i < n; ++i)
        values.push_back(Record(flags[i % std::size(flags)], numbers[(i * 5) % std::size(numbers)]));
    return values;
}

// Ordinary values around awkward ones: 40, then `awkward` awkward values, then 60 ordinary ones.
std::vector<ZDataValue> MixedValues(int awkward) {
    std::vector<ZDataValue> in = OrdinaryValues(40);
    for (const std::vector<ZDataValue> &part : {AwkwardValues(awkward), OrdinaryValues(60)})
        in.insert(in.end(), part.begin(), part.end());
    return in;
}

QByteArray Bytes(const ZDataValue *values, std::size_t n) {
    return QByteArray(reinterpret_cast<const char *>(values), int(n * sizeof(ZDataValue)));
}

// Every block read from rows [0, size) in blocks of each length equals the single reads of its rows.
template <class Reader>
void ExpectBlocksEqualSingleReads(Reader &reader, unsigned size, std::initializer_list<unsigned> blocks) {
    for (unsigned block : blocks) {
        for (unsigned first = 0; first < size; first += block) {
            unsigned count = block;
            QVector<ZDataValue> values;
            ASSERT_EQ(reader.GetDataRangeAtIndex(first, count, values), ZData::DataError::NoError);
            for (unsigned i = 0; i < count; ++i) {
                ZDataValue single;
                ASSERT_EQ(reader.GetDataAtIndex(first + i, single), ZData::DataError::NoError);
                ASSERT_EQ(Bytes(&values[int(i)], 1).toHex(), Bytes(&single, 1).toHex())
                    << "block " << block << " row " << first + i;
            }
        }
    }
}

// numpy's reading of the three kernels over the records: less 2.5, selected bit set, bit cleared.
// A value is shifted as a single read of a frame does, marked as a single read of a selection does.
const char *const kKernels = R"PY(
import sys, numpy as np
rec = np.frombuffer(bytes.fromhex(sys.argv[1]), dtype=np.dtype([('f', '<u4'), ('x', '<f8')]))
f, x = rec['f'], rec['x']
k = f & np.uint32(0xFF)
valid = (k != 0) & (k != 3) & ~np.isnan(x)
usable = valid & (f <= np.uint32(0x0FFFFFFF))
shifted = np.where(usable, x - 2.5, x)
selectable = valid & ((f & np.uint32(0xF0020000)) == 0)
def out(flags, numbers):
    r = rec.copy(); r['f'] = flags; r['x'] = numbers
    return r.tobytes().hex()
print(out(f, shifted))
print(out(np.where(selectable, f | np.uint32(0x10000), f & ~np.uint32(0x10000)), x))
print(out(f & ~np.uint32(0x10000), x))
)PY";

TEST(RangeTransform, KernelsMatchNumpyAtEveryLengthAndStart) {
    ForEachVectorWidth([&] {
        // Blocks of ordinary values only, of awkward ones, and of ordinary ones with one awkward value.
        std::vector<ZDataValue> in = MixedValues(70);
        in[150] = Record(1u, 0x7FF0000000000001ull); // a signalling NaN among numbers
        in[160] = Record(1u | ZData::DataValueAttribute::Excluded | Selected, 0x3FF0000000000000ull);
        QByteArray printed;
        ASSERT_TRUE(RunPython(kKernels, &printed, {QString::fromLatin1(Bytes(in.data(), in.size()).toHex())}))
            << printed.constData();
        const QList<QByteArray> lines = printed.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 3);
        using Kernel = void (*)(const ZDataValue *, ZDataValue *, std::size_t);
        const struct {
            const char *name;
            Kernel kernel;
            QByteArray expected;
        } kernels[] = {
            {"less shift",
             [](const ZDataValue *a, ZDataValue *b, std::size_t n) {
                 ZData::BlockMath::CopyLessShift(a, b, n, 2.5);
             },
             QByteArray::fromHex(lines[0])},
            {"bit set",
             [](const ZDataValue *a, ZDataValue *b, std::size_t n) {
                 ZData::BlockMath::CopyMarkingSelectable(a, b, n, Selected, true);
             },
             QByteArray::fromHex(lines[1])},
            {"bit cleared",
             [](const ZDataValue *a, ZDataValue *b, std::size_t n) {
                 ZData::BlockMath::CopyMarkingSelectable(a, b, n, Selected, false);
             },
             QByteArray::fromHex(lines[2])},
        };
        const ZDataValue sentinel = Record(0xABCDEF01u, 0x1234567812345678ull);
        for (const auto &k : kernels) {
            // Every start and length around the sixteen-value blocks, and to the end, copied and in
            // place; nothing past the end is touched.
            for (std::size_t start : {0u, 1u, 5u, 37u}) {
                for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(15), std::size_t(16),
                                      std::size_t(17), std::size_t(32), std::size_t(47), std::size_t(48),
                                      std::size_t(49), std::size_t(64), in.size() - start}) {
                    SCOPED_TRACE(testing::Message() << k.name << " start " << start << " n " << n);
                    const QByteArray want =
                        k.expected.mid(int(start * sizeof(ZDataValue)), int(n * sizeof(ZDataValue)));
                    std::vector<ZDataValue> out(n + 1, sentinel);
                    k.kernel(in.data() + start, out.data(), n);
                    EXPECT_EQ(Bytes(out.data(), n).toHex(), want.toHex());
                    EXPECT_EQ(Bytes(&out[n], 1), Bytes(&sentinel, 1));
                    std::vector<ZDataValue> same(in.begin() + long(start), in.begin() + long(start + n));
                    same.push_back(sentinel);
                    k.kernel(same.data(), same.data(), n);
                    EXPECT_EQ(Bytes(same.data(), n).toHex(), want.toHex());
                    EXPECT_EQ(Bytes(&same[n], 1), Bytes(&sentinel, 1));
                }
            }
        }
    });
}

// numpy's split of the records into their flag words and numbers, as bytes, and which records are
// finite numbers of kind 1 or 2 (1) or not (0).
const char *const kSplit = R"PY(
import sys, numpy as np
rec = np.frombuffer(bytes.fromhex(sys.argv[1]), dtype=np.dtype([('f', '<u4'), ('x', '<f8')]))
print(np.ascontiguousarray(rec['f']).tobytes().hex())
print(np.ascontiguousarray(rec['x']).tobytes().hex())
k = rec['f'] & np.uint32(0xFF)
print(''.join('1' if o else '0' for o in (((k == 1) | (k == 2)) & np.isfinite(rec['x']))))
)PY";

TEST(RangeTransform, SplitMatchesNumpyFieldsAtEveryLengthAndStart) {
    ForEachVectorWidth([&] {
        // Ordinary values, then awkward ones, then ordinary ones with an infinity at 150 and an empty
        // value at 160 alone among them.
        std::vector<ZDataValue> in = MixedValues(70);
        in[150] = Record(1u, 0x7FF0000000000000ull);
        in[160] = Record(0u, 0ull);
        QByteArray printed;
        ASSERT_TRUE(RunPython(kSplit, &printed, {QString::fromLatin1(Bytes(in.data(), in.size()).toHex())}))
            << printed.constData();
        const QList<QByteArray> lines = printed.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 3);
        const QByteArray flags = QByteArray::fromHex(lines[0]), numbers = QByteArray::fromHex(lines[1]);
        const QByteArray ordinary = lines[2];
        // Every start and length around the sixteen-value blocks; nothing past the end is written.
        for (std::size_t start : {0u, 1u, 5u, 37u, 110u, 151u}) {
            for (std::size_t n :
                 {std::size_t(0), std::size_t(1), std::size_t(8), std::size_t(15), std::size_t(16),
                  std::size_t(17), std::size_t(40), std::size_t(47), std::size_t(49), in.size() - start}) {
                if (n > in.size() - start)
                    continue;
                SCOPED_TRACE(testing::Message() << "start " << start << " n " << n);
                std::vector<double> outNumbers(n + 1, 1234.5);
                std::vector<quint32> outFlags(n + 1, 0xABCDEF01u);
                EXPECT_EQ(
                    ZData::BlockMath::SplitValues(in.data() + start, n, outNumbers.data(), outFlags.data()),
                    !ordinary.mid(int(start), int(n)).contains('0'));
                EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(outFlags.data()), int(n * 4)).toHex(),
                          flags.mid(int(start * 4), int(n * 4)).toHex());
                EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(outNumbers.data()), int(n * 8)).toHex(),
                          numbers.mid(int(start * 8), int(n * 8)).toHex());
                EXPECT_EQ(outNumbers[n], 1234.5);
                EXPECT_EQ(outFlags[n], 0xABCDEF01u);
            }
        }
    });
}

// numpy's closest-value search over each slice the test asks for (start, length, target, side):
// among values that count (neither empty nor imaginary, no excluded or top bit) whose difference
// from the target lies on the side beyond 1e-9 (NaN never does), the nearest difference, the first
// index holding it and the farthest number; "none" when no value does. Toward an infinite target
// (below +inf, above -inf) every number is infinitely far from it, and the nearest is the one
// nearest that infinity, kept as the number itself; the infinity equals the target and lies on
// neither side.
const char *const kNearest = R"PY(
import sys, numpy as np
np.seterr(all='ignore')
rec = np.frombuffer(bytes.fromhex(sys.argv[1]), dtype=np.dtype([('f', '<u4'), ('x', '<f8')]))
f, x = rec['f'], rec['x']
k = f & np.uint32(0xFF)
counts = (k != 0) & (k != 3) & ((f & np.uint32(0xF0020000)) == 0)
for ask in sys.argv[2].split(';'):
    start, n, t, above = ask.split(',')
    start, n, t, above = int(start), int(n), float(t), above == '1'
    if np.isinf(t) and (t > 0) != above:
        d = x[start:start + n]
        side = counts[start:start + n] & ((d > t) if above else (d < t))
    else:
        d = x[start:start + n] - t
        side = counts[start:start + n] & ((d >= 1e-9) if above else (d <= -1e-9))
    if not side.any(): print('none'); continue
    best = d[side].min() if above else d[side].max()
    far = x[start:start + n][side].max() if above else x[start:start + n][side].min()
    print(int(np.nonzero(side & (d == best))[0][0]), repr(float(best)), repr(float(far)))
)PY";

struct Nearest {
    std::size_t index;
    ZData::BlockMath::NearestOnSide search;
};

// The search over n values handed over in pieces cut at the given offsets, as a range scan hands
// them: the index of the first value holding the nearest difference, or n.
Nearest SearchInPieces(const ZDataValue *values, std::size_t n, double target, bool above,
                       std::initializer_list<std::size_t> cuts) {
    Nearest found{n, {}};
    std::size_t from = 0;
    std::vector<std::size_t> ends(cuts);
    ends.push_back(n);
    for (std::size_t end : ends) {
        end = std::max(from, std::min(end, n));
        const std::size_t at =
            ZData::BlockMath::SearchNearestOnSide(values + from, end - from, target, above, found.search);
        if (at < end - from)
            found.index = from + at;
        from = end;
    }
    return found;
}

TEST(RangeTransform, NearestOnSideMatchesNumpyAtEveryLengthAndStart) {
    ForEachVectorWidth([&] {
        // Awkward values (every kind, top and excluded bits, infinities, NaNs, ties) between ordinary
        // ones, and numbers planted near the targets in either block of sixteen.
        std::vector<ZDataValue> in = MixedValues(90);
        in[150] = Record(1u, 0x7FF0000000000001ull);                                       // signalling NaN
        in[151] = Record(1u | ZData::DataValueAttribute::Excluded, 0x3FF4000000000000ull); // 1.25, excluded
        in[152] = Record(2u, 0x3FF4000000000000ull);                                       // 1.25
        in[170] = Record(7u, 0x3FF4000000000000ull);                                       // 1.25, kind 7
        in[171] = Record(1u, 0x3FF0000000000000ull); // 1.0, at the target
        in[175] = Record(1u, 0x3FF0000000100000ull); // within epsilon
        // Nearest to 1 on either side, each alone in its number, but not counting.
        const quint32 notCounting[] = {1u | ZData::DataValueAttribute::Excluded, 0x10000001u, 3u, 0u};
        const double nearOne[] = {1.125, 1.0625, 1.03125, 1.015625};
        for (int k = 0; k < 4; ++k) {
            in[std::size_t(60 + 2 * k)] = ZDataValue(nearOne[k]);
            in[std::size_t(60 + 2 * k)].SetFlags(notCounting[k]);
            in[std::size_t(141 + k)] = ZDataValue(2.0 - nearOne[k]);
            in[std::size_t(141 + k)].SetFlags(notCounting[k]);
        }
        const double targets[] = {1.0, -1.0, 2.5, 1e300, HUGE_VAL, -HUGE_VAL};
        const std::size_t starts[] = {0u, 1u, 5u, 37u, 130u};
        struct Ask {
            std::size_t start, n;
            double target;
            bool above;
        };
        std::vector<Ask> asks;
        QStringList text;
        for (std::size_t start : starts) {
            for (std::size_t n :
                 {std::size_t(0), std::size_t(1), std::size_t(15), std::size_t(16), std::size_t(17),
                  std::size_t(33), std::size_t(48), std::size_t(49), std::size_t(64), in.size() - start}) {
                if (n > in.size() - start)
                    continue; // past the values: nothing there to search
                for (double target : targets) {
                    for (bool above : {false, true}) {
                        asks.push_back({start, n, target, above});
                        text << QStringLiteral("%1,%2,%3,%4")
                                    .arg(start)
                                    .arg(n)
                                    .arg(target, 0, 'g', 17)
                                    .arg(above ? 1 : 0);
                    }
                }
            }
        }
        QByteArray printed;
        ASSERT_TRUE(RunPython(
            kNearest, &printed,
            {QString::fromLatin1(Bytes(in.data(), in.size()).toHex()), text.join(QLatin1Char(';'))}))
            << printed.constData();
        const QList<QByteArray> lines = printed.trimmed().split('\n');
        ASSERT_EQ(lines.size(), int(asks.size()));
        for (std::size_t a = 0; a < asks.size(); ++a) {
            const Ask &ask = asks[a];
            const QList<QByteArray> want = lines[int(a)].split(' ');
            // Whole, and in pieces cut inside and at the edges of blocks of sixteen.
            for (std::initializer_list<std::size_t> cuts :
                 {std::initializer_list<std::size_t>{}, std::initializer_list<std::size_t>{1, 16, 40},
                  std::initializer_list<std::size_t>{7, 23, 24, 90}}) {
                SCOPED_TRACE(testing::Message()
                             << "start " << ask.start << " n " << ask.n << " target " << ask.target
                             << (ask.above ? " above" : " below") << " cuts " << cuts.size());
                const Nearest got = SearchInPieces(in.data() + ask.start, ask.n, ask.target, ask.above, cuts);
                if (want[0] == "none") {
                    EXPECT_FALSE(got.search.found);
                    EXPECT_EQ(got.index, ask.n);
                    continue;
                }
                ASSERT_EQ(want.size(), 3);
                EXPECT_TRUE(got.search.found);
                EXPECT_EQ(got.index, want[0].toULongLong());
                EXPECT_EQ(got.search.nearest, want[1].toDouble());
                EXPECT_EQ(got.search.farthest, want[2].toDouble());
            }
        }
    });
}

// Copies, each value with its position in the range in place of its number, and logs the calls.
class PositionStamp : public ZData::IRangeTransform {
public:
    void Apply(std::size_t position, const ZDataValue *in, ZDataValue *out, std::size_t n) const override {
        calls.push_back({position, n});
        for (std::size_t i = 0; i < n; ++i) {
            ZDataValue v(double(position + i) + in[i].GetNumber() * 1e6);
            v.SetFlags(in[i].GetFlags());
            out[i] = v;
        }
    }
    // The calls covered 0..count once, in order.
    bool CoveredOnce(std::size_t count) const {
        std::size_t next = 0;
        for (const auto &[position, n] : calls) {
            if (position != next)
                return false;
            next += n;
        }
        return next == count;
    }
    mutable std::vector<std::pair<std::size_t, std::size_t>> calls;
};

class RangeTransformStorage : public DataSetTest {};

// Through a data set adapter over one and two segments, with and without a stored offset: each
// value once, its position counted from the range's start, the rest as the plain read gives it.
TEST_F(RangeTransformStorage, EveryValueOnceAtItsPosition) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(700);
    AddSegment(*set, 700, 300);
    ZDataSetAdapter adapter(set.get());
    const struct {
        unsigned first, count;
    } ranges[] = {{0, 1000}, {0, 256}, {3, 600}, {690, 20}, {650, 400}, {999, 5}};
    for (double offset : {0.0, 0.25}) {
        auto *cache = dynamic_cast<ZDataCache *>(set->FindSegment(0)->GetDependentStorage());
        ASSERT_NE(cache, nullptr);
        cache->OffsetValues(offset);
        for (const auto &r : ranges) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " from " << r.first << " count " << r.count);
            unsigned plainCount = r.count, count = r.count;
            QVector<ZDataValue> plain, got;
            ASSERT_EQ(adapter.GetDataRangeAtIndex(r.first, plainCount, plain), ZData::DataError::NoError);
            const PositionStamp stamp;
            ASSERT_EQ(adapter.GetTransformedDataRangeAtIndex(r.first, count, got, stamp), ZData::DataError::NoError);
            ASSERT_EQ(count, plainCount);
            ASSERT_EQ(got.size(), plain.size());
            EXPECT_TRUE(stamp.CoveredOnce(count));
            for (int i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].GetNumber(), double(i) + plain[i].GetNumber() * 1e6) << i;
                ASSERT_EQ(got[i].GetFlags(), plain[i].GetFlags()) << i;
            }
        }
    }
    unsigned count = 10;
    QVector<ZDataValue> none;
    EXPECT_EQ(adapter.GetTransformedDataRangeAtIndex(1000, count, none, PositionStamp()), ZData::DataError::InvalidIndex);
}

// A frame relative to its trigger reads in blocks what it reads value by value, over a run with
// excluded and -0 values and, every fifth, one of the awkward values (signalling NaNs, kinds above
// 3 and top flag bits among them).
TEST_F(RangeTransformStorage, FrameBlocksEqualItsSingleReads) {
    std::unique_ptr<ZDataSet> set = MakeSet();
    const std::vector<ZDataValue> awkward = AwkwardValues(300);
    QVector<ZDataValue> xs, ys;
    for (int i = 0; i < 300; ++i) {
        xs << ZDataValue(i * 0.5);
        ZDataValue y(i % 7 == 0 ? -0.0 : i * 1.25 - 100.0);
        if (i % 11 == 0)
            y.SetAttributes(ZData::DataValueAttribute::Excluded);
        ys << (i % 5 == 0 ? awkward[std::size_t(i)] : y);
    }
    ASSERT_EQ(set->AppendDataRange(xs, ys), ZData::DataError::NoError);
    ZDataSetAdapter adapter(set.get());
    ZFrameAdapter frame(true, false);
    frame.AddUpstreamAdapter(&adapter);
    frame.SetFrameSize(10.0, 200.0);
    frame.Activate(37.25);
    const unsigned size = frame.GetDataSize();
    ASSERT_GT(size, 200u);
    ExpectBlocksEqualSingleReads(frame, size, {1u, 16u, 33u, 1000u});
    frame.RemoveAdapter();
}

// The selection adapter marks in blocks, at any start, what it marks value by value, with values
// it may not select among them and index ranges that start and end inside the kernels' blocks.
TEST(RangeTransformSelection, BlocksEqualSingleReads) {
    const ExperimentUID scope(QUuid("{5c0be000-0000-4000-8000-0000000000e1}"));
    ZSelectionManager::Shutdown();
    ZSelectionManager::Initialize();
    ZSelectionManager *manager = ZSelectionManager::Instance();
    manager->CreateSelectionScope(scope);
    // Values it may not select arrive with and without the bit: blocks clear it as single reads do.
    const std::vector<ZDataValue> awkward = AwkwardValues(200);
    VectorAdapter data;
    data.SetValues(QVector<ZDataValue>(awkward.begin(), awkward.end()));
    ZSelectionAdapter adapter{ZScopeAndSetReference{scope, ZSelectionSetKey(SelectionTestToken(1))}};
    adapter.AddUpstreamAdapter(&data);
    auto compare = [&](const char *what) {
        SCOPED_TRACE(what);
        ExpectBlocksEqualSingleReads(adapter, 200u, {7u, 16u, 50u, 200u});
    };
    compare("no set");
    for (auto [low, high] : {std::pair{3u, 40u}, std::pair{47u, 47u}, std::pair{90u, 170u}}) {
        const ExperimentUID id = manager->CreateSelection(SelectionTestToken(1), scope, false);
        ZSelection s = manager->GetSelection(id);
        s.SetIndexRange(low, high);
        ZSelectionResult none;
        manager->UpdateSelection(s, false, true, none);
    }
    compare("three index ranges");
    adapter.RemoveAdapter();
    ZSelectionManager::Shutdown();
}

} // namespace
