#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <optional>

namespace scan {

// The card's four corners in the photo: top left, top right, bottom right, bottom left.
using Corners = std::array<cv::Point2f, 4>;

// Finds the card in a photo of it lying on a desk: the largest four-sided outline that
// stands out from what is around it. nullopt when there is none, as when the card fills
// the whole photo or there is no card.
std::optional<Corners> findCard(const cv::Mat& photo);

// The card seen from straight above: the corners mapped to a rectangle of the card's own
// proportions, its longer side kCardSide pixels.
cv::Mat straighten(const cv::Mat& photo, const Corners& corners);

// Turns the card so that its lines of text run level; angle in degrees, counter-clockwise,
// as found (0 when none could be found).
cv::Mat deskew(const cv::Mat& card, double* angle = nullptr);

// The card of a photo: found and straightened, or the whole photo when no outline stands
// out (a close-up), then levelled.
cv::Mat cardOf(const cv::Mat& photo, bool* outlineFound = nullptr);

inline constexpr int kCardSide = 1600;

} // namespace scan
