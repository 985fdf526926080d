// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A least-squares line y = a + b x through points, each weighed.

namespace orbisk::audio {

struct LineFit {
    double n = 0; // the weights' sum (the points', unweighed)
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;

    void add(double x, double y, double w = 1) {
        n += w;
        sx += w * x;
        sy += w * y;
        sxx += w * x * x;
        sxy += w * x * y;
        syy += w * y * y;
    }
    // Whether the x spread enough for a line.
    bool fits() const { return n > 0 && det() > 1e-9 * n * n; }
    double a() const { return (sy * sxx - sx * sxy) / det(); }
    double b() const { return (n * sxy - sx * sy) / det(); }
    double mean() const { return sy / n; }
    // The squared error left by the line (by the mean, where the x do not
    // spread enough for a line).
    double error() const { return fits() ? syy - a() * sy - b() * sxy : syy - sy * sy / n; }

private:
    double det() const { return n * sxx - sx * sx; }
};

} // namespace orbisk::audio
