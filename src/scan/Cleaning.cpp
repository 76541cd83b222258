#include "scan/Cleaning.h"

#include "scan/Smear.h"

#include <opencv2/imgproc.hpp>

namespace scan {

namespace {

uchar percentile(const cv::Mat& small, double share) {
    std::vector<uchar> values(small.begin<uchar>(), small.end<uchar>());
    const auto at = values.begin() + std::ptrdiff_t(double(values.size() - 1) * share);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// A copy small enough that print is thin on it, its long side 400 pixels.
cv::Mat smallCopy(const cv::Mat& grey) {
    const double f = 400.0 / std::max(grey.cols, grey.rows);
    cv::Mat small;
    cv::resize(grey, small, cv::Size(), f, f, cv::INTER_AREA);
    return small;
}

} // namespace

bool isDarkCard(const cv::Mat& grey) {
    // The paper covers most of a card, so the median is the paper's brightness.
    cv::Mat small;
    cv::resize(grey, small, cv::Size(64, 40), 0, 0, cv::INTER_AREA);
    if (percentile(small, 0.5) >= 110)
        return false;
    // A light card in dim light or in a shadow is dark too: its print is darker than the
    // paper round it, where a dark card's print is lighter.
    if (std::min(grey.cols, grey.rows) * 400.0 / std::max(grey.cols, grey.rows) < 15)
        return true; // a sliver: too thin to tell
    small = smallCopy(grey);
    cv::Mat paper;
    cv::medianBlur(small, paper, 15);
    cv::Mat departure;
    cv::subtract(small, paper, departure, cv::noArray(), CV_16S);
    return cv::countNonZero(departure > 20) >= cv::countNonZero(departure < -20);
}

void invertDarkPanels(cv::Mat& grey) {
    // On a small copy, where print is too thin to count: areas dark throughout and of a
    // size, not a line of print.
    const double f = 400.0 / std::max(grey.cols, grey.rows);
    if (std::min(grey.cols, grey.rows) * f < 17)
        return; // a sliver: no room for a panel, and too thin to be made smaller
    cv::Mat small = smallCopy(grey);
    cv::medianBlur(small, small, 7);
    // Dark beside the paper, not beside white: a shadow or dim light darkens the paper
    // too, never to half of what it is in full light.
    const int dark = std::min(110, int(percentile(small, 0.8)) * 48 / 100);
    cv::Mat mask = small < dark;
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(17, 17)));
    // The print inside a panel is part of it: each panel's outline filled.
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(mask, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    mask.setTo(0);
    cv::drawContours(mask, outlines, -1, cv::Scalar(255), cv::FILLED);
    const double share = double(cv::countNonZero(mask)) / double(mask.total());
    if (share < 0.03 || share > 0.7)
        return;
    cv::resize(mask, mask, grey.size(), 0, 0, cv::INTER_NEAREST);
    cv::Mat inverted = 255 - grey;
    inverted.copyTo(grey, mask);
}

cv::Mat cleanForReading(const cv::Mat& card) {
    cv::Mat grey;
    if (card.channels() == 3)
        cv::cvtColor(card, grey, cv::COLOR_BGR2GRAY);
    else
        grey = card.clone();
    // Before anything is cut to paper white: the smear is undone on the grey as the camera
    // took it.
    grey = unsmeared(grey, findSmear(grey));
    if (isDarkCard(grey))
        cv::bitwise_not(grey, grey);
    invertDarkPanels(grey);

    // The paper alone, the print closed away: dividing by it evens out light and shade.
    const int k = std::max(15, (std::min(grey.cols, grey.rows) / 25) | 1);
    cv::Mat paper;
    cv::morphologyEx(grey, paper, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));
    cv::GaussianBlur(paper, paper, cv::Size(k, k), 0);
    cv::Mat even;
    cv::divide(grey, paper, even, 255.0);

    // What is close to white is paper: its grain and the camera's noise would otherwise
    // become specks when Tesseract cuts the picture to black and white.
    even.setTo(255, even > kPaperGrey);
    // Left grey: Tesseract cuts it to black and white for finding the lines, and reads the
    // characters from the grey, which keeps thin strokes that a cut of ours lost.
    return even;
}

} // namespace scan
