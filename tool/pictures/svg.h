// The few SVG pieces the picture is drawn with: points and boxes in the
// plane, compact path data, and text made safe for XML.
#pragma once

#include <algorithm>
#include <limits>
#include <string>

namespace tool
{

struct point2
{
    double x = 0, y = 0;
};

struct box
{
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
    double x1 = -x0, y1 = -x0;

    void add(point2 p)
    {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    void add(const box &b)
    {
        add(point2{b.x0, b.y0});
        add(point2{b.x1, b.y1});
    }
    bool empty() const { return x0 > x1; }
    bool meets(const box &o) const
    {
        return !empty() && !o.empty() && x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1;
    }
    bool holds(point2 p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
    point2 middle() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
};

// Path data in tenths of a pixel, each figure after the first point in
// relative steps: short, and exact enough for any screen. A step of no
// length is left out, but for a figure's first.
class path_data
{
  public:
    void move(point2 p);
    void line(point2 p);
    void close() { text += 'z'; }
    // a circle of radius r around p
    void circle(point2 p, double r);
    bool empty() const { return text.empty(); }
    const std::string &str() const { return text; }

  private:
    void pair(long x, long y);

    std::string text;
    long at_x = 0, at_y = 0;
    bool figure_drawn = false; // a step taken since the last move
};

// text with &, <, > and " written as XML entities
std::string escaped(const std::string &text);

// a number with two decimals, whatever the locale
std::string fixed(double v);

} // namespace tool
