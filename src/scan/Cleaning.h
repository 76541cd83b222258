#pragma once

#include <opencv2/core.hpp>

namespace scan {

// Whether the card is dark with light print: most of it darker than its print.
bool isDarkCard(const cv::Mat& grey);

inline constexpr int kPaperGrey = 235; // lighter than this, a cleaned card is paper

// A band or panel dark throughout on a light card (white print on a coloured band) turned
// to dark print on light, as the rest of the card.
void invertDarkPanels(cv::Mat& grey);

// The straightened card made fit for reading: grey, the uneven light of the photo taken
// out (the paper white all over), dark cards and dark panels turned to dark print on white.
cv::Mat cleanForReading(const cv::Mat& card);

} // namespace scan
