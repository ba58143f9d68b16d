#include "base/locale/ZAvailableLanguageResource.h"

ZAvailableLanguageResource::~ZAvailableLanguageResource() = default;

bool ZAvailableLanguageResource::CopyLocaleFormatStrings(const ZAvailableLanguageResource &other) {
    mDecimalPoint = other.mDecimalPoint;
    mNumericSeparator = other.mNumericSeparator;
    mFunctionArgumentSeparator = other.mFunctionArgumentSeparator;
    mUsesEuropeanNumerals = other.mUsesEuropeanNumerals;
    mNonEuropeanNumerals = other.mNonEuropeanNumerals;
    return true;
}

unsigned short ZAvailableLanguageResource::GetLanguageID() const {
    return static_cast<unsigned short>(static_cast<uint32_t>(mPrimaryLanguage) +
                                       (static_cast<uint32_t>(mSubLanguage) << 10));
}
