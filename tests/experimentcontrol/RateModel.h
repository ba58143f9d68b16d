#pragma once

// The rate operations written independently: periods as exact fractions of the doubles the unit
// conversions give, rows found by bisection instead of a walk over the pairs. Its callers append
// what they check.
inline const char *sRateModel = R"PY(
import bisect, random
from fractions import Fraction
H, M, S, HZ, KHZ, MHZ, GHZ = 260, 259, 256, 7936, 7937, 7938, 7939
UNITS = [H, M, S, HZ, KHZ, MHZ, GHZ]
TABLE = [(v, H) for v in (24, 12, 4, 3, 2, 1)] + [(v, M) for v in (30, 15, 10, 5, 2, 1)] + \
        [(v, S) for v in (30, 15, 10, 5, 2)] + \
        [(v, HZ) for v in (1, 2, 5, 10, 20, 25, 40, 50, 100, 200, 250, 500)] + \
        [(v, u) for u in (KHZ, MHZ) for v in (1, 2, 2.5, 4, 5, 10, 20, 25, 40, 50, 100, 200, 250, 400, 500)] + \
        [(1, GHZ)]
TABLE = [(float(v), u) for v, u in TABLE]
assert len(TABLE) == 60
# One-step unit conversions, as the rate class computes them in doubles.
CONV = {
    H: {S: lambda x: x * 3600}, M: {S: lambda x: x * 60},
    S: {H: lambda x: x * 0.0002777777777777778, M: lambda x: x * 0.016666666666666666, S: lambda x: x,
        HZ: lambda x: 1 / x, KHZ: lambda x: 1 / (x * 1000), MHZ: lambda x: 1 / (x * 1000000),
        GHZ: lambda x: 1 / (x * 1e9)},
    HZ: {S: lambda x: 1 / x, HZ: lambda x: x, KHZ: lambda x: x * 0.001, MHZ: lambda x: x * 1e-6,
         GHZ: lambda x: x * 1e-9},
    KHZ: {HZ: lambda x: x * 1000, S: lambda x: 1 / (x * 1000)},
    MHZ: {S: lambda x: 1 / (x * 1000000), HZ: lambda x: x * 1000000},
    GHZ: {S: lambda x: 1 / (x * 1e9), HZ: lambda x: x * 1e9},
}
def convert(v, u, to):
    f = CONV.get(u, {}).get(to)
    return (f(v), to) if f else (v, u)
def period(v, u):
    s = convert(v, u, S)[0]
    return None if s != s else Fraction(s)
TOL = Fraction(2) ** -52
def eq(a, b):
    return a is not None and b is not None and abs(a - b) < TOL
P = [period(v, u) for v, u in TABLE]
N = len(P)
KEYS = [-p for p in P]
def first_not_slower(x):  # the first row whose period is at most x
    return bisect.bisect_left(KEYS, -x)
def near(x):
    j = first_not_slower(x)
    return [m for m in (j - 1, j, j + 1) if 0 <= m < N and eq(P[m], x)]
def ceiling(x):
    j = first_not_slower(x)
    if j == 0:
        return TABLE[1] if x == P[0] else None
    return TABLE[j] if j < N else None
def floor(x, unit):
    rows = [convert(v, u, unit) for v, u in TABLE]
    keys = [-period(*r) for r in rows]
    j = bisect.bisect_left(keys, -x)
    if j == 0:
        return rows[0] if x == -keys[0] else None
    return rows[j - 1] if j < N else None
def next_rate(x):
    j = first_not_slower(x)
    found = [m + 1 for m in near(x) if m <= N - 2]
    if 1 <= j <= N - 1 and P[j] < x:
        found.append(j)
    return TABLE[min(found)] if found else None
def previous_rate(x):
    j = first_not_slower(x)
    found = [m for m in near(x) if m >= 1]
    if 1 <= j <= N - 1 or (j == 0 and x == P[0]):
        found.append(max(j, 1))
    return TABLE[min(found) - 1] if found else None
def increase(x):
    e = near(x)
    if e:
        return TABLE[min(e) + 1] if min(e) < N - 1 else None
    if x > P[0]:
        return TABLE[0]
    if P[-1] > x:
        return None
    return ceiling(x)
def decrease(x, unit):
    e = near(x)
    if e:
        return TABLE[max(e) - 1] if max(e) > 0 else None
    if x > P[0]:
        return None
    if P[-1] > x:
        return TABLE[-1]
    return floor(x, unit)
def in_unit(seconds, unit):
    # The number that expresses a period in the unit (a frequency unit takes its reciprocal).
    scale = {H: 3600, M: 60, S: 1, HZ: 1, KHZ: Fraction(1, 1000), MHZ: Fraction(1, 10**6), GHZ: Fraction(1, 10**9)}[unit]
    return float(seconds / scale) if unit in (H, M, S) else float(1 / (seconds * scale))
)PY";
