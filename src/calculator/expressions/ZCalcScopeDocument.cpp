// The scope container's work on many slots at once: the sandbox copy and its writing back,
// trimming, and the container's part of the experiment document.
#include "calculator/expressions/ZCalcScopeContainer.h"

#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/expressions/ZCalcScopedExpression.h"
#include "calculator/expressions/ZCalcTransactionInfo.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcParser.h"
#include "calculator/language/ZCalcSaveOpenHelper.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcSymbolArray.h"
#include "calculator/language/ZCalcValidator.h"

#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <cstring>

namespace ST = ZCalcParserLib::SymbolType;
namespace PSB = ZCalcParserLib::PreferredSourceBehavior;

namespace {

constexpr int kUnsetOrigin = -1000000;
constexpr unsigned int kOmitUnits = 0x20;

// From the first "=" to the end; the whole text when it has none.
QString RightHandSide(const QString &text) {
    // The "=" stays in the result so that a name put in front gives a whole definition again:
    // "a=b*2" yields "=b*2", and "c" before it makes "c=b*2".
    const int at = text.indexOf(QLatin1Char('='));
    return at >= 0 ? text.mid(at) : text;
}

} // namespace

// ---- the sandbox ----

bool ZCalcScopeContainer::CloneFrom(ZCalcScopeContainer *source) {
    if (source == nullptr)
        return false;
    // An empty source, or a sandbox without a parser, counts as success and leaves this container
    // as it was.
    if (source->IsEmpty() || mOwner == nullptr)
        return true;
    const int count = source->NumExpressions();
    if (NumExpressions() == 0)
        VerifyExpressionIndex(0, true);
    for (int i = 0; i < count; ++i) {
        ZCalcScopedExpression *from = source->GetScopedExpression(i);
        if (from == nullptr)
            continue;
        ZCalcTransactionInfo record(PSB::OwnEdit);
        const QString text = from->GetExpressionString(kOmitUnits);
        // The parser keeps the outcome of ParseFromString, and the insert below picks it up from
        // there, which is why it gets no text. Clearing first keeps the preceding line's parse out
        // of this one.
        mOwner->ClearParseState();
        mOwner->ParseFromString(text, false);
        const int placed =
            mOwner->InsertExpressionInContainer(mScope, i, true, ZData::NullDataSourceID, &record);
        // The copy is looked up by the index the insert answered, while the origin stays i, the
        // slot number in source. ApplyChangesTo later relies on that number to tell edited, added
        // and deleted lines apart.
        if (ZCalcScopedExpression *copy = GetScopedExpression(placed))
            copy->SetOriginIndex(i);
    }
    TrimEmptyExpressions(false, true, true);
    return true;
}

QMap<int, symbol *> ZCalcScopeContainer::FindOriginSymbols(ZCalcScopeContainer *sandbox, ZCalcScopeContainer *target,
                                                           QMap<int, bool> &usedTargetSlots) {
    QMap<int, symbol *> origins;
    if (sandbox == nullptr || target == nullptr)
        return origins;
    for (int i = 0; i < sandbox->NumExpressions(); ++i) {
        const int origin = sandbox->GetScopedExpression(i)->GetOriginIndex();
        ZCalcScopedExpression *slot = target->GetScopedExpression(origin);
        // A line whose origin names no slot of target gets no entry at all, whereas a line whose
        // origin slot defines nothing gets an entry holding null.
        if (slot == nullptr)
            continue;
        origins.insert(i, slot->GetAssignedSymbol(true));
        usedTargetSlots.insert(origin, true);
    }
    return origins;
}

int ZCalcScopeContainer::GetOriginKey(int i) const {
    const ZCalcScopedExpression *slot = GetScopedExpression(i);
    if (slot == nullptr)
        return kUnsetOrigin;
    const int origin = slot->GetOriginIndex();
    // Every added line has its own key, so each keeps its entry in the caller's map.
    return origin >= 0 ? origin : kUnsetOrigin - i;
}

