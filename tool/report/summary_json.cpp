// The summary as JSON: the fields and their order are documented in the README.
//
// The report of a million triangles is tens of MB: it is written as it is
// produced, each key and each list element dumped on its own, so that its
// memory does not grow with the mesh.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/report/summary.h"

namespace tool
{

namespace
{

using json = nlohmann::ordered_json;

// two numbers written as a list of two
struct number_pair
{
    uint64_t first, second;
};

// One JSON text written piece by piece: containers opened and closed here,
// every key and scalar dumped by the library, with a bad byte of a name
// written as U+FFFD instead of ending the report.
class json_stream
{
  public:
    explicit json_stream(std::FILE *to) : out(to) {}

    void open_object() { open('{'); }
    void open_array() { open('['); }
    void close_object() { close('}'); }
    void close_array() { close(']'); }

    // the next member's name; its value follows
    void key(std::string_view name)
    {
        separate();
        if (plain(name))
        {
            std::fputc('"', out);
            std::fwrite(name.data(), 1, name.size(), out);
            std::fputc('"', out);
        }
        else
            put(json(name));
        std::fputc(':', out);
        after_key = true;
    }

    void value(const json &v)
    {
        separate();
        put(v);
    }
    // the report's numbers by the million: written as they are, with no
    // document made for each
    template <typename T>
        requires(std::unsigned_integral<T> && !std::same_as<T, bool>)
    void value(T n)
    {
        separate();
        put_number(n);
    }
    void value(const number_pair &p)
    {
        separate();
        std::fputc('[', out);
        put_number(p.first);
        std::fputc(',', out);
        put_number(p.second);
        std::fputc(']', out);
    }

    template <typename T> void member(std::string_view name, const T &v)
    {
        key(name);
        value(v);
    }

