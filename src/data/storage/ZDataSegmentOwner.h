#pragma once

class ZDataSegment;

// What a segment asks of the data set that holds it.
class ZDataSegmentOwner {
public:
    virtual ~ZDataSegmentOwner() = default;
    virtual void NotifyLinkedSegmentDeleted(ZDataSegment &segment) = 0;
};