// An empty target simply receives all lines. Otherwise the target slots no sandbox line came from
// are removed first, then the lines are walked in order: added ones are inserted, unchanged ones
// skipped, edited ones saved again and renamed ones passed through the repository. The data
// sources of inserted lines are gathered last, once the slots have settled.
bool ZCalcScopeContainer::ApplyChangesTo(ZCalcScopeContainer *target, const QList<ExperimentUID> &newSourceIds,
                                         QMap<int, ExperimentUID> &originSources) {
    if (target == nullptr || mOwner == nullptr)
        return target != nullptr;
    const int count = NumExpressions();
    const ZCalcParserLib::ScopeType::Enum scope = target->GetScopeType();
    // A list shorter than the sandbox is allowed: lines past its end are inserted with the null
    // id.
    const auto newId = [&](int i) { return i < newSourceIds.size() ? newSourceIds.at(i) : ZData::NullDataSourceID; };
    QMap<int, int> placedByKey;
    const auto insert = [&](int i) {
        ZCalcTransactionInfo record(PSB::ApplyOrComplete);
        const QString text = GetScopedExpression(i)->GetExpressionString(0u);
        mOwner->ClearParseState();
        mOwner->ParseFromString(text, false);
        // The scope passed is the target's, so the line lands there and not in this sandbox.
        const int placed = mOwner->InsertExpressionInContainer(scope, i, true, newId(i), &record);
        if (placed >= 0)
            placedByKey.insert(GetOriginKey(i), placed);
    };

    if (target->IsEmpty()) {
        if (target->NumExpressions() == 0)
            target->VerifyExpressionIndex(0, true);
        for (int i = 0; i < count; ++i)
            insert(i);
        target->TrimEmptyExpressions(false, true, true);
    } else {
        QMap<int, bool> used;
        // Taken before anything is removed, because origin indexes refer to the target as it was
        // when it was cloned. The symbols still identify their definitions after slots have
        // shifted.
        const QMap<int, symbol *> origins = FindOriginSymbols(this, target, used);
        // Lines deleted in the sandbox leave the target, from the last up.
        for (int g = target->NumExpressions() - 1; g >= 0; --g) {
            // Going downwards, a removal shifts just the slots already visited, so g still matches
            // the origin indexes recorded in used.
            if (used.value(g, false))
                continue;
            ZCalcTransactionInfo record(PSB::ApplyOrComplete);
            target->RemoveExpression(g, false, &record);
        }
        if (target->NumExpressions() == 0)
            target->VerifyExpressionIndex(0, true);
        // The lines below are written into a target that ends with an empty slot; the trim after
        // the loop drops surplus ones.
        if (!target->IsExpressionEmpty(target->NumExpressions() - 1))
            target->VerifyExpressionIndex(target->NumExpressions(), true);

        for (int i = 0; i < count; ++i) {
            ZCalcScopedExpression *line = GetScopedExpression(i);
            const int origin = line->GetOriginIndex();
            if (origin < 0) {
                insert(i);
                continue;
            }
            ZCalcTransactionInfo record(PSB::ApplyOrComplete);
            // The symbol finds the slot again after removals. If slot 0 was deleted and x was
            // defined in slot 2, the line's origin still says 2, but the lookup of x answers 1.
            symbol *originSymbol = origins.value(i, nullptr);
            bool definedThere = false;
            // A line that defines nothing is compared with its origin slot itself.
            const int t = originSymbol != nullptr ? target->GetAssignmentExpressionIndex(originSymbol, true, definedThere)
                                                  : origin;
            ZCalcScopedExpression *current = target->GetScopedExpression(t);
            const QString oldText = current != nullptr ? current->GetExpressionString(0u) : QString();
            const QString newText = line->GetExpressionString(0u);
            // Both texts were read with the same flags, so equal texts mean an unedited line.
            // Skipping it spares its expression a needless redefinition.
            if (current != nullptr && oldText == newText)
                continue;
            // Handing the current data source back to the save ties the edited expression to the
            // same id instead of starting with a null one.
            const ExperimentUID id = current != nullptr ? current->GetExpressionDataSourceID() : ZData::NullDataSourceID;
            symbol *assigned = line->GetAssignedSymbol(true);
            // Names are compared as text because the two symbols come from different scope tables,
            // so their pointers differ even for equal names. When either side defines nothing
            // there is no rename to carry over.
            const bool sameName = originSymbol == nullptr || assigned == nullptr
                || std::strcmp(assigned->name, originSymbol->name) == 0;
            // Without a data source there is nothing to rename in the repository, so the new text
            // is saved whole, new name included.
            if (sameName || id.IsNull()) {
                mOwner->SaveParsedExpressionString(newText, scope, i, true, id, &record);
                continue;
            }
            // Renamed, with a data source: the expression keeps its old name for now and the data
            // source is renamed, which renames the symbol and its uses through the repository.
            if (RightHandSide(oldText) != RightHandSide(newText))
                mOwner->SaveParsedExpressionString(QString::fromUtf8(originSymbol->name) + RightHandSide(newText),
                                                   scope, i, true, id, &record);
            // For "a=b+1" edited to "c=b+2", the save above stores "a=b+2" and this call then
            // renames a to c. If just the name changed, the save is skipped and this call does all
            // the work.
            ZCalcExpressionHelper::NotifyNameChanged(id, QString::fromUtf8(assigned->name));
        }
        // The sandbox's own empty last line joins the one kept here: one is enough.
        target->TrimEmptyExpressions(false, true, true);
    }

    for (int i = 0; i < count; ++i) {
        const int key = GetOriginKey(i);
        const auto placed = placedByKey.constFind(key);
        // Lines that were edited in place have no entry here, so originSources reports inserted
        // lines alone.
        if (placed == placedByKey.constEnd())
            continue;
        const ZCalcScopedExpression *slot = target->GetScopedExpression(placed.value());
        const ExperimentUID id = slot != nullptr ? slot->GetDataSourceID() : ZData::NullDataSourceID;
        if (!id.IsNull())
            originSources.insert(key, id);
    }
    return true;
}

