#pragma once

namespace ZData {

// A run's number in the repository; 0 means no run.
using ZRunNumber = unsigned;

}  // namespace ZData