  private:
    // a name JSON writes as it is, between quotes
    static bool plain(std::string_view name)
    {
        return std::all_of(name.begin(), name.end(),
                           [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    }
    void put_number(uint64_t n)
    {
        char digits[24];
        char *end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        std::fwrite(digits, 1, size_t(end - digits), out);
    }
    void separate()
    {
        if (after_key)
            after_key = false;
        else if (!first.empty())
        {
            if (!first.back())
                std::fputc(',', out);
            first.back() = false;
        }
    }
    void open(char bracket)
    {
        separate();
        std::fputc(bracket, out);
        first.push_back(true);
    }
    void close(char bracket)
    {
        first.pop_back();
        std::fputc(bracket, out);
    }
    void put(const json &v)
    {
        piece = v.dump(-1, ' ', false, json::error_handler_t::replace);
        std::fwrite(piece.data(), 1, piece.size(), out);
    }

    std::FILE *out;
    std::vector<bool> first; // per open container: nothing in it yet
    bool after_key = false;
    std::string piece;
};

number_pair pair_numbers(const uint32_t (&faces)[2])
{
    return {faces[0], faces[1]};
}

// a list of the items that `keep` takes, each as `number_of` gives it
template <typename T, typename Keep, typename F>
void numbers(json_stream &j, const std::vector<T> &items, Keep &&keep, F &&number_of)
{
    j.open_array();
    for (const T &item : items)
        if (keep(item))
            j.value(number_of(item));
    j.close_array();
}

// a count, its hint and the faces behind it, in both numberings; the object
// is left open for more members
template <typename T, typename Keep, typename In, typename Out>
void open_reason(json_stream &j, const std::vector<T> &items, const char *hint, Keep &&keep, In &&input, Out &&output)
{
    size_t count = 0;
    for (const T &item : items)
        count += keep(item) ? 1 : 0;
    j.open_object();
    j.member("count", count);
    j.member("hint", hint);
    j.key("input");
    numbers(j, items, keep, input);
    j.key("output");
    numbers(j, items, keep, output);
}

template <typename T, typename Keep, typename In, typename Out>
void reason(json_stream &j, const std::vector<T> &items, const char *hint, Keep &&keep, In &&input, Out &&output)
{
    open_reason(j, items, hint, keep, input, output);
    j.close_object();
}

void text_or_null(json_stream &j, std::string_view name, const std::string &text)
{
    j.member(name, text.empty() ? json(nullptr) : json(text));
}

const char *outcome_name(run_outcome outcome)
{
    switch (outcome)
    {
    case run_outcome::done:
        return "done";
    case run_outcome::command_failed:
        return "command_failed";
    case run_outcome::aborted:
        return "aborted";
    case run_outcome::nothing_to_spin:
        return "nothing_to_spin";
    }
    return "command_failed";
}

auto unpaired_input = [](const unpaired_triangle &t) { return t.face; };
auto unpaired_output = [](const unpaired_triangle &t) { return t.output; };
auto pair_input = [](const spun_pair &p) { return pair_numbers(p.faces); };
auto pair_output = [](const spun_pair &p) { return pair_numbers(p.output); };
auto every = [](const auto &) { return true; };

void reasons_json(json_stream &j, const reasons &why)
{
    j.open_object();
    j.key(taken_hint.key);
    reason(
        j, why.unpaired, taken_hint.hint, [](const unpaired_triangle &t) { return t.neighbour_taken; }, unpaired_input,
        unpaired_output);
    j.key(no_neighbour_hint.key);
    reason(
        j, why.unpaired, no_neighbour_hint.hint, [](const unpaired_triangle &t) { return t.no_neighbour(); },
        unpaired_input, unpaired_output);
    j.key(degenerate_unpaired_hint.key);
    reason(
        j, why.unpaired, degenerate_unpaired_hint.hint, [](const unpaired_triangle &t) { return t.degenerate; },
        unpaired_input, unpaired_output);
    j.key(degenerate_neighbour_hint.key);
    reason(
        j, why.unpaired, degenerate_neighbour_hint.hint,
        [](const unpaired_triangle &t) { return t.degenerate_neighbour; }, unpaired_input, unpaired_output);

    for (const pair_reason &r : pair_reasons)
    {
        j.key(r.key);
        reason(
            j, why.pairs, r.hint, [&](const spun_pair &p) { return p.*r.flag; }, pair_input, pair_output);
    }

    j.key(seam_hint.key);
    open_reason(
        j, why.seams, seam_hint.hint, every, [](const seam_corner &c) { return c.face; },
        [](const seam_corner &c) { return c.output; });
    j.key("points");
    numbers(j, why.seams, every, [](const seam_corner &c) { return c.point; });
    j.close_object();
    j.close_object();
}

// a pair's fields; a reverted pair's reasons name its seams too, which
// --revert may have put it back for
void pair_json(json_stream &j, const spun_pair &p, bool with_seams)
{
    j.open_object();
    j.member("number", p.number);
    j.member("input", pair_numbers(p.faces));
    j.member("output", pair_numbers(p.output));
    j.member("old_edge", pair_numbers(p.old_diagonal));
    j.member("new_edge", pair_numbers(p.new_diagonal));
    j.key("reasons");
    j.open_array();
    for (const pair_reason &r : pair_reasons)
        if (p.*r.flag)
            j.value(r.key);
    if (with_seams && p.seams)
        j.value(seam_hint.key);
    j.close_array();
    j.close_object();
}

void spun_json(json_stream &j, const run_summary &s)
{
    j.open_object();
    j.member("count", s.pairs);
    j.key("pairs");
    j.open_array();
    if (s.outcome == run_outcome::done)
        for (const spun_pair &p : s.why.pairs)
            pair_json(j, p, false);
    j.close_array();
    j.close_object();
}

} // namespace

void print_json_summary(std::FILE *out, const run_summary &s, const std::vector<std::string> *log)
{
    bool done = s.outcome == run_outcome::done;
    json_stream j(out);
    j.open_object();

    j.key("input");
    j.open_object();
    j.member("file", s.input);
    j.member("points", s.points);
    j.member("faces", s.faces);
    j.member("skipped_face_lines", s.skipped_face_lines);
    // glTF numbers a primitive's triangles from 0 within it: face n of the
    // report is triangle n - first_face of the part that holds it
    if (!s.parts.empty())
    {
        json parts = json::array();
        for (const numbered_part &part : s.parts)
            parts.push_back({{"mesh", part.mesh},
                             {"mesh_index", part.mesh_index},
                             {"primitive", part.primitive},
                             {"first_face", part.first_face + 1},
                             {"faces", part.faces}});
        j.member("parts", parts);
    }
    j.close_object();

    j.key("selected");
    j.open_object();
    j.member("faces", s.selected);
    j.member("triangles", s.selected_triangles);
    j.member("ignored", s.ignored);
    j.member("quadrilaterals", s.quadrilaterals);
    j.close_object();

    j.member("outcome", outcome_name(s.outcome));
    j.key("spun");
    spun_json(j, s);
    j.key("reverted");
    if (done && s.reverting)
    {
        j.open_array();
        for (const spun_pair &p : s.why.reverted)
            pair_json(j, p, true);
        j.close_array();
    }
    else
        j.value(nullptr);
    j.key("revert_rounds");
    if (done && s.reverting)
        j.value(s.revert_rounds);
    else
        j.value(nullptr);

    j.key("unpaired");
    if (done)
        reason(j, s.why.unpaired, "selected triangles the command took and left as they were", every, unpaired_input,
               unpaired_output);
    else
        j.value(nullptr);
    j.key("reasons");
    if (done)
        reasons_json(j, s.why);
    else
        j.value(nullptr);

    text_or_null(j, "output", s.output);
    text_or_null(j, "not_written", s.not_written);
    text_or_null(j, "picture", s.picture);
    text_or_null(j, "page", s.page);

    j.key("time_ms");
    j.open_object();
    j.member("read", s.read_ms);
    j.member("command", s.command_ms);
    j.member("reasons", s.reasons_ms);
    j.member("write", s.write_ms);
    j.close_object();
    if (s.exit_code >= 0)
        j.member("exit_code", s.exit_code);

    if (log)
    {
        j.key("log");
        j.open_array();
        for (const std::string &line : *log)
            j.value(line);
        j.close_array();
    }
    // one line: a million triangles' report stays a file of tens of MB, and jq
    // or any JSON viewer indents it
    j.close_object();
    std::fputc('\n', out);
}

} // namespace tool
