#include "scan/CardFinder.h"

#include <leptonica/allheaders.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace scan {
namespace {

constexpr int kWorkSide = 800; // outlines are looked for on a smaller copy

double distance(cv::Point2f a, cv::Point2f b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Long side over short side: a business card's are 1.55 (85 × 55 mm) to 1.8 (90 × 50 mm).
double proportion(const Corners& c) {
    const double width = (distance(c[0], c[1]) + distance(c[3], c[2])) / 2;
    const double height = (distance(c[0], c[3]) + distance(c[1], c[2])) / 2;
    return std::max(width, height) / std::max(1.0, std::min(width, height));
}

constexpr double kNarrowestCard = 1.45;
constexpr double kWidestCard = 1.95;

// A card whose band or panel is about as dark as the desk is found without it: only the
// paper stands out. A card has a card's proportions, so an outline that has not is grown
// outwards to the furthest straight edge parallel to one of its sides that gives them: the
// card's own edge, where the colour steps alike all along the side. The desk's grain steps
// this way and that and averages out; print inside the band covers too little of the side.
Corners grownToCardShape(const Corners& c, const cv::Mat& blurred) {
    if (proportion(c) >= kNarrowestCard && proportion(c) <= kWidestCard)
        return c;
    cv::Mat lab;
    cv::cvtColor(blurred, lab, cv::COLOR_BGR2Lab);
    lab.convertTo(lab, CV_32FC3);
    const double width = (distance(c[0], c[1]) + distance(c[3], c[2])) / 2;
    const double height = (distance(c[0], c[3]) + distance(c[1], c[2])) / 2;
    const cv::Point2f centre = (c[0] + c[1] + c[2] + c[3]) / 4;
    const cv::Rect inside(0, 0, lab.cols, lab.rows);
    constexpr int kSamples = 60;
    int bestSide = -1;
    double bestOffset = 0, bestStrength = 0;
    for (int side = 0; side < 4; ++side) {
        const cv::Point2f a = c[side], b = c[(side + 1) % 4];
        const cv::Point2f along = (b - a) / float(std::max(1.0, distance(a, b)));
        cv::Point2f out(along.y, -along.x);
        if (out.dot((a + b) / 2 - centre) < 0)
            out = -out;
        const double across = side % 2 == 0 ? height : width;
        const double other = side % 2 == 0 ? width : height;
        std::vector<double> strength;
        for (int offset = 2; offset < across; ++offset) {
            cv::Vec3f step(0, 0, 0);
            int n = 0;
            for (int i = 0; i < kSamples; ++i) {
                const cv::Point2f p = a + (b - a) * (0.1f + 0.8f * float(i) / (kSamples - 1));
                const cv::Point p0(p + out * (float(offset) - 1.5f));
                const cv::Point p1(p + out * (float(offset) + 1.5f));
                if (!inside.contains(p0) || !inside.contains(p1))
                    continue;
                step += lab.at<cv::Vec3f>(p1) - lab.at<cv::Vec3f>(p0);
                ++n;
            }
            if (n < kSamples * 3 / 4)
                break;
            step /= float(n);
            strength.push_back(std::abs(step[0]) + std::abs(step[1]) + std::abs(step[2]));
        }
        const std::size_t from = std::max<std::size_t>(1, std::size_t(across / 10));
        if (strength.size() < from + 3)
            continue;
        std::vector<double> sorted = strength;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double floor = std::max(8.0, 6 * sorted[sorted.size() / 2]);
        for (std::size_t k = strength.size() - 2; k >= from; --k) {
            const double offset = double(k + 2);
            const double grown =
                std::max(across + offset, other) / std::min(across + offset, other);
            if (strength[k] >= floor && strength[k] >= strength[k - 1] &&
                strength[k] >= strength[k + 1] && grown >= kNarrowestCard && grown <= kWidestCard) {
                if (strength[k] > bestStrength) {
                    bestSide = side;
                    bestOffset = offset;
                    bestStrength = strength[k];
                }
                break;
            }
        }
    }
    if (bestSide < 0)
        return c;
    Corners grown = c;
    const cv::Point2f a = c[bestSide], b = c[(bestSide + 1) % 4];
    const cv::Point2f along = (b - a) / float(std::max(1.0, distance(a, b)));
    cv::Point2f out(along.y, -along.x);
    if (out.dot((a + b) / 2 - centre) < 0)
        out = -out;
    grown[bestSide] += out * float(bestOffset);
    grown[(bestSide + 1) % 4] += out * float(bestOffset);
    return grown;
}

Corners ordered(const std::vector<cv::Point>& quad, double scale) {
    std::vector<cv::Point2f> p;
    for (const cv::Point& q : quad)
        p.emplace_back(float(q.x / scale), float(q.y / scale));
    // Top left has the smallest x + y, bottom right the largest; top right the smallest y − x.
    auto sum = [](const cv::Point2f& a) { return a.x + a.y; };
    auto diff = [](const cv::Point2f& a) { return a.y - a.x; };
    Corners c;
    c[0] = *std::min_element(p.begin(), p.end(), [&](auto a, auto b) { return sum(a) < sum(b); });
    c[2] = *std::max_element(p.begin(), p.end(), [&](auto a, auto b) { return sum(a) < sum(b); });
    c[1] = *std::min_element(p.begin(), p.end(), [&](auto a, auto b) { return diff(a) < diff(b); });
    c[3] = *std::max_element(p.begin(), p.end(), [&](auto a, auto b) { return diff(a) < diff(b); });
    return c;
}

// A candidate outline: four corners, convex, a fair share of the photo, and filling its
// hull (a card, not a shadow's ragged edge).
struct Candidate {
    std::vector<cv::Point> quad;
    double area = 0;
};

// Whether a side of the outline runs along the photo's frame: then it is a shadow's or the
// desk's edge meeting the frame, or a card the photo cuts, not a card lying in the photo.
bool alongTheFrame(const std::vector<cv::Point>& quad, cv::Size size) {
    const int near = std::max(3, std::max(size.width, size.height) / 100);
    const auto onEdge = [&](const cv::Point& p, int edge) {
        switch (edge) {
        case 0:
            return p.x < near;
        case 1:
            return p.y < near;
        case 2:
            return p.x >= size.width - near;
        default:
            return p.y >= size.height - near;
        }
    };
    for (std::size_t i = 0; i < quad.size(); ++i) {
        const cv::Point& a = quad[i];
        const cv::Point& b = quad[(i + 1) % quad.size()];
        for (int edge = 0; edge < 4; ++edge) {
            if (onEdge(a, edge) && onEdge(b, edge))
                return true;
        }
    }
    return false;
}

std::optional<Candidate> bestQuad(const cv::Mat& mask, double photoArea) {
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::optional<Candidate> best;
    for (const auto& contour : contours) {
        const double area = cv::contourArea(contour);
        if (area < 0.08 * photoArea || area > 0.97 * photoArea)
            continue;
        std::vector<cv::Point> hull;
        cv::convexHull(contour, hull);
        if (area < 0.85 * cv::contourArea(hull))
            continue;
        std::vector<cv::Point> quad;
        const double perimeter = cv::arcLength(hull, true);
        for (double eps = 0.01; eps <= 0.06 && quad.size() != 4; eps += 0.005)
            cv::approxPolyDP(hull, quad, eps * perimeter, true);
        if (quad.size() != 4 || !cv::isContourConvex(quad) || alongTheFrame(quad, mask.size()))
            continue;
        const double quadArea = cv::contourArea(quad);
        if (quadArea < 0.9 * area || quadArea > 1.15 * area)
            continue;
        if (!best || quadArea > best->area)
            best = Candidate{quad, quadArea};
    }
    return best;
}

// Leptonica wants a 1-bit picture for its skew search.
PIX* toPix(const cv::Mat& binary) {
    PIX* pix = pixCreate(binary.cols, binary.rows, 1);
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < binary.rows; ++y) {
        const uchar* row = binary.ptr<uchar>(y);
        l_uint32* line = data + y * wpl;
        for (int x = 0; x < binary.cols; ++x) {
            if (row[x])
                SET_DATA_BIT(line, x);
        }
    }
    return pix;
}

} // namespace

