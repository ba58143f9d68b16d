#pragma once

class ZSingleValueDataSource;

// The link of a bundle input's adapter chain that presents a single value as a constant series.
// Handed out by the single value's GetDataConstantAdapter; the caller owns it.
class ZConstantDataAdapter {
public:
    explicit ZConstantDataAdapter(ZSingleValueDataSource *source)
        : mSource(source) {}
    virtual ~ZConstantDataAdapter() = default;

    ZSingleValueDataSource *GetSource() const { return mSource; }

private:
    ZSingleValueDataSource *mSource;
};
