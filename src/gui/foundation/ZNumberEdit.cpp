/*
 * Edits a number as text, with the validator holding the permitted range and the number type
 * choosing which kind of validator that is. No numeric value is stored: the getters parse the
 * current text, and the setters check a value against the validator's range before they write it
 * as text. SetNumberType installs a validator with fresh bounds, so a narrower range has to be set
 * after the type. Key presses go through the base class first and are then compared with the text
 * they would have made.
 */
#include "gui/foundation/ZNumberEdit.h"

#include "base/locale/ZNumberFormatter.h"
#include "gui/foundation/ZDoubleValidator.h"

#include <QIntValidator>
#include <QKeyEvent>

#include <limits>

ZNumberEdit::ZNumberEdit(NumberType type, double value, QWidget *parent)
    : ZLineEdit(parent) {
    SetNumberType(type);
    // The starting value is written directly, without the range check that SetDoubleValue makes.
    setText(ZNumberFormatter::DoubleToString(value, true, mDigits, false, true));
}

void ZNumberEdit::SetNumberType(NumberType type) {
    mNumberType = type;
    // Kept so that it can be deleted once replaced: setValidator does not take ownership. The cast
    // is needed because validator() returns a const pointer and deleteLater is not const.
    QValidator *old = const_cast<QValidator *>(validator());
    switch (type) {
    case PositiveInteger:
        setValidator(new QIntValidator(1, std::numeric_limits<int>::max(), this));
        break;
    case NonNegativeInteger:
        setValidator(new QIntValidator(0, std::numeric_limits<int>::max(), this));
        break;
    case Integer:
        setValidator(new QIntValidator(this));
        break;
    case FloatingPoint:
    case FloatingPointScientific: {
        auto *validator = new ZDoubleValidator(this);
        validator->setNotation(type == FloatingPointScientific ? QDoubleValidator::ScientificNotation
                                                               : QDoubleValidator::StandardNotation);
        setValidator(validator);
        break;
    }
    }
    // Only a validator parented to this editor is deleted; one supplied from outside belongs to
    // its owner.
    if (old && old != validator() && old->parent() == this)
        old->deleteLater();
}

bool ZNumberEdit::SetNumberRange(int bottom, int top) {
    if (bottom >= top || !IsIntegerType(mNumberType))
        return false;
    const int current = GetIntegerValue();
    QValidator *old = const_cast<QValidator *>(validator());
    setValidator(new QIntValidator(bottom, top, this));
    if (old && old->parent() == this)
        old->deleteLater();
    // The type widens to fit the range: PositiveInteger with a range of -5 to 5 becomes Integer,
    // with 0 to 5 NonNegativeInteger. It is never narrowed, so an Integer with a range of 1 to 9
    // stays Integer.
    if (bottom < 0)
        mNumberType = Integer;
    else if (bottom == 0 && mNumberType == PositiveInteger)
        mNumberType = NonNegativeInteger;
    // Needs the new validator in place, because SetIntegerValue checks against it. A text of 50
    // with a new range of 0 to 10 becomes 10.
    if (current < bottom)
        SetIntegerValue(bottom);
    else if (current > top)
        SetIntegerValue(top);
    return true;
}

bool ZNumberEdit::SetNumberRange(double bottom, double top) {
    // Written as a negated comparison so that a NaN bound, which compares false with everything,
    // is refused as well.
    if (!(bottom < top) || IsIntegerType(mNumberType))
        return false;
    const double current = GetDoubleValue();
    auto *validator = new ZDoubleValidator(bottom, top, 32, this);
    validator->setNotation(mNumberType == FloatingPointScientific ? QDoubleValidator::ScientificNotation
                                                                  : QDoubleValidator::StandardNotation);
    // The local variable hides the member function of the same name, hence this->.
    QValidator *old = const_cast<QValidator *>(this->validator());
    setValidator(validator);
    if (old && old->parent() == this)
        old->deleteLater();
    if (current < bottom)
        SetDoubleValue(bottom);
    else if (current > top)
        SetDoubleValue(top);
    return true;
}

bool ZNumberEdit::IsTextComplete() const {
    // validate may alter its argument, so it gets a copy. An Intermediate result counts as
    // incomplete; without a validator each text is complete.
    QString probe = text().trimmed();
    int position = 0;
    return !validator() || validator()->validate(probe, position) == QValidator::Acceptable;
}

void ZNumberEdit::keyPressEvent(QKeyEvent *event) {
    // The validator drops a key it refuses without a word: the field tells it on, so that a
    // refused key is told and not taken for typed.
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint() && !isReadOnly() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    QString wouldBe;
    if (printable) {
        // Built before the base class handles the key, while cursor and selection are still those
        // the key applies to. Typing x into 12 with the cursor after the 1 gives 1x2.
        wouldBe = text();
        const int start = hasSelectedText() ? selectionStart() : cursorPosition();
        wouldBe.replace(start, hasSelectedText() ? selectedText().size() : 0, typed);
    }
    const QString before = text();
    ZLineEdit::keyPressEvent(event);
    // An unchanged text alone does not prove a refusal: typing 5 over a selected 5 changes
    // nothing, yet the text is valid and no signal is sent. An Intermediate text is not reported
    // either.
    if (!printable || text() != before || !validator())
        return;
    int position = 0;
    QString probe = wouldBe;
    if (validator()->validate(probe, position) == QValidator::Invalid)
        emit InputRefused(wouldBe);
}

int ZNumberEdit::GetIntegerValue() const {
    return static_cast<int>(ZNumberFormatter::StringToNumber(text()));
}

double ZNumberEdit::GetDoubleValue() const {
    return ZNumberFormatter::StringToNumber(text());
}

bool ZNumberEdit::GetIntegerRange(int &bottom, int &top) const {
    const auto *intValidator = qobject_cast<const QIntValidator *>(validator());
    // On failure the caller's variables keep their values, here and in GetDoubleRange.
    if (!IsIntegerType(mNumberType) || !intValidator)
        return false;
    bottom = intValidator->bottom();
    top = intValidator->top();
    return true;
}

bool ZNumberEdit::GetDoubleRange(double &bottom, double &top) const {
    const auto *doubleValidator = dynamic_cast<const ZDoubleValidator *>(validator());
    if (IsIntegerType(mNumberType) || !doubleValidator)
        return false;
    bottom = doubleValidator->bottom();
    top = doubleValidator->top();
    return true;
}

bool ZNumberEdit::SetIntegerValue(int value) {
    int bottom = 0, top = 0;
    if (!GetIntegerRange(bottom, top) || value < bottom || value > top)
        return false;
    setText(QString::number(value));
    return true;
}

bool ZNumberEdit::SetDoubleValue(double value) {
    double bottom = 0, top = 0;
    // The negated test also refuses NaN.
    if (!GetDoubleRange(bottom, top) || !(value >= bottom && value <= top))
        return false;
    setText(ZNumberFormatter::DoubleToString(value, true, mDigits, false, true));
    return true;
}

bool ZNumberEdit::SetDoubleValue(double value, const ZNumberFormatter &formatter) {
    double bottom = 0, top = 0;
    if (!GetDoubleRange(bottom, top) || !(value >= bottom && value <= top))
        return false;
    // The caller's formatter decides the notation and digits here, in place of mDigits.
    setText(formatter.GetTextualRepresentation(value));
    return true;
}
