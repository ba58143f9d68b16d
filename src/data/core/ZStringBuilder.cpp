/*
 * Collects streamed text in a member string, flushing before it is read.
 */
#include "data/core/ZStringBuilder.h"

ZStringBuilder::ZStringBuilder() {
    setString(&mText, QIODevice::ReadWrite);
}

ZStringBuilder::~ZStringBuilder() = default;

QString ZStringBuilder::toString() {
    flush();
    return mText;
}