std::optional<Corners> findCard(const cv::Mat& photo) {
    if (photo.empty())
        return std::nullopt;
    const double scale = double(kWorkSide) / std::max(photo.cols, photo.rows);
    cv::Mat small;
    cv::resize(photo, small, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::Mat blurred;
    cv::GaussianBlur(small, blurred, cv::Size(7, 7), 0);
    const double photoArea = double(small.cols) * small.rows;

    // A card stands out by its brightness (light card on a desk, or a dark card on a light
    // one), by its colour or by its edges; each gives a mask, the largest card-like outline wins.
    std::vector<cv::Mat> masks;
    cv::Mat grey, hsv, mask;
    cv::cvtColor(blurred, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    masks.push_back(mask.clone());
    masks.push_back(255 - mask);
    cv::cvtColor(blurred, hsv, cv::COLOR_BGR2HSV);
    std::vector<cv::Mat> channels;
    cv::split(hsv, channels);
    cv::threshold(channels[1], mask, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    masks.push_back(mask.clone());
    // What differs from the desk, whose colour the photo's border shows: a card whose top is
    // a dark coloured band stands out by neither brightness nor saturation there.
    {
        cv::Mat lab;
        cv::cvtColor(blurred, lab, cv::COLOR_BGR2Lab);
        const int bw = std::max(2, small.cols / 25), bh = std::max(2, small.rows / 25);
        std::vector<cv::Vec3b> border;
        for (int y = 0; y < lab.rows; ++y) {
            for (int x = 0; x < lab.cols; ++x) {
                if (y < bh || y >= lab.rows - bh || x < bw || x >= lab.cols - bw)
                    border.push_back(lab.at<cv::Vec3b>(y, x));
            }
        }
        cv::Vec3f desk;
        for (int c = 0; c < 3; ++c) {
            std::vector<uchar> values;
            for (const cv::Vec3b& v : border)
                values.push_back(v[c]);
            std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
            desk[c] = values[values.size() / 2];
        }
        cv::Mat distance(lab.size(), CV_8UC1);
        for (int y = 0; y < lab.rows; ++y) {
            for (int x = 0; x < lab.cols; ++x) {
                const cv::Vec3b v = lab.at<cv::Vec3b>(y, x);
                const float d =
                    std::hypot(std::hypot(v[0] - desk[0], v[1] - desk[1]), v[2] - desk[2]);
                distance.at<uchar>(y, x) = cv::saturate_cast<uchar>(d * 2);
            }
        }
        cv::threshold(distance, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        masks.push_back(mask.clone());
    }
    cv::Mat edges;
    cv::Canny(grey, edges, 30, 90);
    cv::dilate(edges, edges, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    masks.push_back(edges);

    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9));
    std::optional<Candidate> best;
    for (cv::Mat& m : masks) {
        // Close the gaps that printing and glare leave inside a card, then cut thin links to
        // the desk.
        cv::morphologyEx(m, m, cv::MORPH_CLOSE, kernel);
        cv::morphologyEx(m, m, cv::MORPH_OPEN, kernel);
        const std::optional<Candidate> c = bestQuad(m, photoArea);
        if (c && (!best || c->area > best->area))
            best = c;
    }
    if (!best)
        return std::nullopt;
    Corners corners = grownToCardShape(ordered(best->quad, 1.0), blurred);
    for (cv::Point2f& p : corners)
        p /= float(scale);
    return corners;
}

cv::Mat straighten(const cv::Mat& photo, const Corners& c) {
    const auto length = [](cv::Point2f a, cv::Point2f b) {
        return std::hypot(a.x - b.x, a.y - b.y);
    };
    const double width = (length(c[0], c[1]) + length(c[3], c[2])) / 2;
    const double height = (length(c[0], c[3]) + length(c[1], c[2])) / 2;
    const double f = kCardSide / std::max(width, height);
    const cv::Size size(std::max(1, int(std::lround(width * f))),
                        std::max(1, int(std::lround(height * f))));
    const cv::Point2f target[4] = {{0, 0},
                                   {float(size.width - 1), 0},
                                   {float(size.width - 1), float(size.height - 1)},
                                   {0, float(size.height - 1)}};
    const cv::Mat transform = cv::getPerspectiveTransform(c.data(), target);
    cv::Mat card;
    cv::warpPerspective(photo, card, transform, size, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    return card;
}

cv::Mat deskew(const cv::Mat& card, double* angle) {
    // Leptonica's notes on stderr are no message of this program.
    static const bool quiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        return true;
    }();
    (void)quiet;
    if (angle)
        *angle = 0;
    if (card.empty())
        return card;
    cv::Mat grey = card, binary;
    if (card.channels() == 3)
        cv::cvtColor(card, grey, cv::COLOR_BGR2GRAY);
    cv::adaptiveThreshold(grey, binary, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 31,
                          15);
    PIX* pix = toPix(binary);
    l_float32 found = 0, confidence = 0;
    const bool ok = pixFindSkew(pix, &found, &confidence) == 0;
    pixDestroy(&pix);
    // Leptonica gives the clockwise turn that levels the text, in degrees; OpenCV turns
    // counter-clockwise.
    if (!ok || confidence < 2.5 || std::abs(found) < 0.2)
        return card;
    if (angle)
        *angle = found;
    const cv::Point2f centre(card.cols / 2.0f, card.rows / 2.0f);
    const cv::Mat rotation = cv::getRotationMatrix2D(centre, -found, 1.0);
    cv::Mat levelled;
    cv::warpAffine(card, levelled, rotation, card.size(), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    return levelled;
}

cv::Mat cardOf(const cv::Mat& photo, bool* outlineFound) {
    const std::optional<Corners> corners = findCard(photo);
    if (outlineFound)
        *outlineFound = corners.has_value();
    if (corners)
        return deskew(straighten(photo, *corners));
    cv::Mat whole;
    const double f = double(kCardSide) / std::max(photo.cols, photo.rows);
    cv::resize(photo, whole, cv::Size(), f, f, f < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
    return deskew(whole);
}

} // namespace scan
