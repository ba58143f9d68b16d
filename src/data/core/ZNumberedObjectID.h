#pragma once

#include <QList>
#include <QMap>
#include <QString>

class QDomElement;

namespace Namespaces {

// XML names of the numbering table in the experiment document.
namespace XTag {
extern const QString Namespace;      // element
extern const QString NameID;         // element
extern const QString NameAttribute;  // attribute
extern const QString ValueAttribute; // attribute
} // namespace XTag

// A running number within a namespace ("Run" 1, 2, 3 ...). The class also keeps the process-wide
// tables of the numbers handed out (created) and of those deleted in a way that can be undone
// (recycled), per namespace. GUI thread only; the tables take no lock.
class ZNumberedObjectID {
public:
    ZNumberedObjectID();                    // number 0 in namespace "None"
    explicit ZNumberedObjectID(int number); // namespace "None"; the tables are not touched
    ZNumberedObjectID(const QString &nameSpace, unsigned int number); // the tables are not touched
    explicit ZNumberedObjectID(const QString &nameSpace);             // takes and records the next number

    static ZNumberedObjectID Create(const QString &nameSpace);
    static ZNumberedObjectID FromValue(const QString &nameSpace, unsigned int number);
    static unsigned int GetNextObjectNumber(const QString &nameSpace);

    void Delete(bool recycle);
    static void Delete(ZNumberedObjectID &id, bool recycle);
    bool IsRecycled() const;
    static bool IsRecycled(const QString &nameSpace, unsigned int number);
    void Restore();

    static void Reset();
    static void Save(QDomElement &element);
    static void Open(QDomElement &element);

    // Copies of a namespace's lists: created numbers ascending, recycled ones in order of deletion.
    static QList<unsigned int> createdIDs(const QString &nameSpace);
    static QList<unsigned int> recycledIDs(const QString &nameSpace);

    unsigned int GetValue() const { return mNumber; }
    operator unsigned int() const { return mNumber; }
    QString GetNamespace() const { return mNamespace; }

    friend bool operator==(const ZNumberedObjectID &a, const ZNumberedObjectID &b) {
        return a.mNumber == b.mNumber && a.mNamespace == b.mNamespace;
    }
    friend bool operator!=(const ZNumberedObjectID &a, const ZNumberedObjectID &b) { return !(a == b); }

    static const ZNumberedObjectID Null;

private:
    static QList<unsigned int> &CreatedList(const QString &nameSpace);
    static QList<unsigned int> &RecycledList(const QString &nameSpace);
    static void InsertAscending(QList<unsigned int> &list, unsigned int number);

    unsigned int mNumber = 0;
    QString mNamespace;

    static QMap<QString, QList<unsigned int>> _sCreatedIDs;
    static QMap<QString, QList<unsigned int>> _sRecycledIDs;
};

} // namespace Namespaces
