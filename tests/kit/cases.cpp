/*
 * Keeps a registry of test cases, filled during static initialisation through add_case, and runs
 * it. run walks the cases in registration order and filters them by group. A case counts as failed
 * when the shared failure counter moved while it ran.
 */
#include "kit/cases.h"

#include <string>
#include <vector>

namespace cases
{

namespace
{

struct test_case
{
    std::string group;
    std::string name;
    case_function run;
};

std::vector<test_case> &all_cases()
{
    // Being a function-local static, the vector is constructed before first use, so registrations
    // from other files' static initialisers work whatever their order.
    static std::vector<test_case> all;
    return all;
}

int failures = 0;
std::string now_running;

} // namespace

bool add_case(std::string_view file, std::string_view name, case_function run)
{
    // The group is the file name without directories, cut at its first dot: "tests/pairing.cpp"
    // gives "pairing".
    std::string_view group = file.substr(file.find_last_of("/\\") + 1);
    group = group.substr(0, group.find('.'));
    all_cases().push_back({std::string(group), std::string(name), run});
    return true;
}

void failed(const location &where)
{
    ++failures;
    std::cout << where.file << ":" << where.line << ": check failed\n";
}

const char *running()
{
    return now_running.c_str();
}

int run(int argc, char **argv)
{
    std::string_view group = argc > 1 ? argv[1] : "";
    int run = 0;
    int failed_cases = 0;
    for (const test_case &c : all_cases())
    {
        if (!group.empty() && c.group != group)
            continue;
        now_running = c.group + "." + c.name;
        int before = failures;
        c.run();
        ++run;
        bool ok = failures == before;
        failed_cases += ok ? 0 : 1;
        std::cout << (ok ? "ok     " : "FAILED ") << now_running << std::endl;
    }
    now_running.clear();
    // An empty selection is an error, so a misspelt group name cannot pass as a clean run.
    if (run == 0)
    {
        std::cerr << "no cases in group \"" << group << "\"\n";
        return 1;
    }
    std::cout << run - failed_cases << " of " << run << " cases passed\n";
    return failed_cases == 0 ? 0 : 1;
}

} // namespace cases
