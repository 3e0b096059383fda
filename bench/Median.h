#pragma once

// The median of a benchmark's timings.

#include <algorithm>
#include <vector>

namespace bench {

// The middle value (of an even count, the upper of the two middle ones); AValues is not empty.
inline double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

} // namespace bench
