#pragma once

#include "calculator/language/ZCalcSymbolArray.h"

#include <QHash>
#include <QVector>

class ZCalcSymbolContainer;

// A snapshot of which symbols of one table depend on which others, directly and through
// definitions and data-source counterparts. The scope containers build one per change to find
// what to re-evaluate and in which order. Holds plain pointers: rebuild it after symbols of the
// table are destroyed. Calculator thread only.
class ZCalcSymbolDependencyMap {
public:
    class ZCalcSymbolDependencyElement {
    public:
        ZCalcSymbolDependencyElement() = default;
        // A copy starts without an evaluation request.
        ZCalcSymbolDependencyElement(const ZCalcSymbolDependencyElement &other)
            : mSymbol(other.mSymbol)
            , mDirect(other.mDirect)
            , mIndirect(other.mIndirect)
            , mCircular(other.mCircular) {}
        ZCalcSymbolDependencyElement &operator=(const ZCalcSymbolDependencyElement &other) = default;

        symbol *mSymbol = nullptr;
        ZCalcSymbolArray mDirect;
        ZCalcSymbolArray mIndirect; // reached through others, not direct
        bool mEvaluationRequested = false;
        bool mCircular = false;

        bool DependsOn(const symbol *s) const { return mDirect.ContainsSymbol(s) || mIndirect.ContainsSymbol(s); }
    };

    ZCalcSymbolDependencyMap(ZCalcSymbolContainer *table, bool excludeCircular);

    void AddDependencies(ZCalcSymbolContainer *table, bool excludeCircular);
    void AddDependency(symbol *s, bool excludeCircular);
    bool ContainsDependency(symbol *s, bool requestEvaluation);

    int GetDependencyCount() const { return mElements.size(); }
    symbol *GetDependencySymbol(int i) const;
    bool SymbolRequestsEvaluation(int i) const;
    bool IsCircular(int i) const;

    bool OwnsDependencyOnSymbol(int i, const symbol *s, bool &notSole) const;
    bool HasDependentSymbol(const symbol *s) const;
    // Every dependant of s; the first readyCount are ready: no other dependant of s is among
    // their direct or indirect dependencies, so they can be re-evaluated now.
    bool FindDependentSymbols(const symbol *s, ZCalcSymbolArray &out, int &readyCount) const;
    bool OwnsDependenciesInSymbolArray(int i, const ZCalcSymbolArray &done, bool &partial) const;
    bool OwnsDependenciesInSymbolArray(const symbol *s, const ZCalcSymbolArray &done, bool &partial) const;
    // The pending symbols that depend on something done, ready ones (none of the other pending
    // symbols among their dependencies) first.
    bool ReorderSymbolsByDependencies(const ZCalcSymbolArray &done, const ZCalcSymbolArray &pending,
                                      ZCalcSymbolArray &next, int &readyCount) const;

private:
    // True when none of the candidates other than element i's own symbol is among its dependencies.
    bool IsReady(int i, const ZCalcSymbolArray &candidates) const;
    int IndexOf(const symbol *s) const { return mIndex.value(s, -1); }

    QVector<ZCalcSymbolDependencyElement> mElements;
    QHash<const symbol *, int> mIndex;
};
