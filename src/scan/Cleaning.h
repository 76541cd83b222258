#pragma once

#include <opencv2/core.hpp>

namespace scan {

// Whether the card is dark with light print: most of it darker than its print.
bool isDarkCard(const cv::Mat& grey);

inline constexpr int kPaperGrey = 235; // lighter than this, a cleaned card is paper

// The straightened card made fit for reading: grey, the uneven light of the photo taken
// out (the paper white all over), dark cards turned to dark print on white.
cv::Mat cleanForReading(const cv::Mat& card);

} // namespace scan
