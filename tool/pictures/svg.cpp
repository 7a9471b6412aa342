#include "tool/pictures/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tool/utf8.h"

namespace tool
{

namespace
{

// a point far out of the picture is drawn where the clip hides it, near
// enough that every step from one point to the next fits a long
long tenths(double v)
{
    return std::isnan(v) ? 0 : std::lround(std::clamp(v, -1e7, 1e7) * 10);
}

std::string number(long t)
{
    std::string s = t < 0 ? "-" : "";
    unsigned long a = t < 0 ? 0UL - static_cast<unsigned long>(t) : static_cast<unsigned long>(t);
    s += std::to_string(a / 10);
    if (a % 10)
        s += "." + std::to_string(a % 10);
    return s;
}

} // namespace

void path_data::move(point2 p)
{
    long x = tenths(p.x), y = tenths(p.y);
    text += 'M';
    pair(x, y);
    at_x = x, at_y = y;
    figure_drawn = false;
}

void path_data::line(point2 p)
{
    long x = tenths(p.x), y = tenths(p.y);
    // a step to where the path is draws nothing, but a figure's first (a
    // line of no length is a dot): a polygon of many corners to the pixel
    // is written as the corners that show
    if (x == at_x && y == at_y && figure_drawn)
        return;
    text += 'l';
    pair(x - at_x, y - at_y);
    at_x = x, at_y = y;
    figure_drawn = true;
}

void path_data::circle(point2 p, double r)
{
    move({p.x - r, p.y});
    std::string d = number(tenths(2 * r)), rr = number(tenths(r));
    text += "a" + rr + " " + rr + " 0 1 0 " + d + " 0a" + rr + " " + rr + " 0 1 0-" + d + " 0";
}

void path_data::pair(long x, long y)
{
    text += number(x);
    if (y >= 0)
        text += ' ';
    text += number(y);
}

// names are bytes from the file: the picture stays valid XML whatever they hold
std::string escaped(const std::string &text)
{
    return xml_escaped(text);
}

std::string fixed(double v)
{
    v += 0.0; // -0 as 0
    char text[32];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
    return r.ec == std::errc() ? std::string(text, r.ptr) : "0";
}

} // namespace tool
