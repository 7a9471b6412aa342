/*
 * Plans a batch and reports its results. plan_batch first refuses bad options, repeated inputs and
 * clashing result paths. It then creates the missing result folders and checks every result path
 * before any file runs; if it throws, made_folders removes any folder it created that is still
 * empty. During the run, each file's summary or error goes to batch_totals::add or add_error and
 * to print_file_line or print_file_error. print_totals writes the closing line or JSON object from
 * the counts gathered.
 */
#include "tool/batch.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "tool/input_file.h"
#include "tool/outputs/outputs.h"
#include "tool/selection.h"

namespace tool
{

namespace
{

using json = nlohmann::ordered_json;

// The folders a batch made for its results: removed again, while still
// empty, when the batch is refused, so that a refusal leaves nothing.
class made_folders
{
  public:
    made_folders() = default;
    // Not copyable, so each created folder has exactly one owner that may remove it.
    made_folders(const made_folders &) = delete;
    made_folders &operator=(const made_folders &) = delete;
    // Folders are removed in the reverse of the order they were made. rmdir fails on a folder that
    // is not empty, so one that already holds files stays.
    ~made_folders()
    {
        if (!kept)
            for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
                ::rmdir(folder->c_str());
    }

    // A folder that already exists is accepted but not recorded, so only folders this call created
    // can be removed again.
    void make(const std::string &folder, const char *option)
    {
        auto not_a_folder = [&]
        {
            return output_error(std::string(option) + " " + folder +
                                ": not a folder: with several inputs, or --out-dir, it names the folder for them");
        };
        // "-" is stdout to -o; a folder of that name would surprise
        if (folder == "-")
            throw output_error(std::string(option) + " -: a batch writes each file into a folder, not to stdout");
        struct stat info
        {
        };
        // Any existing path must be a directory; a regular file of that name is refused.
        if (::stat(folder.c_str(), &info) == 0)
        {
            if (!S_ISDIR(info.st_mode))
                throw not_a_folder();
            return;
        }
        // a parallel call of the same batch (xargs -P) may make it first
        if (::mkdir(folder.c_str(), 0777) == 0)
            made.push_back(folder);
        else if (errno != EEXIST)
            throw output_error(std::string(option) + " " + folder +
                               ": cannot make the folder: " + std::strerror(errno));
        else if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            throw not_a_folder();
    }
    // Called only once planning has fully succeeded, so the destructor leaves the folders in
    // place.
    void keep() { kept = true; }

