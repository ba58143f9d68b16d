#pragma once

#include "gui/foundation/mathml/MmlDocument.h"
#include "gui/foundation/mathml/MmlNode.h"
#include "gui/foundation/mathml/MmlTokenNodes.h"
#include "gui/foundation/mathml/MmlDump.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

// Readable QStrings in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace MmlTest {

// A document built from text; the test fails when the text does not parse.
inline std::unique_ptr<MmlDocument> Parse(const QString &text) {
    auto document = std::make_unique<MmlDocument>();
    QString message;
    int line = 0;
    int column = 0;
    EXPECT_TRUE(document->setContent(text, &message, &line, &column))
        << text.toStdString() << ": " << message.toStdString() << " at " << line << ":" << column;
    return document;
}

// The nth node of a type in document order.
inline MmlNode *Find(MmlNode *node, Mml::NodeType type, int nth = 0) {
    int seen = 0;
    std::function<MmlNode *(MmlNode *)> walk = [&](MmlNode *n) -> MmlNode * {
        if (n->nodeType() == type && seen++ == nth)
            return n;
        for (MmlNode *child = n->firstChild(); child; child = child->nextSibling()) {
            if (MmlNode *found = walk(child))
                return found;
        }
        return nullptr;
    };
    return node ? walk(node) : nullptr;
}

inline MmlNode *Find(const MmlDocument &document, Mml::NodeType type, int nth = 0) {
    return Find(document.rootNode(), type, nth);
}

}  // namespace MmlTest
