#include "scan/Cleaning.h"

#include <opencv2/imgproc.hpp>

namespace scan {

bool isDarkCard(const cv::Mat& grey) {
    // The paper covers most of a card, so the median is the paper's brightness.
    cv::Mat small;
    cv::resize(grey, small, cv::Size(64, 40), 0, 0, cv::INTER_AREA);
    std::vector<uchar> values(small.begin<uchar>(), small.end<uchar>());
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2] < 110;
}

void invertDarkPanels(cv::Mat& grey) {
    // On a small copy, where print is too thin to count: areas dark throughout and of a
    // size, not a line of print.
    const double f = 400.0 / std::max(grey.cols, grey.rows);
    if (std::min(grey.cols, grey.rows) * f < 17)
        return; // a sliver: no room for a panel, and too thin to be made smaller
    cv::Mat small;
    cv::resize(grey, small, cv::Size(), f, f, cv::INTER_AREA);
    cv::medianBlur(small, small, 7);
    cv::Mat mask = small < 110;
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