bool ZCalcScopeContainer::TrimEmptyExpressions(bool removeInner, bool trimTrailing, bool keepOneTrailing) {
    int n = NumExpressions();
    if (n == 0)
        return false;
    bool removed = false;
    // From here n is the end of the range to examine, not the slot count. With slots a, empty, b,
    // empty, empty, n drops from 5 to 4, the trailing pass removes slot 3, and the inner pass
    // removes slot 1. What remains is a, b and the kept empty slot.
    if (keepOneTrailing && IsExpressionEmpty(n - 1))
        --n;
    if (trimTrailing && n > 0) {
        while (n > 0 && IsExpressionEmpty(n - 1)) {
            RemoveEmptyExpression(n - 1);
            --n;
            removed = true;
            if (n == 0)
                return true;
        }
    }
    if (removeInner) {
        for (int i = 0; i < n;) {
            // After a removal the next slot has moved down to i, so i advances only past a slot
            // that stays.
            if (IsExpressionEmpty(i)) {
                RemoveEmptyExpression(i);
                --n;
                removed = true;
            } else {
                ++i;
            }
        }
    }
    return removed;
}

bool ZCalcScopeContainer::RemoveEmptyExpression(int i) {
    // Answers true whether or not a slot was removed, so the result does not tell;
    // TrimEmptyExpressions tests for emptiness itself before counting a removal.
    if (!IsExpressionEmpty(i) || i < 0 || i >= NumExpressions())
        return true;
    EraseSlot(i);
    // The slots behind the removed one now have new numbers, so their indexes are marked modified,
    // without duplicates. Removing slot 2 of 5 marks 2 and 3. Listeners are not notified here.
    for (int k = i; k < NumExpressions(); ++k)
        if (std::find(mModified.begin(), mModified.end(), k) == mModified.end())
            mModified.push_back(k);
    return true;
}

// ---- the document ----

void ZCalcScopeContainer::Save(QDomElement &element) {
    // Set before the slots are saved, since they can reach it through GetSaveOpenHelper while they
    // write.
    mSaveOpenHelper = std::make_unique<ZCalcSaveOpenHelper>(mOwner, mScope, 1.1);
    element.setAttribute(QStringLiteral("Scope"), int(mScope));
    element.setAttribute(QStringLiteral("Count"), NumExpressions());
    DomUtils::WriteDouble(element, QStringLiteral("RulesVersion"), 1.1);
    QDomDocument document = element.ownerDocument();
    for (int i = 0; i < NumExpressions(); ++i) {
        // Empty slots leave a gap in the Index values, from which Open recreates those lying
        // before a written slot.
        if (mSlots[i]->GetExpression() == nullptr)
            continue;
        QDomElement line = document.createElement(QStringLiteral("Expression"));
        line.setAttribute(QStringLiteral("Index"), i);
        mSlots[i]->Save(line);
        element.appendChild(line);
    }
    mSaveOpenHelper.reset();
}

