#pragma once

// Holds the font slots of the MathML engine; the document keeps one family name per slot. No
// widget is built on it here: formulas are shown through the rich-text item.
class QtMmlWidget {
public:
    enum MmlFont { NormalFont, FrakturFont, SansSerifFont, ScriptFont, MonospaceFont, DoublestruckFont };

    QtMmlWidget() = delete;
};
