#pragma once

#include "gui/foundation/ZLineEdit.h"

class ZNumberFormatter;

// A line editor for an integer or a floating-point number within a range, validated as typed
// in the language's own digits and symbols. GUI thread.
class ZNumberEdit : public ZLineEdit {
    Q_OBJECT
public:
    enum NumberType {
        PositiveInteger = 0,
        NonNegativeInteger = 1,
        Integer = 2,
        FloatingPoint = 3,
        FloatingPointScientific = 4
    };

    ZNumberEdit(NumberType type, double value, QWidget *parent = nullptr);

    NumberType GetNumberType() const { return mNumberType; }
    void SetNumberType(NumberType type);

    // False, nothing changed, for an empty or reversed range or one of the wrong kind.
    virtual bool SetNumberRange(int bottom, int top);
    virtual bool SetNumberRange(double bottom, double top);
    // False, text unchanged, without a range of the value's kind or for a value outside it.
    virtual bool SetIntegerValue(int value);
    virtual bool SetDoubleValue(double value);
    virtual bool SetDoubleValue(double value, const ZNumberFormatter &formatter);

    int GetIntegerValue() const;
    double GetDoubleValue() const;
    bool GetIntegerRange(int &bottom, int &top) const;
    bool GetDoubleRange(double &bottom, double &top) const;
    // Whether the text is a whole number of the editor's kind, not one still being typed ("1e",
    // "-", an empty text).
    bool IsTextComplete() const;

signals:
    // A typed key the number's rules refused: the text it would have made. The text is unchanged.
    void InputRefused(const QString &wouldBe);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    static bool IsIntegerType(NumberType type) { return type <= Integer; }

    NumberType mNumberType = PositiveInteger;
    int mDigits = 6;
};
