#pragma once

#include <QMap>
#include <QString>

// Attributes of a MathML element, name to value, sorted by name.
using MmlAttributeMap = QMap<QString, QString>;

// The enumerations of the MathML engine; the base of every node class. Plain data, no state.
class Mml {
public:
    enum NodeType {
        NoNode = 0,
        MiNode,
        MnNode,
        MfracNode,
        MrowNode,
        MsqrtNode,
        MrootNode,
        MsupNode,
        MsubNode,
        MsubsupNode,
        MoNode,
        MstyleNode,
        TextNode,
        MphantomNode,
        MfencedNode,
        MtableNode,
        MtrNode,
        MtdNode,
        MoverNode,
        MunderNode,
        MunderoverNode,
        MerrorNode,
        MtextNode,
        MpaddedNode,
        MspaceNode,
        MalignMarkNode,
        UnknownNode,
        NodeTypeCount
    };

    enum MathVariant {
        NormalMV = 0x0000,
        BoldMV = 0x0001,
        ItalicMV = 0x0002,
        DoubleStruckMV = 0x0004,
        ScriptMV = 0x0008,
        FrakturMV = 0x0010,
        SansSerifMV = 0x0020,
        MonospaceMV = 0x0040
    };

    enum FormType { PrefixForm, InfixForm, PostfixForm };
    enum ColAlign { ColAlignLeft, ColAlignCenter, ColAlignRight };
    enum RowAlign { RowAlignTop, RowAlignCenter, RowAlignBottom, RowAlignAxis, RowAlignBaseline };
    enum FrameType { FrameNone, FrameSolid, FrameDashed };

    // Horizontal, then vertical spacing in pixels.
    struct FrameSpacing {
        FrameSpacing() = default;
        FrameSpacing(int hor, int ver) : mHor(hor), mVer(ver) {}
        int mHor = 0;
        int mVer = 0;
    };
};

// Bounds on what a formula from any program's clipboard may make the engine do. Layout, painting
// and the style lookups recurse along the tree, and every length ends in int arithmetic.
namespace MmlLimits {
constexpr int MaxTextLength = 1 << 20;  // characters of MathML text
constexpr int MaxDepth = 256;           // nested elements
// Lengths and positions stay within this many pixels either way: sums along 2 x 256 levels of
// nesting, rows of many children and table totals then still fit an int.
constexpr int MaxPixels = 1 << 18;
constexpr int MaxScriptLevel = 100;
constexpr int MaxFontPixels = 2048;
constexpr int MaxFontPoints = 1536;
}  // namespace MmlLimits

// Converts to int pixels, clamped to +-MmlLimits::MaxPixels; NaN gives 0.
int mmlClampPixels(double value);
int mmlClampInt(double value, int low, int high);
