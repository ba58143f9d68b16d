/*
 * Finds the layout attributes of a MathML operator from its text and form. The constant table
 * holds one row per name and form, sorted by the bytes of the name, so a lookup is a binary search
 * that yields the rows of one name. A text is looked up literally first; if that gives no row of
 * the wanted form, the entity names that decode to the text are tried too, and a default row
 * stands in when nothing matches. Results point into constant data that lives as long as the
 * program, so callers neither own nor free them.
 */
#include "gui/foundation/mathml/MmlOperatorDictionary.h"

#include "gui/foundation/mathml/MmlElementTable.h"
#include "gui/foundation/mathml/MmlLengths.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Name, form, then accent, fence, largeop, lspace, minsize, movablelimits, rspace, separator,
// stretchy, then the stretch direction. Spaces and directions as the engine lays them out; the
// other texts follow the operator dictionary of the MathML 2.0 recommendation.
const MmlOperatorEntry kOperators[] = {
    {"!", Mml::PostfixForm, {"", "", "", "verythinmathspace", "", "", "0em", "", ""}, StretchNone},
    {"!!", Mml::PostfixForm, {"", "", "", "verythinmathspace", "", "", "0em", "", ""}, StretchNone},
    {"!=", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&And;", Mml::InfixForm, {"", "", "", "mediummathspace", "", "", "mediummathspace", "", "true"}, StretchVertical},
    {"&ApplyFunction;", Mml::InfixForm, {"", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&Assign;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Backslash;", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", "true"}, StretchBoth},
    {"&Because;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Breve;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&Cap;", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", ""}, StretchNone},
    {"&CapitalDifferentialD;", Mml::PrefixForm, {"", "", "", "0em", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"&Cedilla;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&CenterDot;", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", ""}, StretchNone},
    {"&CircleDot;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"&CircleMinus;", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", ""}, StretchNone},
    {"&CirclePlus;", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", ""}, StretchNone},
    {"&CircleTimes;", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", ""}, StretchNone},
    {"&ClockwiseContourIntegral;", Mml::PrefixForm, {"", "", "true", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&CloseCurlyDoubleQuote;", Mml::PostfixForm, {"", "true", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&CloseCurlyQuote;", Mml::PostfixForm, {"", "true", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&Colon;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Congruent;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&ContourIntegral;", Mml::PrefixForm, {"", "", "true", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&Coproduct;", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", ""}, StretchNone},
    {"&CounterClockwiseContourIntegral;", Mml::PrefixForm, {"", "", "true", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&Cross;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"&Cup;", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", ""}, StretchNone},
    {"&CupCap;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Del;", Mml::PrefixForm, {"", "", "", "0em", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"&DiacriticalAcute;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&DiacriticalDot;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&DiacriticalDoubleAcute;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&DiacriticalGrave;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&DiacriticalLeftArrow;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&DiacriticalLeftRightArrow;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&DiacriticalLeftRightVector;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&DiacriticalLeftVector;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&DiacriticalRightArrow;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&DiacriticalRightVector;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&DiacriticalTilde;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&Diamond;", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", ""}, StretchNone},
    {"&DifferentialD;", Mml::PrefixForm, {"", "", "", "0em", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"&DotEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&DoubleContourIntegral;", Mml::PrefixForm, {"", "", "true", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&DoubleDot;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&DoubleDownArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&DoubleLeftArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&DoubleLeftRightArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&DoubleLeftTee;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&DoubleLongLeftArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchHorizontal},
    {"&DoubleLongLeftRightArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchHorizontal},
    {"&DoubleLongRightArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchHorizontal},
    {"&DoubleRightArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&DoubleRightTee;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&DoubleUpArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&DoubleUpDownArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&DoubleVerticalBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&DownArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&DownArrowBar;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&DownArrowUpArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&DownBreve;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&DownLeftRightVector;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchBoth},
    {"&DownLeftTeeVector;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchBoth},
    {"&DownLeftVector;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchBoth},
    {"&DownLeftVectorBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchBoth},
    {"&DownRightTeeVector;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchBoth},
    {"&DownRightVector;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchBoth},
    {"&DownRightVectorBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchBoth},
    {"&DownTee;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&DownTeeArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&Element;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Equal;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&EqualTilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Equilibrium;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&Exists;", Mml::PrefixForm, {"", "", "", "0em", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&ForAll;", Mml::PrefixForm, {"", "", "", "0em", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&GreaterEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&GreaterEqualLess;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&GreaterFullEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&GreaterGreater;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&GreaterLess;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&GreaterSlantEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&GreaterTilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Hacek;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&Hat;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&HorizontalLine;", Mml::InfixForm, {"", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&HumpDownHump;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&HumpEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Implies;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&Integral;", Mml::PrefixForm, {"", "", "true", "0em", "", "", "0em", "", "true"}, StretchNone},
    {"&Intersection;", Mml::PrefixForm, {"", "", "true", "0em", "", "true", "thinmathspace", "", "true"}, StretchBoth},
    {"&InvisibleComma;", Mml::InfixForm, {"", "", "", "0em", "", "", "0em", "true", ""}, StretchNone},
    {"&InvisibleTimes;", Mml::InfixForm, {"", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&LeftAngleBracket;", Mml::PrefixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&LeftArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&LeftArrowBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&LeftArrowRightArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&LeftBracketingBar;", Mml::PrefixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&LeftCeiling;", Mml::PrefixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&LeftDoubleBracket;", Mml::PrefixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&LeftDoubleBracketingBar;", Mml::PrefixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&LeftDownTeeVector;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchBoth},
    {"&LeftDownVector;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchBoth},
    {"&LeftDownVectorBar;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchBoth},
    {"&LeftFloor;", Mml::PrefixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&LeftRightArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&LeftRightVector;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&LeftSkeleton;", Mml::PrefixForm, {"", "true", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&LeftTee;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&LeftTeeArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&LeftTeeVector;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&LeftTriangle;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&LeftTriangleBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&LeftTriangleEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&LeftUpDownVector;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchBoth},
    {"&LeftUpTeeVector;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchBoth},
    {"&LeftUpVector;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchBoth},
    {"&LeftUpVectorBar;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchBoth},
    {"&LeftVector;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&LeftVectorBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchVertical},
    {"&LessEqualGreater;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&LessFullEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&LessGreater;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&LessLess;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&LessSlantEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&LessTilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&LongLeftArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchHorizontal},
    {"&LongLeftRightArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchHorizontal},
    {"&LongRightArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchHorizontal},
    {"&LowerLeftArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchBoth},
    {"&LowerRightArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchBoth},
    {"&MinusPlus;", Mml::PrefixForm, {"", "", "", "0em", "", "", "veryverythinmathspace", "", ""}, StretchNone},
    {"&NestedGreaterGreater;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NestedLessLess;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Not;", Mml::PrefixForm, {"", "", "", "0em", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotCongruent;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotCupCap;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotDoubleVerticalBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotElement;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotEqualTilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotExists;", Mml::PrefixForm, {"", "", "", "0em", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotGreater;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotGreaterEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotGreaterFullEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotGreaterGreater;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotGreaterLess;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotGreaterSlantEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotGreaterTilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotHumpDownHump;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotHumpEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotLeftTriangle;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotLeftTriangleBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotLeftTriangleEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotLess;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotLessEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotLessFullEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotLessGreater;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotLessLess;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotLessSlantEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotLessTilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotNestedGreaterGreater;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotNestedLessLess;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotPrecedes;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotPrecedesEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotPrecedesSlantEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotPrecedesTilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotReverseElement;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotRightTriangle;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotRightTriangleBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotRightTriangleEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotSquareSubset;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotSquareSubsetEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotSquareSuperset;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotSquareSupersetEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotSubset;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotSubsetEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotSucceeds;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotSucceedsEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotSucceedsSlantEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotSucceedsTilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotSuperset;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotSupersetEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotTilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotTildeEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotTildeFullEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotTildeTilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&NotVerticalBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&OpenCurlyDoubleQuote;", Mml::PrefixForm, {"", "true", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&OpenCurlyQuote;", Mml::PrefixForm, {"", "true", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&Or;", Mml::InfixForm, {"", "", "", "mediummathspace", "", "", "mediummathspace", "", "true"}, StretchVertical},
    {"&OverBar;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&OverBrace;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&OverBracket;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&OverParenthesis;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&PartialD;", Mml::PrefixForm, {"", "", "", "0em", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"&PlusMinus;", Mml::PrefixForm, {"", "", "", "0em", "", "", "veryverythinmathspace", "", ""}, StretchNone},
    {"&Precedes;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&PrecedesEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&PrecedesSlantEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&PrecedesTilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Product;", Mml::PrefixForm, {"", "", "true", "0em", "", "true", "thinmathspace", "", "true"}, StretchNone},
    {"&Proportion;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Proportional;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&ReverseElement;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&ReverseEquilibrium;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&ReverseUpEquilibrium;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchHorizontal},
    {"&RightAngleBracket;", Mml::PostfixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&RightArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&RightArrowBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&RightArrowLeftArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&RightBracketingBar;", Mml::PostfixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&RightCeiling;", Mml::PostfixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&RightDoubleBracket;", Mml::PostfixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&RightDoubleBracketingBar;", Mml::PostfixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&RightDownTeeVector;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchBoth},
    {"&RightDownVector;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchBoth},
    {"&RightDownVectorBar;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchBoth},
    {"&RightFloor;", Mml::PostfixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&RightSkeleton;", Mml::PostfixForm, {"", "true", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&RightTee;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&RightTeeArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&RightTeeVector;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&RightTriangle;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&RightTriangleBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&RightTriangleEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&RightUpDownVector;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&RightUpTeeVector;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchBoth},
    {"&RightUpVector;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchBoth},
    {"&RightUpVectorBar;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchBoth},
    {"&RightVector;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&RightVectorBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&RoundImplies;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&ShortDownArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"&ShortLeftArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&ShortRightArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchHorizontal},
    {"&ShortUpArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&SmallCircle;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"&Sqrt;", Mml::PrefixForm, {"", "", "", "0em", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&Square;", Mml::PrefixForm, {"", "", "", "0em", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"&SquareIntersection;", Mml::InfixForm, {"", "", "", "mediummathspace", "", "", "mediummathspace", "", "true"}, StretchBoth},
    {"&SquareSubset;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&SquareSubsetEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&SquareSuperset;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&SquareSupersetEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&SquareUnion;", Mml::InfixForm, {"", "", "", "mediummathspace", "", "", "mediummathspace", "", "true"}, StretchBoth},
    {"&Star;", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", ""}, StretchNone},
    {"&Subset;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&SubsetEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Succeeds;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&SucceedsEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&SucceedsSlantEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&SucceedsTilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&SuchThat;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Sum;", Mml::PrefixForm, {"", "", "true", "0em", "", "true", "thinmathspace", "", "true"}, StretchNone},
    {"&Superset;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&SupersetEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Therefore;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&Tilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&TildeEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&TildeFullEqual;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&TildeTilde;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&TripleDot;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"&UnderBar;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&UnderBrace;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&UnderBracket;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&UnderParenthesis;", Mml::PostfixForm, {"true", "", "", "0em", "", "", "0em", "", "true"}, StretchHorizontal},
    {"&Union;", Mml::PrefixForm, {"", "", "true", "0em", "", "true", "thinmathspace", "", "true"}, StretchBoth},
    {"&UnionPlus;", Mml::PrefixForm, {"", "", "true", "0em", "", "true", "thinmathspace", "", "true"}, StretchBoth},
    {"&UpArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&UpArrowBar;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&UpArrowDownArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&UpDownArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&UpEquilibrium;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&UpTee;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&UpTeeArrow;", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", "true"}, StretchVertical},
    {"&UpperLeftArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchBoth},
    {"&UpperRightArrow;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchBoth},
    {"&Vee;", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", ""}, StretchNone},
    {"&VerticalBar;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&VerticalLine;", Mml::InfixForm, {"", "", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"&VerticalSeparator;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchVertical},
    {"&VerticalTilde;", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", ""}, StretchNone},
    {"&Wedge;", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", ""}, StretchNone},
    {"&amp;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&amp;&amp;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&le;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&lt;", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&lt;=", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"&lt;>", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"'", Mml::PostfixForm, {"", "", "", "verythinmathspace", "", "", "0em", "", ""}, StretchNone},
    {"(", Mml::PrefixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {")", Mml::PostfixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"*", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", ""}, StretchNone},
    {"**", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"*=", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"+", Mml::PrefixForm, {"", "", "", "0em", "", "", "veryverythinmathspace", "", ""}, StretchNone},
    {"+", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"++", Mml::PrefixForm, {"", "", "", "0em", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"+=", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {",", Mml::InfixForm, {"", "", "", "0em", "", "", "verythickmathspace", "true", ""}, StretchNone},
    {"-", Mml::PrefixForm, {"", "", "", "0em", "", "", "veryverythinmathspace", "", ""}, StretchNone},
    {"-", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"--", Mml::PrefixForm, {"", "", "", "0em", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"-=", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"->", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {".", Mml::InfixForm, {"", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"..", Mml::PostfixForm, {"", "", "", "mediummathspace", "", "", "0em", "", ""}, StretchNone},
    {"...", Mml::PostfixForm, {"", "", "", "mediummathspace", "", "", "0em", "", ""}, StretchNone},
    {"/", Mml::InfixForm, {"", "", "", "thinmathspace", "", "", "thinmathspace", "", "true"}, StretchVertical},
    {"//", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"/=", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {":", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {":=", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {";", Mml::InfixForm, {"", "", "", "0em", "", "", "verythickmathspace", "true", ""}, StretchNone},
    {";", Mml::PostfixForm, {"", "", "", "0em", "", "", "0em", "", ""}, StretchNone},
    {"=", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"==", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {">", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {">=", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", ""}, StretchNone},
    {"?", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"@", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"[", Mml::PrefixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"]", Mml::PostfixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"^", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"_", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", ""}, StretchNone},
    {"lim", Mml::PrefixForm, {"", "", "", "0em", "", "true", "thinmathspace", "", ""}, StretchNone},
    {"max", Mml::PrefixForm, {"", "", "", "0em", "", "true", "thinmathspace", "", ""}, StretchNone},
    {"min", Mml::PrefixForm, {"", "", "", "0em", "", "true", "thinmathspace", "", ""}, StretchNone},
    {"{", Mml::PrefixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"|", Mml::InfixForm, {"", "", "", "thickmathspace", "", "", "thickmathspace", "", "true"}, StretchVertical},
    {"||", Mml::InfixForm, {"", "", "", "mediummathspace", "", "", "mediummathspace", "", ""}, StretchNone},
    {"}", Mml::PostfixForm, {"", "true", "", "0em", "", "", "0em", "", "true"}, StretchVertical},
    {"~", Mml::InfixForm, {"", "", "", "verythinmathspace", "", "", "verythinmathspace", "", ""}, StretchNone},
};

// The row handed out for an operator that the table does not know: thick spaces on both sides,
// minimum size 1 and no stretching. Unlike the table rows, it leaves no attribute blank, so
// attribute() gives a real text for each of the nine names. Its form is infix whatever form was
// asked for, so the form of a returned row does not tell which form the caller wanted. Its empty
// name does not occur in the table, so a search cannot reach this row.
const MmlOperatorEntry kDefaultEntry = {
    "", Mml::InfixForm,
    {"false", "false", "false", "thickmathspace", "1", "false", "thickmathspace", "false", "false"},
    StretchNone};

// The position of a name here is the index of its text in a row's attribute list, so this order
// and the column order of the table and of the default row must change together. For example,
// "lspace" is at 3 and "rspace" at 6; swapping them here alone would exchange the left and right
// space of every operator. A name too many fails to compile, but one too few leaves a null pointer
// in the last slot.
const char *const kAttributeNames[MmlOperatorEntry::AttributeCount] = {
    "accent", "fence", "largeop", "lspace", "minsize", "movablelimits", "rspace", "separator", "stretchy"};

// The comparison for the lower bound search, which passes the row first and the searched name
// second. It is true for the rows that sort before the name, so the search stops at the first row
// that is equal or greater.
bool NameLess(const MmlOperatorEntry &entry, const QByteArray &name) {
    // The order is that of the raw bytes, not of a language or of the alphabet, and the table has
    // to be sorted the same way or the binary search misses rows. Capitals therefore come before
    // small letters, so "&Wedge;" stands before "&amp;", and a name comes before its own
    // extensions, so "!" stands before "!!". A new row must go where this comparison puts it.
    return std::strcmp(entry.name, name.constData()) < 0;
}

// The mirror of NameLess for the upper bound search, which passes its arguments the other way
// round: the searched name first, the row second. It is true for the first row past those with the
// searched name.
bool NameGreater(const QByteArray &name, const MmlOperatorEntry &entry) {
    // This must use the same byte order as NameLess. The two searches together cut out the rows of
    // one name, and with different orders the end of that range would no longer fit its start.
    return std::strcmp(name.constData(), entry.name) < 0;
}

// The text as Latin-1 bytes; false when it holds a character outside Latin-1 or a NUL (no
// dictionary name does).
bool ToLatin1(const QString &text, QByteArray *bytes) {
    // The check has to come before the conversion, because toLatin1() does not report characters
    // it cannot represent and may put a question mark in their place, which would then match the
    // row for "?". A NUL must be refused because strcmp stops at it: "+" followed by a NUL and
    // more text would compare equal to "+". The loop sees UTF-16 units; both halves of a surrogate
    // pair are above 0xff, so characters beyond the basic plane are refused as well. On refusal
    // the output is left untouched.
    for (const QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0xff)
            return false;
    }
    *bytes = text.toLatin1();
    // An empty text also arrives here and gives empty bytes. That needs no special case, since no
    // table row has an empty name and the search then yields an empty range.
    return true;
}

}  // namespace

// Gives the text of one attribute of this row by finding the name's index in kAttributeNames and
// reading the same index in the row. The result is a null string both for a name that is not
// listed and for an attribute the row leaves blank, so a caller cannot tell these two apart. A
// blank is not the same as "false": a table row leaves "fence" blank where the default row says
// "false".
QString MmlOperatorEntry::attribute(const QString &attributeName) const {
    // A linear scan is enough for nine short names, and it keeps the index that links the name to
    // its text.
    for (int i = 0; i < AttributeCount; ++i) {
        // The match is exact, with case and blanks counting: "lspace" is found, "LSpace" is not.
        if (attributeName == QLatin1String(kAttributeNames[i])) {
            // Looking at the first character is enough to recognise a blank text, but it needs a
            // real pointer, so each row has to spell out all nine texts and write "" for those it
            // does not set. The "+" infix row, for example, has "" at index 1, so asking it for
            // "fence" ends here with a null string.
            if (*attributes[i] == '\0')
                return QString();
            // Builds a new string from the constant bytes, so the result does not depend on the
            // row. For the "(" row, "fence" is at index 1 and gives "true", while "rspace" at
            // index 6 gives "0em".
            return QLatin1String(attributes[i]);
        }
    }
    // Reached for names outside the nine, such as "form". The form and the stretch direction are
    // separate members of the row and cannot be read through this method.
    return QString();
}

// Gives the whole table, for callers that walk over all rows. The count is written without a test,
// so the pointer must not be null. It counts rows and not names: "+" has a prefix and an infix row
// and counts twice.
const MmlOperatorEntry *mmlOperatorDictionary(int *count) {
    *count = static_cast<int>(std::size(kOperators));
    // The pointer leads to the first row of a constant array in byte order of the names. Only the
    // count marks its end, as no closing row follows the last operator.
    return kOperators;
}

// Gives the same object that mmlOperatorEntryForText() falls back to, so a caller can compare
// addresses to learn whether a text was found in the table.
const MmlOperatorEntry &mmlDefaultOperatorEntry() { return kDefaultEntry; }

// Searches several names of one operator and prefers the wanted form over the order of the names.
// It collects the first row seen for each form, stops as soon as the wanted form turns up, and
// otherwise falls back to infix, postfix and prefix in this order. The returned row may therefore
// have another form than the one asked for, and callers that care must check its form. The result
// is null when no name is in the table.
const MmlOperatorEntry *mmlFindOperatorEntry(const QStringList &names, Mml::FormType form) {
    // One slot per form, indexed by the form's own value, so the three forms must have the values
    // 0 to 2; a further form would need a larger array. The slots live across all names, which
    // lets a row found under an early name serve as fallback while later names are still searched
    // for the wanted form.
    const MmlOperatorEntry *found[3] = {nullptr, nullptr, nullptr};
    // The order of the names matters among rows of the same form: the earlier name wins. A name
    // that cannot be turned into Latin-1 bytes is skipped and does not end the search, so a list
    // that starts with a mathematical symbol still reaches the entity names behind it.
    for (const QString &name : names) {
        QByteArray bytes;
        if (!ToLatin1(name, &bytes))
            continue;
        // The first row that does not sort before the name. For "+" this passes "*", "**" and "*="
        // and stops at the prefix row of "+". For an unknown name it is the place where the name
        // would stand, which can be the end of the table, so it must not be read before the range
        // is known to hold something.
        const auto first = std::lower_bound(std::begin(kOperators), std::end(kOperators), bytes, NameLess);
        // Searching on from the first match is enough, since no earlier row can have the name. For
        // "+" the range holds the prefix and the infix row and ends before "++". For an unknown
        // name both ends are the same and the loop below does not run.
        const auto last = std::upper_bound(first, std::end(kOperators), bytes, NameGreater);
        // Goes through all rows of the name and does not stop at the wanted form, so the order in
        // which the forms of one name stand in the table has no effect on the result. "+" lists
        // prefix before infix, ";" lists infix before postfix.
        for (auto entry = first; entry != last; ++entry) {
            // A filled slot is kept, which is what gives an earlier name priority over a later one
            // of the same form. Without the test the last name would win, and the literal text,
            // which mmlOperatorEntryForText() puts first, would lose to its entity names.
            if (!found[entry->form])
                found[entry->form] = &*entry;
        }
        // Only the wanted form ends the search. A row of another form must not, because a later
        // name may still have the right one. Once the wanted slot is filled, the other slots no
        // longer matter, as the loop below looks at the wanted form first.
        if (found[form])
            break;
    }
    // The wanted form is tried first, then the fixed order infix, postfix, prefix. The wanted form
    // occurs twice in this list, which does no harm: if its slot was empty the first time, it is
    // empty the second time too.
    for (const Mml::FormType f : {form, Mml::InfixForm, Mml::PostfixForm, Mml::PrefixForm}) {
        // Asking for "+" as postfix finds the prefix and the infix row and returns the infix one.
        // Asking for "(" as infix finds just a prefix row and returns that at the last step. The
        // choice goes by form across all names, so an infix row of a later name is taken before a
        // prefix row of an earlier one.
        if (found[f])
            return found[f];
    }
    // All three slots are empty here, so none of the names is in the table in any form. An empty
    // list of names ends here as well.
    return nullptr;
}

// Finds the row for an operator as it stands in a formula, where a symbol is a character while the
// table may know it by its entity name. It works in two steps so that a text found literally in
// the wanted form costs one binary search and no walk through the entities. The result is never
// null, but it can be a row of another form or the default row, so a caller can read its
// attributes without a test but must not assume the form it asked for.
const MmlOperatorEntry *mmlOperatorEntryForText(const QString &text, Mml::FormType form) {
    // The text itself stays first in the list, so in the second search it still goes before any
    // entity name that offers the same form.
    QStringList names{text};
    // Ordinary operators such as "=" as infix are settled by this search alone. A symbol outside
    // Latin-1 cannot match here and gives null, as does a text that the table writes only as an
    // entity, such as "<", which stands there as "&lt;".
    const MmlOperatorEntry *entry = mmlFindOperatorEntry(names, form);
    // A row of the wrong form is not good enough yet, because an entity name for the same text may
    // have a row of the right form. "+" as postfix comes here although the first search returned
    // its infix row.
    if (!entry || entry->form != form) {
        int count = 0;
        const MmlEntityRow *entities = mmlEntityTable(&count);
        // Walks the whole entity table and does not stop at the first match, since one character
        // can have several entity names and only some of them may be in the operator table or have
        // the wanted form. The names are added in the order of the entity table, which decides
        // between two names that offer the same form. Nothing is kept between calls, so each call
        // that gets this far decodes every value again.
        for (int i = 0; i < count; ++i) {
            // The decoded value must equal the whole text, so an entity for a part of a longer
            // text is not taken. The name is then given the "&" and ";" that the operator table
            // includes in its names: an entity row named "lt" that decodes to "<" adds "&lt;",
            // which the next search can find.
            if (decodeEntityValue(QLatin1String(entities[i].value)) == text)
                names.append(QLatin1Char('&') + QLatin1String(entities[i].name) + QLatin1Char(';'));
        }
        // The new result may replace the first one without a comparison, because the list still
        // begins with the literal text: whatever the first search found is found again, and the
        // added names can only bring a row of the wanted form or one of a form that comes earlier
        // in the fallback order. If no entity matched, the list is unchanged and so is the result.
        entry = mmlFindOperatorEntry(names, form);
    }
    // The default row comes in only when neither the text nor any of its entity names is in the
    // table in any form. A text such as "foo", if no entity decodes to it, is thus laid out as an
    // infix operator with thick spaces. A row of another form still goes before the default, since
    // its spaces and flags belong to that operator.
    return entry ? entry : &kDefaultEntry;
}
