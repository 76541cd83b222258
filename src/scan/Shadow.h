#pragma once

#include <opencv2/core.hpp>

namespace scan {

// A hard shadow across the photo, as of a phone held over the card: a straight edge from
// one side of the photo to the other, everything beyond it darkened by the same share. The
// card's outline, its print and its paper are then found as in even light.
struct HardShadow {
    double rho = 0; // the edge: the points p with p · (cos θ, sin θ) = rho, in the photo's pixels
    double theta = 0;
    double gain = 1; // what the shadowed side, rho' < rho, is multiplied by; 1 when none
};

HardShadow findHardShadow(const cv::Mat& photo);

// The photo with the shadow's side brightened by its gain: the photo itself when there is none.
cv::Mat withoutShadow(const cv::Mat& photo, const HardShadow& shadow);

} // namespace scan
