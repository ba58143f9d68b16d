#pragma once
#include "gui/foundation/mathml/Mml.h"

#include <QStringList>

enum MmlStretchDirection { StretchNone, StretchHorizontal, StretchVertical, StretchBoth };

// One entry of the operator dictionary: an operator's name in one form, its attribute texts and
// the direction it stretches in. Names are Latin-1; entity names are written "&name;".
struct MmlOperatorEntry {
    enum Attribute { Accent, Fence, Largeop, Lspace, Minsize, Movablelimits, Rspace, Separator, Stretchy,
                     AttributeCount };

    const char *name;
    Mml::FormType form;
    const char *attributes[AttributeCount];  // empty when the entry gives none
    MmlStretchDirection stretchDirection;

    // The text of the named attribute ("accent" ... "stretchy"); null for another name or none.
    QString attribute(const QString &attributeName) const;
};

// The dictionary, sorted by name (Latin-1 bytes), one entry per name and form.
const MmlOperatorEntry *mmlOperatorDictionary(int *count);

// The entry used when the dictionary has none for an operator.
const MmlOperatorEntry &mmlDefaultOperatorEntry();

// Searches the names in order, keeping the first entry of each form found; stops once the wanted
// form is found. Returns the entry of that form, else infix, postfix, prefix; null when none.
const MmlOperatorEntry *mmlFindOperatorEntry(const QStringList &names, Mml::FormType form);

// The entry for an operator's text: its own name first, then the names of the entities whose
// value is that text; the default entry when none is found.
const MmlOperatorEntry *mmlOperatorEntryForText(const QString &text, Mml::FormType form);
