#include "scan/Shadow.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace scan {
namespace {

constexpr int kWorkSide = 800;
constexpr int kReach = 5;           // pixels either side of the edge that are compared
constexpr double kLeast = 0.12;     // the smallest step in log brightness that counts (× 0.89)
constexpr double kWeakest = 0.22;   // the weakest shadow (× 0.8), on the median of its edge
constexpr double kDarkest = 1.2;    // beyond this (× 0.3) it is a dark desk's edge, not a shadow
constexpr double kAlong = 0.85;     // the share of the edge's length that must step down
constexpr double kSteady = 0.75;    // … and by about the same
constexpr double kAtTheFrame = 0.8; // … as on the twelfth of its length at either end

} // namespace

HardShadow findHardShadow(const cv::Mat& photo) {
    if (photo.empty() || std::min(photo.cols, photo.rows) < 64)
        return {};
    const double scale = double(kWorkSide) / std::max(photo.cols, photo.rows);
    cv::Mat small, grey;
    cv::resize(photo, small, cv::Size(), scale, scale, cv::INTER_AREA);
    if (small.channels() == 3)
        cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
    else
        grey = small;
    cv::GaussianBlur(grey, grey, cv::Size(5, 5), 0);
    cv::Mat logGrey;
    grey.convertTo(logGrey, CV_32F, 1, 1);
    cv::log(logGrey, logGrey);
    cv::Mat edges;
    cv::Canny(grey, edges, 15, 45);
    const int shortSide = std::min(grey.cols, grey.rows);
    std::vector<cv::Vec2f> lines;
    cv::HoughLines(edges, lines, 1, CV_PI / 360, shortSide / 4);

    HardShadow best;
    double bestShare = 0;
    const double reach = std::hypot(grey.cols, grey.rows);
    const cv::Rect inside(kReach + 1, kReach + 1, grey.cols - 2 * kReach - 2,
                          grey.rows - 2 * kReach - 2);
    for (std::size_t i = 0; i < std::min<std::size_t>(lines.size(), 30); ++i) {
        const double rho = lines[i][0], theta = lines[i][1];
        const cv::Point2d normal(std::cos(theta), std::sin(theta));
        const cv::Point2d direction(-normal.y, normal.x);
        std::vector<float> steps;
        for (double t = -reach; t <= reach; t += 3) {
            const cv::Point2d p = normal * rho + direction * t;
            const cv::Point lit(p + normal * kReach), dark(p - normal * kReach);
            if (!inside.contains(lit) || !inside.contains(dark))
                continue;
            steps.push_back(logGrey.at<float>(lit) - logGrey.at<float>(dark));
        }
        // Across the photo, not along a card's side only.
        if (steps.size() < std::size_t(shortSide / 3 / 3))
            continue;
        std::vector<float> sorted = steps;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double median = sorted[sorted.size() / 2];
        if (std::abs(median) < kWeakest || std::abs(median) > kDarkest)
            continue;
        const double sign = median > 0 ? 1 : -1;
        const auto share = [&](std::size_t from, std::size_t to, auto&& counts) {
            return double(std::count_if(steps.begin() + std::ptrdiff_t(from),
                                        steps.begin() + std::ptrdiff_t(to), counts)) /
                   double(std::max<std::size_t>(1, to - from));
        };
        const auto stepsDown = [&](float s) { return s * sign > kLeast; };
        // A shadow darkens what it falls on by the same share, whatever it is: the step is
        // the same all along the edge. A card's edge steps to the desk, which varies.
        const auto steady = [&](float s) { return std::abs(s - median) < 0.3 * std::abs(median); };
        // And it runs from the frame to the frame: a card's edge stops short of it.
        const std::size_t end = std::max<std::size_t>(1, steps.size() / 12);
        const double down = share(0, steps.size(), stepsDown);
        if (down < kAlong || share(0, steps.size(), steady) < kSteady ||
            share(0, end, stepsDown) < kAtTheFrame ||
            share(steps.size() - end, steps.size(), stepsDown) < kAtTheFrame || down <= bestShare)
            continue;
        bestShare = down;
        // Kept with the shadow on the side of the smaller rho.
        best.rho = sign > 0 ? rho / scale : -rho / scale;
        best.theta = sign > 0 ? theta : theta + CV_PI;
        best.gain = std::exp(std::abs(median));
    }
    return best;
}

cv::Mat withoutShadow(const cv::Mat& photo, const HardShadow& shadow) {
    if (shadow.gain <= 1 || photo.empty())
        return photo;
    cv::Mat out = photo.clone();
    const double c = std::cos(shadow.theta), s = std::sin(shadow.theta);
    const double logGain = std::log(shadow.gain);
    // The edge of a photographed shadow is a few pixels soft: the gain ramps across it.
    const double soft = std::max(2.0, std::max(photo.cols, photo.rows) / 400.0);
    const int channels = photo.channels();
    for (int y = 0; y < out.rows; ++y) {
        uchar* row = out.ptr<uchar>(y);
        for (int x = 0; x < out.cols; ++x) {
            const double inside = shadow.rho - (x * c + y * s); // > 0 in the shadow
            if (inside < -soft)
                continue;
            const double g = std::exp(logGain * std::clamp((inside + soft) / (2 * soft), 0.0, 1.0));
            for (int k = 0; k < channels; ++k)
                row[x * channels + k] = cv::saturate_cast<uchar>(row[x * channels + k] * g);
        }
    }
    return out;
}

} // namespace scan
