#pragma once

// The video data source and the video analysis measurement are data sets and storage's (their
// interfaces live there); this header gathers both for their readers, with the video sensor they
// answer (a Quorv::ISensor).
#include "data/storage/IVideoAnalysisMeasurement.h"
#include "data/storage/IVideoDataSource.h"
#include "hardware/sensors/IVideoSensor.h"
