// The --html page's data read back, for the tests: its script element's
// JSON, its typed arrays as numbers, a face in the readable form
// (tool/pictures/viewer/README.md gives both forms).
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace page_reader
{

using json = nlohmann::json;

// the data of a page, read back from its script element
inline json page_data(const std::string &page)
{
    const std::string open = "<script type=\"application/json\" id=\"mesh-data\">";
    size_t begin = page.find(open);
    EXPECT_NE(begin, std::string::npos);
    begin += open.size();
    size_t end = page.find("</script>", begin);
    return json::parse(page.substr(begin, end - begin));
}

// A typed array of the data, {type, base64}, read back as numbers.
inline std::vector<double> numbers(const json &field)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes;
    uint32_t word = 0;
    int bits = 0;
    for (char c : field.at("base64").get<std::string>())
    {
        if (c == '=')
            break;
        word = word << 6 | uint32_t(digits.find(c));
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            bytes.push_back(uint8_t(word >> bits));
        }
    }
    std::string type = field.at("type");
    size_t width = type == "uint8" ? 1 : type == "uint16" ? 2 : 4;
    EXPECT_EQ(bytes.size() % width, 0u) << type;
    std::vector<double> out;
    for (size_t k = 0; k + width <= bytes.size(); k += width)
    {
        uint32_t v = 0;
        for (size_t b = 0; b < width; ++b)
            v |= uint32_t(bytes[k + b]) << (8 * b);
        out.push_back(type == "float32" ? double(std::bit_cast<float>(v)) : double(v));
    }
    return out;
}

// the k-th number of a list given as a typed array, or as null for k + 1
inline double counted(const json &field, size_t k)
{
    return field.is_null() ? double(k + 1) : numbers(field).at(k);
}

// A face of the page's data in the readable form, its corners by the
// points' numbers: {input, output, points, fill, reasons, group, material}.
inline json face(const json &data, const char *side, size_t k)
{
    const json &faces = data[side];
    std::vector<double> sizes = faces["sizes"].is_null() ? std::vector<double>(faces["count"], 3.0)
                                                         : numbers(faces["sizes"]);
    std::vector<double> corners = numbers(faces["corners"]);
    size_t first = 0;
    for (size_t j = 0; j < k; ++j)
        first += size_t(sizes.at(j));
    json out = {{"input", counted(faces["input"], k)}, {"output", counted(faces["output"], k)}};
    out["points"] = json::array();
    for (size_t j = first; j < first + size_t(sizes.at(k)); ++j)
        out["points"].push_back(counted(data["point_numbers"], size_t(corners.at(j))));
    const json &kind = data["kinds"].at(size_t(numbers(faces["kind"]).at(k)));
    out["fill"] = kind["fill"];
    out["reasons"] = kind["reasons"];
    for (const char *name : {"group", "material"})
        if (!faces[name].is_null() && numbers(faces[name]).at(k) != 0)
            out[name] = numbers(faces[name]).at(k) - 1;
    return out;
}

// The pairs of the page's data in the readable form: {number, input,
// output, old_edge, new_edge, reasons}, and reverted: true for a pair put
// back.
inline json pairs(const json &data)
{
    const json &p = data["pairs"];
    std::vector<double> input = numbers(p["input"]);
    std::vector<double> output = p["output"].is_null() ? input : numbers(p["output"]);
    std::vector<double> old_edge = numbers(p["old_edge"]), new_edge = numbers(p["new_edge"]);
    std::vector<double> bits = numbers(p["reasons"]);
    json out = json::array();
    for (size_t k = 0; k < p["count"].get<size_t>(); ++k)
    {
        auto two = [k](const std::vector<double> &list) { return json({list.at(2 * k), list.at(2 * k + 1)}); };
        json pair = {{"number", counted(p["number"], k)},     {"input", two(input)},
                     {"output", two(output)},                 {"old_edge", two(old_edge)},
                     {"new_edge", two(new_edge)},             {"reasons", json::array()}};
        for (size_t j = 0; j < p["reason_keys"].size(); ++j)
            if (uint32_t(bits.at(k)) >> j & 1)
                pair["reasons"].push_back(p["reason_keys"][j]);
        if (!p["reverted"].is_null() && numbers(p["reverted"]).at(k) != 0)
            pair["reverted"] = true;
        out.push_back(pair);
    }
    return out;
}

} // namespace page_reader
