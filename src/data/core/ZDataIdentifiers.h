#pragma once

#include "base/core/ExperimentUID.h"

// Fixed identifiers of the data layer. Documents and data tokens carry them as text, so their
// values never change. Constant-initialised: they are ready before any static initialiser that
// uses them runs.
namespace ZData {

// The standard run parameters.
namespace DataParameter {
inline constexpr ExperimentUID RunNumber{0x220b6554, 0xb900, 0x48d4, 0xaf, 0x7c, 0xc2,
                                         0x6c,       0x71,   0x5b,   0x1d, 0x8a};
inline constexpr ExperimentUID RunName{0x6146dbbd, 0x4655, 0x4ef2, 0x8e, 0x97, 0x41,
                                       0x07,       0x7f,   0x54,   0x0f, 0xc8};
inline constexpr ExperimentUID RunStartTime{0x41d3da07, 0x5078, 0x4629, 0x97, 0x82, 0xff,
                                            0x43,       0x02,   0x9a,   0x85, 0xe3};
inline constexpr ExperimentUID RunStopTime{0xecbdf5bb, 0xeb82, 0x4582, 0x89, 0x11, 0x6c,
                                           0x8a,       0x4d,   0xff,   0x66, 0xad};
inline constexpr ExperimentUID RecordingStartTime{0x149d498d, 0xe8f6, 0x4fb8, 0x87, 0xd9, 0xb7,
                                                  0x58,       0xb6,   0x38,   0xfc, 0x99};
inline constexpr ExperimentUID SampleRates{0xfb92178f, 0xac57, 0x4584, 0x85, 0xf8, 0x68,
                                           0x11,       0xbc,   0x7d,   0xde, 0x57};
inline constexpr ExperimentUID RecordingMode{0xd40562c1, 0x14e5, 0x4e12, 0xa0, 0x93, 0xf0,
                                             0xbc,       0x8d,   0xe6,   0x9b, 0x67};
} // namespace DataParameter

// The null identifier under the names its users know it by.
inline constexpr ExperimentUID NullDataSourceID{};
inline constexpr ExperimentUID NullUniqueGroupID{};
inline constexpr ExperimentUID NullSetID{};
inline constexpr ExperimentUID NullSelectionID{};
inline constexpr ExperimentUID NullSelectionScopeID{};

// The single wavelength and index sources.
inline constexpr ExperimentUID MasterWavelengthMeasurementID{0xe84ffdb8, 0xb59b, 0x4345, 0xa4, 0x3f, 0xf3,
                                                             0xe6,       0x0d,   0xef,   0xb1, 0x6a};
inline constexpr ExperimentUID MasterIndexSourceID{0xda3ad186, 0xf6ed, 0x4e83, 0xbd, 0x4e, 0x51,
                                                   0xe0,       0x95,   0xf1,   0x0e, 0x7a};

// Used by the repository in place of a real source or data set.
inline constexpr ExperimentUID UseCurrentSourceID{0x5c6e25b5, 0xd97c, 0x4272, 0xa6, 0x06, 0x6f,
                                                  0x0d,       0x90,   0xed,   0x0b, 0x9e};
inline constexpr ExperimentUID InvalidSetID{0x547fbaf3, 0x2633, 0x4e9b, 0xa3, 0x2b, 0x6f,
                                            0xb9,       0xd1,   0x84,   0xda, 0xae};
inline constexpr ExperimentUID LatestDataSet{0x7ccc2ef6, 0x49bc, 0x4761, 0x84, 0x70, 0xaa,
                                             0x7c,       0x8a,   0xef,   0x7a, 0x14};
inline constexpr ExperimentUID AutoSetID{0xdda94ba9, 0x0a86, 0x441f, 0xbf, 0x48, 0xb4,
                                         0xdb,       0x4d,   0xbf,   0x23, 0xe8};
inline constexpr ExperimentUID IndexSetID{0xaf301ef8, 0xd96e, 0x4f20, 0x91, 0xb8, 0xe0,
                                          0xde,       0x8a,   0x42,   0xb7, 0xa4};
inline constexpr ExperimentUID FrequencySetID{0xc5afb57e, 0x0eaf, 0x42a5, 0xb7, 0x65, 0x80,
                                              0x34,       0x3c,   0x22,   0x5c, 0x82};

} // namespace ZData
