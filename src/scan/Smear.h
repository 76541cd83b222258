#pragma once

#include <opencv2/core.hpp>

namespace scan {

// How a camera that moved while the shutter was open smeared the picture: each point drawn
// as a straight stroke `length` pixels long, at `angle` degrees from the rows.
struct Smear {
    double angle = 0;
    double length = 0; // 0: none
};

// The smear of a grey card, or none. A smear leaves the edges across its direction sharp
// and those along it soft, so the gradients lean one way; and the gradient along it meets
// itself again, with the other sign, one stroke length on.
Smear findSmear(const cv::Mat& grey);

// The card with the smear taken out (Wiener deconvolution), or the card itself for none.
cv::Mat unsmeared(const cv::Mat& grey, const Smear& smear);

} // namespace scan