void ZCalcScopeContainer::Open(QDomElement &element) {
    // Used for elements that carry no RulesVersion attribute.
    double version = 1.0;
    QString text;
    if (ZCalcSaveOpenHelper::LoadAttributeValue(element, QStringLiteral("RulesVersion"), text))
        version = text.toDouble();
    mSaveOpenHelper = std::make_unique<ZCalcSaveOpenHelper>(mOwner, mScope, version);
    for (QDomElement line = element.firstChildElement(QStringLiteral("Expression")); !line.isNull();
         line = line.nextSiblingElement(QStringLiteral("Expression"))) {
        const int i = ZCalcSaveOpenHelper::LoadAttributeValue(line, QStringLiteral("Index"), -1);
        if (i < 0)
            continue;
        const int n = NumExpressions();
        if (i < n) {
            mSlots[i]->Open(line); // a repeated index reads into the same slot again
            continue;
        }
        // Limits how many filler slots one element can cause. With 3 slots read so far, index
        // 10003 is still accepted and 10004 is skipped.
        if (i - n > MaxIndexGap) {
            qWarning() << "ZCalcScopeContainer::Open: skipping the expression of slot" << i << "after" << n
                       << "slots";
            continue;
        }
        // The slots between hold no expression, as the saved container had them.
        while (NumExpressions() < i)
            mSlots.push_back(new ZCalcScopedExpression(this, nullptr));
        auto *slot = new ZCalcScopedExpression(this, nullptr);
        // The slot joins the container before it reads its element, so it already sits at index i
        // while it opens and is owned from then on.
        mSlots.push_back(slot);
        slot->Open(line);
    }
    // Has to run before the helper is released, because it returns at once without one.
    HandleLoadedExpressions();
    mSaveOpenHelper.reset();
}

// An expression may use symbols that a later slot defines, so it waits in the helper until they
// exist. With "a=b+1" in slot 0 and "b=2" in slot 1, slot 0 is parked on b; preparing slot 1
// announces b, and the drain then prepares slot 0.
void ZCalcScopeContainer::HandleLoadedExpressions() {
    ZCalcSaveOpenHelper *helper = mSaveOpenHelper.get();
    if (mSlots.empty() || helper == nullptr)
        return;
    ZCalcValidator validator;
    ZCalcSymbolArray pending, used;
    // Every slot left waiting for nothing is prepared, the most recently readied first, until
    // none is left: one that defines nothing does not hold back the rest.
    const auto drain = [&] {
        // The count is asked again on each pass because announcing a symbol below can ready
        // further expressions.
        while (helper->NumReadyExpressions() > 0) {
            ZCalcScopedExpression *slot = GetScopedExpression(helper->PopReadyExpressionIndex());
            if (slot == nullptr || slot->GetExpression() == nullptr)
                continue;
            // This tree was already validated once, when it was parked with symbols missing. What
            // that pass left in it is cleared before validating again.
            ZCalcValidator::ClearTransforms(slot->GetRootNode());
            slot->ValidateExpression(validator, nullptr, true);
            slot->PrepareOpenedExpression(nullptr, true);
            if (symbol *assigned = slot->GetAssignedSymbol(false))
                helper->NotifyOnSymbolsDefined(assigned);
        }
    };
    for (int i = 0; i < NumExpressions(); ++i) {
        ZCalcScopedExpression *slot = mSlots[i];
        // Empty slots are marked too, and without notifying, so listeners hear once, after the
        // whole container is loaded.
        AddToDirtyList(i, false);
        if (slot->GetExpression() == nullptr)
            continue;
        slot->ValidateExpression(validator, &pending, &used, true);
        ZCalcParserLib::ExpressionValidity::Enum saved;
        if (slot->GetExpressionValidity() == ZCalcParserLib::ExpressionValidity::RejectedAssignment
            && helper->RetrieveExpressionValidity(slot, saved)) {
            // A rejected assignment takes back the validity saved with the document, together with
            // the unrecognized character if one was stored.
            QChar character;
            if (helper->RetrieveExpressionUnrecognizedCharacter(slot, character))
                slot->UseLoadedValidity(saved, character);
            else
                slot->UseLoadedValidity(saved);
        }
        // A calculated series whose calculation is not restored yet has no counterpart.
        for (int k = 0; k < used.GetSymbolCount(); ++k) {
            symbol *s = used[k];
            if (s != nullptr && s->stype == ST::SymCalculationData && s->counterpart == nullptr)
                pending.AddSymbol(s);
        }
        // Symbols defined by slots already prepared drop out, so the expression waits just for
        // those still missing.
        helper->RemoveDefinedSymbols(pending);
        if (!pending.IsEmpty()) {
            helper->AddPendingExpression(i, pending);
            pending.ClearSymbols();
        } else if (slot->PrepareOpenedExpression(nullptr, true)) {
            if (symbol *assigned = slot->GetAssignedSymbol(false))
                helper->NotifyOnSymbolsDefined(assigned);
            drain();
        }
        // Both arrays are reused for the next slot. Leftover symbols would make that slot wait for
        // names it does not use.
        used.ClearSymbols();
    }
    NotifyDirtyListeners();
}
