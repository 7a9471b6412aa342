// Just enough of a test framework for the trees without GoogleTest (the
// Windows test program): each case registers itself under the name of its
// file, which is the group that ctest runs; a failed check prints where and
// what, and the case goes on.
#pragma once

#include <cstdint>
#include <iostream>
#include <string_view>

namespace cases
{

using case_function = void (*)();

// Where a check stands. std::source_location would do, but clang 14 with
// this libstdc++ has none.
struct location
{
    const char *file;
    int line;
};

// Files register their cases through CASE; returns nothing of use.
bool add_case(std::string_view file, std::string_view name, case_function run);

// Counts a failure of the case now running.
void failed(const location &where);

// "group.name" of the case now running, for a report of a crash inside it
const char *running();

// Runs the cases of one group (argv[1], a file's name without its
// extension), or of all groups; nonzero when a case failed or when the
// group has no case at all.
int run(int argc, char **argv);

template <typename A, typename B>
bool check_eq(const A &actual, const B &wanted, std::string_view what, const location &where)
{
    if (actual == wanted)
        return true;
    failed(where);
    std::cout << "    " << what << " is " << actual << ", expected " << wanted << "\n";
    return false;
}

inline bool check(bool ok, std::string_view what, const location &where)
{
    if (!ok)
    {
        failed(where);
        std::cout << "    " << what << " does not hold\n";
    }
    return ok;
}

} // namespace cases

#define CASE(name)                                                                                                     \
    static void name();                                                                                                \
    [[maybe_unused]] static const bool name##_added = cases::add_case(__FILE__, #name, name);                          \
    static void name()

#define HERE (cases::location{__FILE__, __LINE__})
#define CHECK(condition) cases::check((condition), #condition, HERE)
#define CHECK_EQ(actual, wanted) cases::check_eq((actual), (wanted), #actual, HERE)
