#pragma once

class ZDataSet;

// The link of a bundle input's adapter chain that reads one data set. Handed out by a data
// measurement's GetDataSetAdapter; the caller owns it. Only looks at the set.
class ZDataSetAdapter {
public:
    explicit ZDataSetAdapter(ZDataSet *dataSet)
        : mDataSet(dataSet) {}
    virtual ~ZDataSetAdapter() = default;

    ZDataSet *GetDataSet() const { return mDataSet; }

private:
    ZDataSet *mDataSet;
};
