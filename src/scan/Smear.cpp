#include "scan/Smear.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace scan {
namespace {

// Sharp print, out of focus or not, has gradients about as strong every way: the weakest
// direction's energy is over 0.6 of the strongest on every such photo we have. A smear of
// 5 pixels or more takes it under half.
constexpr double kLeaning = 0.5;
constexpr int kLongest = 16; // of the half-size copy's pixels
constexpr int kShortest = 3;
constexpr int kPrint = 15; // wider than a smeared stroke of the half-size copy
// The lag where the gradient meets itself again lies a little beyond the stroke's length, and
// a stroke taken too long undoes what is not there: 0.8–0.9 of it read alike, 1.15 and 0.7
// read worse than no deconvolution at all.
constexpr double kLengthOfLag = 0.85;
// Noise to signal: JPEG blocks and the sensor's noise are not sharpened into marks.
constexpr float kNoise = 0.05f;

} // namespace

Smear findSmear(const cv::Mat& grey) {
    if (grey.empty() || std::min(grey.cols, grey.rows) < 8 * kLongest)
        return {};
    cv::Mat half;
    cv::resize(grey, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    // Print only: the edges of bands, panels and shadows are long and straight and would lean
    // the gradients their way. What is dark and thinner than a smeared stroke stays (the
    // print, or the gaps of light print), what is larger goes.
    cv::morphologyEx(half, half, cv::MORPH_BLACKHAT,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kPrint, kPrint)));
    half.convertTo(half, CV_32F);
    cv::Mat gx, gy;
    const cv::Mat dx = (cv::Mat_<float>(1, 3) << -0.5f, 0, 0.5f);
    cv::filter2D(half, gx, CV_32F, dx);
    cv::filter2D(half, gy, CV_32F, dx.t());
    // The structure tensor of the whole card: its weaker axis is the smear's direction.
    const double xx = cv::mean(gx.mul(gx))[0], yy = cv::mean(gy.mul(gy))[0],
                 xy = cv::mean(gx.mul(gy))[0];
    const double mean = (xx + yy) / 2, spread = std::hypot((xx - yy) / 2, xy);
    if (mean + spread <= 0 || (mean - spread) / (mean + spread) >= kLeaning)
        return {};
    // The eigenvector of the smaller eigenvalue.
    const double theta = 0.5 * std::atan2(2 * xy, xx - yy) + CV_PI / 2;
    const double c = std::cos(theta), s = std::sin(theta);
    const cv::Mat along = c * gx + s * gy;
    // Where the gradient along the smear meets itself with the other sign: the stroke's length.
    const int m = kLongest + 1;
    const cv::Rect core(m, m, along.cols - 2 * m, along.rows - 2 * m);
    const cv::Mat centre = along(core);
    const double energy = centre.dot(centre);
    if (energy <= 0)
        return {};
    double lowest = 0;
    int best = 0;
    for (int k = 1; k <= kLongest; ++k) {
        const cv::Point shift(int(std::lround(k * c)), int(std::lround(k * s)));
        const double r = centre.dot(along(core + shift)) / energy;
        if (r < lowest) {
            lowest = r;
            best = k;
        }
    }
    if (best < kShortest)
        return {};
    return {theta * 180 / CV_PI, 2 * best * kLengthOfLag};
}

cv::Mat unsmeared(const cv::Mat& grey, const Smear& smear) {
    if (smear.length < 2 * kShortest || grey.empty())
        return grey;
    const int margin = 2 * kLongest + 2;
    cv::Mat padded;
    cv::copyMakeBorder(grey, padded, margin, margin, margin, margin, cv::BORDER_REPLICATE);
    const cv::Size size(cv::getOptimalDFTSize(padded.cols), cv::getOptimalDFTSize(padded.rows));
    cv::copyMakeBorder(padded, padded, 0, size.height - padded.rows, 0, size.width - padded.cols,
                       cv::BORDER_REPLICATE);
    cv::Mat picture;
    padded.convertTo(picture, CV_32F, 1.0 / 255);
    // The stroke, centred on the transform's origin.
    cv::Mat stroke = cv::Mat::zeros(2 * margin + 1, 2 * margin + 1, CV_32F);
    const double a = smear.angle * CV_PI / 180;
    const cv::Point2d half(std::cos(a) * smear.length / 2, std::sin(a) * smear.length / 2);
    constexpr int kShift = 4;
    const auto fixed = [&](cv::Point2d p) {
        return cv::Point(int(std::lround((p.x + margin) * (1 << kShift))),
                         int(std::lround((p.y + margin) * (1 << kShift))));
    };
    cv::line(stroke, fixed(-half), fixed(half), cv::Scalar(1), 1, cv::LINE_AA, kShift);
    stroke /= cv::sum(stroke)[0];
    cv::Mat kernel = cv::Mat::zeros(size, CV_32F);
    for (int y = 0; y < stroke.rows; ++y) {
        for (int x = 0; x < stroke.cols; ++x)
            kernel.at<float>((y - margin + size.height) % size.height,
                             (x - margin + size.width) % size.width) = stroke.at<float>(y, x);
    }
    cv::Mat spectrum, transfer;
    cv::dft(picture, spectrum, cv::DFT_COMPLEX_OUTPUT);
    cv::dft(kernel, transfer, cv::DFT_COMPLEX_OUTPUT);
    // Wiener: conj(H) / (|H|² + noise to signal) undoes the stroke where it left something
    // to undo, and leaves alone what it wiped out.
    cv::Mat restored;
    cv::mulSpectrums(spectrum, transfer, restored, 0, true);
    cv::Mat planes[2];
    cv::split(transfer, planes);
    const cv::Mat power = planes[0].mul(planes[0]) + planes[1].mul(planes[1]) + kNoise;
    cv::split(restored, planes);
    // Scaled so that what the stroke left alone, the paper's even tone, stays as it was.
    cv::divide(planes[0], power, planes[0], 1 + kNoise);
    cv::divide(planes[1], power, planes[1], 1 + kNoise);
    cv::merge(planes, 2, restored);
    cv::dft(restored, restored, cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    cv::Mat out;
    restored(cv::Rect(margin, margin, grey.cols, grey.rows)).convertTo(out, CV_8U, 255);
    return out;
}

} // namespace scan
