// The response picture as SVG: two panels with axes, grid, ticks and labels. Curves with more
// points than the panel has pixel columns are drawn as each column's minimum and maximum, so a
// dense comb keeps every tooth's depth.
#include <math.h>

#include <algorithm>

#include "response.h"
#include "text.h"

namespace chost {

using hostlib::format;

namespace {

// SVG user units. The margins leave both panels 1000 - 80 - 30 = 890 wide, so their left and right
// edges line up.
const double kWidth = 1000.0, kLeft = 80.0, kRight = 30.0;

// Text for an XML document: well-formed UTF-8 (else its bytes spelled out), no control
// characters, markup characters escaped.
std::string escape(const std::string& raw) {
    const std::string text = hostlib::validUtf8(raw, nullptr) ? raw : hostlib::printable(raw);
    std::string out;
    for (char c : text) {
        // The cast matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and
        // turn into spaces.
        if (static_cast<unsigned char>(c) < 0x20) {
            out += ' ';
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string num(double v) {
    return format("%.1f", v);
}

// Maps data values to picture coordinates. Both ranges must have a width above zero, and xMin must
// be positive on a log axis. From 10 Hz to 24000 Hz, 1000 Hz lies at about 0.592 of the width, so
// px gives about 606.6.
struct Panel {
    double top, height;
    double xMin, xMax, yMin, yMax;
    bool logX = false;
    double left() const { return kLeft; }
    double width() const { return kWidth - kLeft - kRight; }
    double px(double x) const {
        const double t = logX ? (log10(x) - log10(xMin)) / (log10(xMax) - log10(xMin))
                              : (x - xMin) / (xMax - xMin);
        return left() + t * width();
    }
    double py(double y) const {
        // Values outside the range are pinned to the edge, so a deep notch runs along the floor
        // instead of leaving the panel. The y axis is flipped because SVG counts downwards.
        const double c = std::min(std::max(y, yMin), yMax);
        return top + (yMax - c) / (yMax - yMin) * height;
    }
};

// Ticks at 1, 2 or 5 times a power of ten, about `count` of them over the range.
std::vector<double> niceTicks(double lo, double hi, int count, double* step) {
    // Takes the smallest round step not below the raw spacing. From -1.1 to 1.1 with a count of 6,
    // raw is about 0.37 and the step 0.5, which gives -1, -0.5, 0, 0.5 and 1. `hi` must be greater
    // than `lo`, or the logarithm fails.
    const double raw = (hi - lo) / count;
    const double mag = pow(10.0, floor(log10(raw)));
    double s = mag;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        s = m * mag;
        if (raw <= s) {
            break;
        }
    }
    *step = s;
    std::vector<double> ticks;
    // The small tolerances keep a tick lying exactly on either end despite rounding, and the sum
    // that lands almost on zero is set to 0 so that its label has no minus sign.
    for (double t = ceil(lo / s - 1e-9) * s; t <= hi + s * 1e-9; t += s) {
        ticks.push_back(fabs(t) < s * 1e-9 ? 0.0 : t);
    }
    return ticks;
}

std::string tickText(double v, double step) {
    // Just enough decimals to tell neighbouring ticks apart: a step of 0.5 needs one, 0.05 needs
    // two. The tolerance stops a step of 0.1 from being rounded up to two.
    const int decimals = step >= 1.0 ? 0 : int(ceil(-log10(step) - 1e-9));
    return format("%.*f", decimals, v);
}

std::string frequencyText(double f) {
    return f >= 1000.0 ? format("%gk", f / 1000.0) : format("%g", f);
}

// A polyline through (x, y) points in the panel; per pixel column the minimum and maximum.
std::string curve(const Panel& p, const std::vector<double>& xs, const std::vector<double>& ys,
                  const char* colour) {
    std::string points;
    int column = -1;
    double lo = 0.0, hi = 0.0, first = 0.0;
    int n = 0;
    // Writes out the finished column. A lone point is drawn as it is; several become a vertical
    // stroke from the highest to the lowest, so no extreme is lost. With n at 0, before the first
    // point, it writes nothing.
    auto flush = [&]() {
        if (n == 0) {
            return;
        }
        if (n == 1) {
            points += num(column) + "," + num(p.py(first)) + " ";
        } else {
            points +=
                num(column) + "," + num(p.py(hi)) + " " + num(column) + "," + num(p.py(lo)) + " ";
        }
    };
    for (size_t i = 0; i < xs.size(); ++i) {
        // px does not clamp, so points outside the x range are left out here.
        if (xs[i] < p.xMin || xs[i] > p.xMax) {
            continue;
        }
        const int c = int(lround(p.px(xs[i])));
        // A column closes as soon as the next point falls into another one, which is why the x
        // values must come in ascending order.
        if (c != column) {
            flush();
            column = c;
            lo = hi = first = ys[i];
            n = 0;
        }
        lo = std::min(lo, ys[i]);
        hi = std::max(hi, ys[i]);
        ++n;
    }
    // The last column has no successor to close it.
    flush();
    return "<polyline fill=\"none\" stroke=\"" + std::string(colour) +
           "\" stroke-width=\"1.2\" stroke-linejoin=\"round\" points=\"" + points + "\"/>\n";
}

std::string frame(const Panel& p, const std::string& xLabel, const std::string& yLabel) {
    std::string s;
    s += "<rect x=\"" + num(p.left()) + "\" y=\"" + num(p.top) + "\" width=\"" + num(p.width()) +
         "\" height=\"" + num(p.height) + "\" fill=\"#fbfbfd\" stroke=\"#444\"/>\n";
    const double bottom = p.top + p.height;
    s += "<text x=\"" + num(p.left() + p.width() / 2) + "\" y=\"" + num(bottom + 38) +
         "\" text-anchor=\"middle\" font-size=\"13\">" + escape(xLabel) + "</text>\n";
    // The text is moved to its place first and then turned, so it rotates about its own anchor and
    // not about the picture's corner.
    s += "<text transform=\"translate(22," + num(p.top + p.height / 2) +
         ") rotate(-90)\" text-anchor=\"middle\" font-size=\"13\">" + escape(yLabel) + "</text>\n";
    return s;
}

std::string xTick(const Panel& p, double x, const std::string& label, bool major) {
    const double X = p.px(x), bottom = p.top + p.height;
    std::string s = "<line x1=\"" + num(X) + "\" y1=\"" + num(p.top) + "\" x2=\"" + num(X) +
                    "\" y2=\"" + num(bottom) + "\" stroke=\"" + (major ? "#ccc" : "#eee") +
                    "\"/>\n";
    // Minor ticks get only a pale grid line; their label is ignored, so callers may pass one
    // either way.
    if (major) {
        s += "<line x1=\"" + num(X) + "\" y1=\"" + num(bottom) + "\" x2=\"" + num(X) + "\" y2=\"" +
             num(bottom + 5) + "\" stroke=\"#444\"/>\n";
        s += "<text x=\"" + num(X) + "\" y=\"" + num(bottom + 18) +
             "\" text-anchor=\"middle\" font-size=\"11\">" + escape(label) + "</text>\n";
    }
    return s;
}

std::string yTick(const Panel& p, double y, const std::string& label) {
    const double Y = p.py(y);
    return "<line x1=\"" + num(p.left()) + "\" y1=\"" + num(Y) + "\" x2=\"" +
           num(p.left() + p.width()) + "\" y2=\"" + num(Y) + "\" stroke=\"#ddd\"/>\n" +
           "<line x1=\"" + num(p.left() - 5) + "\" y1=\"" + num(Y) + "\" x2=\"" + num(p.left()) +
           "\" y2=\"" + num(Y) + "\" stroke=\"#444\"/>\n" + "<text x=\"" + num(p.left() - 8) +
           "\" y=\"" + num(Y + 4) + "\" text-anchor=\"end\" font-size=\"11\">" + escape(label) +
           "</text>\n";
}

std::string magnitudePanel(const Measurement& m, double top) {
    const double nyquist = m.rate / 2.0;
    double hi = -300.0, lo = 300.0;
    for (double d : m.magnitudeDb) {
        hi = std::max(hi, d);
        lo = std::min(lo, d);
    }
    // Without bins the search limits would still stand, with the top below the bottom. Zeros give
    // an axis from -6 to 6 dB instead.
    if (m.magnitudeDb.empty()) {
        hi = lo = 0.0;
    }
    // 6 dB steps; at most 72 dB shown below the top, deeper notches reach the floor.
    const double yMax = 6.0 * ceil((hi + 1.0) / 6.0);
    // With a top at 0 dB and a notch at -300, yMax is 6 and yMin is raised from -306 to -66. A
    // flat 4 dB response would get 0 to 6, so the last step widens it to the minimum of 12 dB,
    // from -6 to 6.
    double yMin = 6.0 * floor((lo - 1.0) / 6.0);
    yMin = std::max(yMin, yMax - 72.0);
    yMin = std::min(yMin, yMax - 12.0);
    Panel p{top, 330.0, 10.0, nyquist, yMin, yMax, true};
    std::string s = frame(p, "Frequency (Hz)", "Magnitude (dB)");
    for (double decade = 10.0; decade <= nyquist; decade *= 10.0) {
        // Lines at 1 to 9 times each decade, labelled at 1, 2 and 5. With a Nyquist frequency of
        // 24000 Hz the last one is 20k, since 30000 is past the edge.
        for (int k = 1; k <= 9; ++k) {
            const double f = decade * k;
            if (f > nyquist) {
                break;
            }
            const bool major = k == 1 || k == 2 || k == 5;
            s += xTick(p, f, frequencyText(f), major);
        }
    }
    const double step = yMax - yMin > 48.0 ? 12.0 : 6.0;
    for (double y = yMax; y >= yMin - 1e-9; y -= step) {
        s += yTick(p, y, format("%.0f", y));
    }
    s += "<text x=\"" + num(p.left() + p.width()) + "\" y=\"" + num(top - 6) +
         "\" text-anchor=\"end\" font-size=\"11\" fill=\"#555\">" +
         escape(format("10 Hz to %s Hz (Nyquist), %zu FFT bins", frequencyText(nyquist).c_str(),
                       m.frequencyHz.size())) +
         "</text>\n";
    // Drawn last, because SVG paints in document order and the grid would otherwise cover the
    // curve.
    s += curve(p, m.frequencyHz, m.magnitudeDb, "#1f5fbf");
    return s;
}

std::string impulsePanel(const Measurement& m, double top) {
    // The first part: until the response is 60 dB down, at least 10 ms, at most one second.
    double peak = 0.0;
    for (float v : m.impulse) {
        peak = std::max(peak, fabs(double(v)));
    }
    size_t end = 1;
    for (size_t i = 0; i < m.impulse.size(); ++i) {
        // Keeps the last sample above a thousandth of the peak, so a later echo still counts after
        // a quiet gap.
        if (fabs(double(m.impulse[i])) > peak * 1.0e-3) {
            end = i + 1;
        }
    }
    // 5 % of room is added after that sample: a response of 4800 samples at 48000 Hz is 100 ms and
    // gets a 105 ms axis, with ticks every 20 ms.
    const double spanMs = std::min(std::max(double(end) / m.rate * 1000.0 * 1.05, 10.0), 1000.0);
    // A silent response gets an axis from -1 to 1, as a range of zero would make py divide by
    // zero.
    const double a = peak > 0.0 ? peak * 1.1 : 1.0;
    Panel p{top, 200.0, 0.0, spanMs, -a, a, false};
    std::string s = frame(p, "Time (ms)", "Amplitude");
    double step = 0.0;
    for (double t : niceTicks(0.0, spanMs, 10, &step)) {
        s += xTick(p, t, tickText(t, step), true);
    }
    for (double y : niceTicks(-a, a, 6, &step)) {
        s += yTick(p, y, tickText(y, step));
    }
    s += "<text x=\"" + num(p.left() + p.width()) + "\" y=\"" + num(top - 6) +
         "\" text-anchor=\"end\" font-size=\"11\" fill=\"#555\">" +
         escape(format("impulse response, first %s", tickText(spanMs, 0.1).c_str())) +
         " ms</text>\n";
    std::vector<double> xs, ys;
    // One sample more than the span needs, so that the curve reaches the right edge; curve() drops
    // what lies beyond it.
    const size_t shown = std::min(m.impulse.size(), size_t(ceil(spanMs / 1000.0 * m.rate)) + 1);
    for (size_t i = 0; i < shown; ++i) {
        xs.push_back(double(i) / m.rate * 1000.0);
        ys.push_back(double(m.impulse[i]));
    }
    s += curve(p, xs, ys, "#bf3f1f");
    return s;
}

} // namespace

// Stacks the parts from the top down. Four title lines take 96 units, so the first panel starts at
// 116, the second at 526, and the picture is 781 high. The 330 and 200 used here must match the
// heights given to the Panels in magnitudePanel and impulsePanel, or the parts would overlap or
// drift apart.
std::string responseSvg(const Measurement& m, const std::vector<std::string>& titleLines) {
    const double titleHeight = 24.0 + 18.0 * double(titleLines.size());
    const double magTop = titleHeight + 20.0;
    const double impTop = magTop + 330.0 + 80.0;
    const double height = impTop + 200.0 + 55.0;
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" +
         num(height) + "\" viewBox=\"0 0 " + num(kWidth) + " " + num(height) +
         "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    for (size_t i = 0; i < titleLines.size(); ++i) {
        // The first line's string closes the font-size quote itself and opens one for the weight,
        // so the shared closing quote fits both cases.
        s += "<text x=\"" + num(kLeft) + "\" y=\"" + num(28.0 + 18.0 * double(i)) +
             "\" font-size=\"" + (i == 0 ? "17\" font-weight=\"bold" : "12") + "\">" +
             escape(titleLines[i]) + "</text>\n";
    }
    s += magnitudePanel(m, magTop);
    s += impulsePanel(m, impTop);
    s += "</svg>\n";
    return s;
}

} // namespace chost