  private:
    std::vector<std::string> made;
    bool kept = false;
};

// The folder must not be empty, since back() is read. For example, "out" and "out/" both join with
// "a.obj" to "out/a.obj".
std::string joined(const std::string &folder, const std::string &name)
{
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// an input given twice, by the same name or through links to one file
void refuse_repeats(const std::vector<std::string> &inputs)
{
    // Keyed by device and inode, so two paths or links to one file collide. by_name covers stdin
    // and paths that do not exist.
    std::map<std::pair<dev_t, ino_t>, const std::string *> by_file;
    std::map<std::string, const std::string *> by_name;
    for (const std::string &input : inputs)
    {
        struct stat info
        {
        };
        // one that is not there is the reader's to report, once; `-` is stdin
        bool there = !is_stdin(input) && ::stat(input.c_str(), &info) == 0;
        // A reference to the map slot, null when first seen and filled in below. If "-" appears
        // twice, the second sees the slot already set and gets the stdin message.
        const std::string *&first = there ? by_file[{info.st_dev, info.st_ino}] : by_name[input];
        if (first && is_stdin(input))
            throw usage_error("- is given twice: stdin can be read once");
        if (first)
            throw usage_error(*first == input ? input + " is given twice: give each input once"
                                              : *first + " and " + input + " are the same file: give each input once");
        first = &input;
    }
}

// The trailing return covers a value outside the enumerators.
const char *outcome_text(run_outcome outcome)
{
    switch (outcome)
    {
    case run_outcome::done:
        return "done";
    case run_outcome::command_failed:
        return "command failed";
    case run_outcome::aborted:
        return "aborted";
    case run_outcome::nothing_to_spin:
        return "nothing to spin";
    }
    return "command failed";
}

void put_json(std::FILE *out, const json &object)
{
    // a byte of a name that is not UTF-8 comes out as U+FFFD, as in the summary
    std::string text = object.dump(-1, ' ', false, json::error_handler_t::replace);
    std::fprintf(out, "%s\n", text.c_str());
}

} // namespace

bool is_batch(const tool_options &options)
{
    return options.inputs.size() > 1 || !options.out_dir.empty();
}

std::vector<batch_file> plan_batch(const tool_options &options, phase_progress &progress)
{
    if (options.inputs.empty())
        throw usage_error("--out-dir needs input files: the built-in mesh has no name to be written under");
    if (!options.output.empty())
        throw usage_error("-o names one file: with several inputs, or with --out-dir, the meshes go to --out-dir DIR");
    refuse_repeats(options.inputs);

    // each result under its input's name: inputs of one name would meet there
    // (a dry run names its meshes only to say that it writes none)
    bool meshes = !options.out_dir.empty();
    std::vector<batch_file> files;
    std::map<std::string, const std::string *> result_of;
    auto claim = [&](const std::string &result, const std::string &input)
    {
        // Fails when another input already claimed the result. For example, a/x.obj and b/x.obj
        // with --out-dir out both map to out/x.obj. x.obj and x.stl share the stem x, so they
        // clash for --svg.
        auto [at, fresh] = result_of.emplace(result, &input);
        if (!fresh)
            throw usage_error(*at->second + " and " + input + " would both be written to " + result +
                              ": inputs of the same name need calls of their own");
    };
    for (const std::string &input : options.inputs)
    {
        if (is_stdin(input) && (meshes || !options.picture.empty() || !options.page.empty()))
            throw usage_error("-: a mesh on stdin has no file name to write its results under in a batch's "
                              "folders: run it alone, with -o, --svg and --html naming files");
        // Empty for a path ending in a separator, such as "meshes/".
        std::filesystem::path name = std::filesystem::path(input).filename();
        if (name.empty())
            throw usage_error(input + ": names a folder, not an OBJ file");
        std::string stem = name.stem().string();
        // Fields left empty mean that result is not written.
        batch_file file{input, "", "", ""};
        if (meshes)
            file.output = joined(options.out_dir, name.string());
        if (!options.picture.empty())
            file.picture = joined(options.picture, stem + ".svg");
        if (!options.page.empty())
            file.page = joined(options.page, stem + ".html");
        for (const std::string *result : {&file.output, &file.picture, &file.page})
            if (!result->empty())
                claim(*result, input);
        files.push_back(std::move(file));
    }

    made_folders folders;
    // On a dry run, meshes are still named and claimed, but the out-dir is neither created nor
    // checked.
    bool writes_meshes = meshes && !options.dry_run;
    if (writes_meshes)
        folders.make(options.out_dir, "--out-dir");
    if (!options.picture.empty())
        folders.make(options.picture, "--svg");
    if (!options.page.empty())
        folders.make(options.page, "--html");

    // every result against every input, as one run's outputs are checked,
    // before the first file runs; each file's own set makes its temporaries
    // (and checks its material files) when it starts
    output_set check(progress);
    for (const std::string &input : options.inputs)
        if (!is_stdin(input))
            check.add_input(input, "the input");
    check.add_input(options.plugin, "the plug-in file");
    for (const batch_file &file : files)
    {
        if (writes_meshes)
            check.check(file.output, "--out-dir", true);
        if (!file.picture.empty())
            check.check(file.picture, "--svg");
        if (!file.page.empty())
            check.check(file.page, "--html");
    }
    // Reached only if nothing above threw.
    folders.keep();
    return files;
}

void batch_totals::add(const run_summary &s, int code)
{
    switch (s.outcome)
    {
    case run_outcome::done:
        ++done;
        break;
    case run_outcome::nothing_to_spin:
        ++nothing_to_spin;
        break;
    case run_outcome::command_failed:
        ++command_failed;
        break;
    case run_outcome::aborted:
        ++aborted;
        break;
    }
    faces += s.faces;
    // Pairs are counted only for files that finished as done; written counts files whose mesh was
    // written.
    pairs += s.outcome == run_outcome::done ? s.pairs : 0;
    written += s.output.empty() ? 0 : 1;
    // a file of quadrilaterals among others is no failure of the batch
    exit_code = std::max(exit_code, code == exit_nothing_to_spin ? exit_ok : code);
}

void batch_totals::add_error(bool stopped, int code)
{
    // A stopped file counts as aborted, any other failure as an error.
    ++(stopped ? aborted : errors);
    exit_code = std::max(exit_code, code);
}

void print_file_line(std::FILE *out, const run_summary &s)
{
    // For example: "a.obj: 2 faces, 2 selected, 1 pair spun, done, written out/a.obj".
    std::fprintf(out, "%s: %zu %s, %zu selected, %zu %s spun", s.input.c_str(), s.faces,
                 plural(s.faces, "face", "faces"), s.selected, s.pairs, plural(s.pairs, "pair", "pairs"));
    if (s.reverting)
        std::fprintf(out, " and kept, %zu put back", s.why.reverted.size());
    std::fprintf(out, ", %s", outcome_text(s.outcome));
    if (s.outcome == run_outcome::nothing_to_spin)
        std::fprintf(out, " (%s)", selection_kinds(s).c_str());
    if (!s.output.empty())
        std::fprintf(out, ", written %s", s.output.c_str());
    else
        std::fprintf(out, ", not written: %s", s.not_written.c_str());
    if (!s.picture.empty())
        std::fprintf(out, ", picture %s", s.picture.c_str());
    if (!s.page.empty())
        std::fprintf(out, ", page %s", s.page.c_str());
    std::fputc('\n', out);
}

void print_file_error(std::FILE *out, bool json_lines, const std::string &input, bool stopped, const std::string &why,
                      int code)
{
    if (!json_lines)
    {
        // A stopped file gets no "error: " prefix, only the reason.
        std::fprintf(out, "%s: %s%s\n", input.c_str(), stopped ? "" : "error: ", why.c_str());
        return;
    }
    json object;
    object["input"] = {{"file", input}};
    object["outcome"] = stopped ? "aborted" : "error";
    // output is always null here, since a file that could not run wrote nothing.
    object["output"] = nullptr;
    object["not_written"] = why;
    object["exit_code"] = code;
    put_json(out, object);
}

void print_totals(std::FILE *out, bool json_lines, const batch_totals &t)
{
    // Files never added to any count; for example, 5 files with 2 done and 1 error leave 2 not
    // started.
    size_t not_started = t.files - t.done - t.nothing_to_spin - t.command_failed - t.aborted - t.errors;
    if (json_lines)
    {
        json totals;
        totals["files"] = t.files;
        totals["done"] = t.done;
        totals["nothing_to_spin"] = t.nothing_to_spin;
        totals["command_failed"] = t.command_failed;
        totals["aborted"] = t.aborted;
        totals["error"] = t.errors;
        totals["not_started"] = not_started;
        totals["faces"] = t.faces;
        totals["pairs"] = t.pairs;
        totals["written"] = t.written;
        totals["exit_code"] = t.exit_code;
        put_json(out, json{{"totals", totals}});
        return;
    }
    std::fprintf(out,
                 "totals: %zu %s: %zu done, %zu nothing to spin, %zu command failed, %zu aborted, %zu %s, "
                 "%zu not started; %zu %s, %zu %s spun, %zu %s written\n",
                 t.files, plural(t.files, "file", "files"), t.done, t.nothing_to_spin, t.command_failed, t.aborted,
                 t.errors, plural(t.errors, "error", "errors"), not_started, t.faces, plural(t.faces, "face", "faces"),
                 t.pairs, plural(t.pairs, "pair", "pairs"), t.written, plural(t.written, "mesh", "meshes"));
}

} // namespace tool
