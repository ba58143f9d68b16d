/*
 * Hands out running numbers per namespace and remembers which are in use, so that names stay
 * unique across a document and a deletion can be undone. Two static tables carry the state:
 * creating a number puts it in the created list, Delete with recycle moves it to the recycled
 * list, and Restore moves it back. Save and Open carry the created table through XML; recycled
 * numbers are not saved. Id objects are plain values, so copies of one id share its entry in the
 * tables.
 */
#include "data/core/ZNumberedObjectID.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <limits>

namespace Namespaces {

namespace XTag {
// These names are part of the saved document: with another spelling, numbers in existing documents
// would no longer be found.
const QString Namespace = QStringLiteral("namespace");
const QString NameID = QStringLiteral("nameID");
const QString NameAttribute = QStringLiteral("name");
const QString ValueAttribute = QStringLiteral("value");
} // namespace XTag

// Each created list stays ascending and without repeats; GetNextObjectNumber and the binary search
// in Delete rely on that.
QMap<QString, QList<unsigned int>> ZNumberedObjectID::_sCreatedIDs;
QMap<QString, QList<unsigned int>> ZNumberedObjectID::_sRecycledIDs;

const ZNumberedObjectID ZNumberedObjectID::Null;

ZNumberedObjectID::ZNumberedObjectID()
    : mNamespace(QStringLiteral("None")) {}

ZNumberedObjectID::ZNumberedObjectID(int number)
    : mNumber(static_cast<unsigned int>(number))
    , mNamespace(QStringLiteral("None")) {}

ZNumberedObjectID::ZNumberedObjectID(const QString &nameSpace, unsigned int number)
    : mNumber(number)
    , mNamespace(nameSpace) {}

ZNumberedObjectID::ZNumberedObjectID(const QString &nameSpace)
    : mNamespace(nameSpace) {
    QList<unsigned int> &created = CreatedList(mNamespace);
    mNumber = GetNextObjectNumber(mNamespace);
    InsertAscending(created, mNumber);
    // Once handed out again, a recycled number can no longer be restored.
    RecycledList(mNamespace).removeOne(mNumber);
}

ZNumberedObjectID ZNumberedObjectID::Create(const QString &nameSpace) {
    return ZNumberedObjectID(nameSpace);
}

ZNumberedObjectID ZNumberedObjectID::FromValue(const QString &nameSpace, unsigned int number) {
    return ZNumberedObjectID(nameSpace, number);
}

// Gaps are not filled: 1, 2, 5 gives 6. Deleting the highest number frees it, though, so 1, 2, 3
// without the 3 gives 3 again.
unsigned int ZNumberedObjectID::GetNextObjectNumber(const QString &nameSpace) {
    const QList<unsigned int> &created = CreatedList(nameSpace);
    if (created.isEmpty())
        return 1;
    if (created.last() < std::numeric_limits<unsigned int>::max())
        return created.last() + 1;
    // The highest number is taken (a damaged document can hold it): take the lowest free one instead
    // of wrapping round to 0, which callers read as "no object".
    unsigned int candidate = 1;
    // With 1, 2, 4 and the maximum, the candidate moves past 1 and 2 to 3, then 4 is greater and 3
    // is the answer.
    for (unsigned int number : created) {
        if (number > candidate)
            break;
        if (number == candidate)
            ++candidate;
    }
    return candidate;
}

// Takes the number out of the created list; with recycle it is remembered for Restore. Recycling a
// number twice does nothing the second time, and a number that is not in the created list, such as
// one made by FromValue alone, leaves both lists as they are.
void ZNumberedObjectID::Delete(bool recycle) {
    if (recycle && IsRecycled())
        return;
    QList<unsigned int> &created = CreatedList(mNamespace);
    // The list is ascending: a binary search keeps deleting every run, last first, linear.
    const auto found = std::lower_bound(created.cbegin(), created.cend(), mNumber);
    const int index = found != created.cend() && *found == mNumber ? int(found - created.cbegin()) : -1;
    if (index < 0) {
        qDebug().nospace() << "In " << __FILE__ << ", line " << __LINE__
                           << ": ZNumberedObjectID was not created by Create()";
        return;
    }
    QList<unsigned int> &recycled = RecycledList(mNamespace);
    if (recycle)
        recycled.append(mNumber);
    else
        recycled.removeOne(mNumber);
    created.removeAt(index);
}

void ZNumberedObjectID::Delete(ZNumberedObjectID &id, bool recycle) {
    CreatedList(id.mNamespace);
    id.Delete(recycle);
}

bool ZNumberedObjectID::IsRecycled() const {
    return IsRecycled(mNamespace, mNumber);
}

bool ZNumberedObjectID::IsRecycled(const QString &nameSpace, unsigned int number) {
    return RecycledList(nameSpace).contains(number);
}

// Undoes a recycling Delete. It does nothing when the number was not recycled or has been handed
// out again since, because the new owner's creation removed it from the recycled list.
void ZNumberedObjectID::Restore() {
    QList<unsigned int> &recycled = RecycledList(mNamespace);
    if (!recycled.removeOne(mNumber))
        return;
    QList<unsigned int> &created = CreatedList(mNamespace);
    // A number listed twice would survive its own deletion and could be handed out twice.
    if (!created.contains(mNumber))
        InsertAscending(created, mNumber);
}

void ZNumberedObjectID::Reset() {
    _sCreatedIDs.clear();
    _sRecycledIDs.clear();
}

void ZNumberedObjectID::Save(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    if (element.isNull() || document.isNull()) {
        qWarning() << "ZNumberedObjectID::Save: no element to write the numbering into";
        return;
    }
    // A namespace that was merely looked up has an empty list here and is written as an element
    // without numbers.
    for (auto it = _sCreatedIDs.cbegin(); it != _sCreatedIDs.cend(); ++it) {
        QDomElement nameSpaceElement = document.createElement(XTag::Namespace);
        nameSpaceElement.setAttribute(XTag::NameAttribute, it.key());
        for (unsigned int number : it.value()) {
            QDomElement idElement = document.createElement(XTag::NameID);
            idElement.setAttribute(XTag::ValueAttribute, QString::number(number));
            nameSpaceElement.appendChild(idElement);
        }
        element.appendChild(nameSpaceElement);
    }
}

void ZNumberedObjectID::Open(QDomElement &element) {
    // The document's numbering replaces the current one, including everything that could still be
    // restored.
    Reset();
    // The first child is taken whatever its tag; the ones after it must be "namespace" elements.
    for (QDomElement nameSpaceElement = element.firstChildElement(); !nameSpaceElement.isNull();
         nameSpaceElement = nameSpaceElement.nextSiblingElement(XTag::Namespace)) {
        const QString nameSpace = nameSpaceElement.attribute(XTag::NameAttribute);
        // Two elements with the same name share this list, so their numbers are merged before the
        // sorting below.
        QList<unsigned int> &created = CreatedList(nameSpace);
        for (QDomElement idElement = nameSpaceElement.firstChildElement(); !idElement.isNull();
             idElement = idElement.nextSiblingElement(XTag::NameID)) {
            bool ok = false;
            const unsigned int number = idElement.attribute(XTag::ValueAttribute).toUInt(&ok, 10);
            // 0 means "no object" to callers, so it is refused like text that is no number or does
            // not fit 32 bits.
            if (!ok || number == 0) {
                qWarning() << "ZNumberedObjectID::Open: ignoring number"
                           << idElement.attribute(XTag::ValueAttribute) << "of namespace" << nameSpace;
                continue;
            }
            created.append(number);
        }
        // The next number is the last plus one: a list out of order or with repeats would hand
        // out a number that is still in use.
        std::sort(created.begin(), created.end());
        // The numbers 3, 1, 3 are sorted to 1, 3, 3 and cut to 1, 3, so the next one is 4.
        const auto end = std::unique(created.begin(), created.end());
        if (end != created.end()) {
            qWarning() << "ZNumberedObjectID::Open: repeated numbers in namespace" << nameSpace;
            created.erase(end, created.end());
        }
    }
}

QList<unsigned int> ZNumberedObjectID::createdIDs(const QString &nameSpace) {
    return CreatedList(nameSpace);
}

QList<unsigned int> ZNumberedObjectID::recycledIDs(const QString &nameSpace) {
    return RecycledList(nameSpace);
}

// Returns the table's own list, so changes through the reference are changes to the numbering;
// Reset ends the reference.
QList<unsigned int> &ZNumberedObjectID::CreatedList(const QString &nameSpace) {
    return _sCreatedIDs[nameSpace]; // created empty on first use
}

QList<unsigned int> &ZNumberedObjectID::RecycledList(const QString &nameSpace) {
    return _sRecycledIDs[nameSpace];
}

// Finds the place by binary search, which needs a sorted list: 3 goes into 1, 2, 5 at index 2 and
// gives 1, 2, 3, 5.
void ZNumberedObjectID::InsertAscending(QList<unsigned int> &list, unsigned int number) {
    list.insert(std::upper_bound(list.begin(), list.end(), number), number);
}

} // namespace Namespaces
