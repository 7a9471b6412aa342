#include "tool/tool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "minihost/loader.h"
#include "minihost/minihost.h"
#include "tool/batch.h"
#include "tool/formats/formats.h"
#include "tool/formats/obj/obj_read.h"
#include "tool/formats/obj/obj_write.h"
#include "tool/formats/weld.h"
#include "tool/input_file.h"
#include "tool/mesh_writer_thread.h"
#include "tool/outputs/outputs.h"
#include "tool/pictures/page.h"
#include "tool/pictures/picture.h"
#include "tool/report/command_rules.h"
#include "tool/report/reasons.h"
#include "tool/report/revert.h"
#include "tool/report/summary.h"
#include "tool/selection.h"
#include "tool/terminal/terminal.h"

namespace tool
{

using minihost::host;
using minihost::message;
using minihost::plugin;

namespace
{

using clock = std::chrono::steady_clock;

double ms_since(clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock::now() - start).count();
}

void count_selection(const mesh &m, run_summary &s)
{
    m.each_polygon(
        [&](const polygon &p)
        {
            if (!(p.flags & POLYFLAG_SELECTED))
                return;
            ++s.selected;
            ++(command_takes(p) ? s.selected_triangles : s.ignored);
            s.quadrilaterals += !command_takes(p) && p.points().size() == 4 ? 1 : 0;
        });
}

// `from` names the file in a batch, where a message could be any file's
void show_message(const message &m, terminal &term, const std::string &from)
{
    term.clear_bar();
    std::string text = m.line1 + (m.line2.empty() ? "" : " " + m.line2);
    std::fprintf(stderr, "%s%s%s\n", from.c_str(), m.kind == "error" ? "error: " : "", text.c_str());
}

// The file read and made the command's mesh. Its bytes are wanted again by
// the writer alone: they are set aside in `input_bytes` as soon as the
// reader is done with them, or left out altogether without it (no mesh is
// to be written).
mesh_file load(const tool_options &options, run_summary &summary, terminal &term, output_set &outputs,
               set_aside_bytes *input_bytes)
{
    std::vector<selector> selectors;
    for (const std::string &text : options.select)
        selectors.push_back(parse_selector(text));

    clock::time_point start = clock::now();
    mesh_file file;
    if (options.input.empty())
        file = parse_obj(builtin_obj(), "(built-in mesh)");
    else
    {
        std::string text = read_input(options.input, term);
        // the material files of a mesh on stdin are looked for in the current folder
        size_t slash = is_stdin(options.input) ? std::string::npos : options.input.rfind('/');
        std::string folder = slash == std::string::npos ? "" : options.input.substr(0, slash + 1);
        std::string name = input_name(options.input);
        mesh_format format = format_of(is_stdin(options.input) ? "" : options.input, text, name);
        file = parse_mesh(format, std::move(text), std::move(name), folder, &term);
        for (const std::string &material : file.material_files)
            outputs.add_input(folder + material, "the material file");
        if (!is_stdin(options.input))
            add_side_inputs(file, options.input, options.dry_run ? "" : options.output, outputs);
    }
    if (input_bytes)
        input_bytes->release(file.text, options.input);
    else
        std::string().swap(file.text);
    if (options.weld || welds_by_default(file.format))
        weld_points(file);
    // the tables are read from here on, never grown
    file.faces.shrink_to_fit();
    file.model.shrink_to_fit();
    if (term.end())
        throw run_stopped{"reading"};
    term.clear_bar();
    for (const std::string &warning : file.warnings)
        std::fprintf(stderr, "minihost: %s: warning: %s\n", file.name.c_str(), warning.c_str());
    apply_selection(file, selectors);
    summary.read_ms = ms_since(start);

    summary.input = file.name;
    summary.points = file.model.point_count();
    summary.faces = file.faces.size();
    summary.skipped_face_lines = file.skipped_face_lines;
    summary.parts = file.parts;
    count_selection(file.model, summary);
    return file;
}

run_outcome run_command(host &h, activate_fn activate, terminal &term, edit_trace &trace, run_summary &summary,
                        const std::string &from)
{
    bool error_shown = false;
    h.on_message = [&](const message &m)
    {
        error_shown |= m.kind == "error";
        show_message(m, term, from);
    };
    // the command's own title and caption are in the log: the bar names the phase
    h.on_step = [&](uint32_t done, uint32_t total) { return term.reach(done, total); };
    h.on_edit = [&](uint32_t polygon, bool added) { added ? trace.added(polygon) : trace.removed(polygon); };
    // room for every polygon to be replaced: pages are taken only as the
    // trace fills them, and it is never copied while it grows
    trace.replaced.reserve(std::as_const(h).current().polygon_count());

    clock::time_point start = clock::now();
    term.begin("spinning", 0);
    int32_t result = h.run(activate);
    bool stopped = term.end();
    summary.command_ms = ms_since(start);

    summary.pairs = trace.pairs();
    if (stopped)
        return run_outcome::aborted;
    // with fewer than two triangles the command can only say so: the file
    // holds nothing it spins, which is no failure of the command
    if (result != 0 || h.end_code() != 0 || error_shown)
        return summary.selected_triangles < 2 ? run_outcome::nothing_to_spin : run_outcome::command_failed;
    return run_outcome::done;
}

// the report, and the edited copy written unless the user said otherwise;
// with --revert the pairs it names are put back first, in the result and
// the trace, and the report is the written mesh's. The copy is written on a
// thread of its own from the moment the result is final: without --revert
// beside the reasons, with it once the pairs are put back.
outputs_report save(const tool_options &options, bool batch, const revert_set &revert, mesh_file &file,
                    const set_aside_bytes &input_bytes, mesh &result, edit_trace &trace, terminal &term,
                    output_set &outputs, output *mesh_out, output *picture_out, output *page_out, run_summary &summary,
                    std::set<std::string> *written_by_batch)
{
    std::vector<std::string> claimed; // the files beside the mesh that this run writes
    std::optional<mesh_writer_thread> mesh_writer;
    auto start_mesh_writer = [&]
    {
        if (!mesh_out || mesh_writer)
            return;
        // the file's bytes come back on the writer's thread, off the reasons' way
        mesh_writer.emplace(file, result, trace, *mesh_out, [&] { input_bytes.restore(file.text); });
    };
    if (revert.empty())
        start_mesh_writer();
    // with --revert the reasons are found again for the mesh written, once
    // a round: the bar is sized for the first round and grows by each other
    uint64_t judged = 0, steps = reason_steps * (revert.empty() ? 1 : 2);
    term.begin("checking", steps);
    auto judge = [&](std::vector<spun_pair> reverted)
    {
        if (judged == steps)
            term.reach(judged, steps += reason_steps);
        summary.why = find_reasons(file, result, trace, std::move(reverted), &term);
        judged += reason_steps;
    };
    clock::time_point start = clock::now();
    judge({});
    summary.reverting = !revert.empty();
    // A pair put back brings its old diagonal back, and may so give a kept
    // pair a named reason (its new diagonal now an edge of a third face, or
    // its old one kept by a face again): the pairs are judged anew on the
    // mesh with the faces put back until no kept pair has one.
    while (true)
    {
        std::vector<spun_pair> reverted = revert_pairs(file, result, trace, summary.why, revert);
        if (reverted.empty())
            break;
        ++summary.revert_rounds;
        std::vector<spun_pair> all = std::move(summary.why.reverted);
        all.insert(all.end(), reverted.begin(), reverted.end());
        judge(std::move(all));
        summary.pairs = trace.pairs();
    }
    summary.reasons_ms = ms_since(start);
    if (term.end())
        throw run_stopped{"checking"};
    start_mesh_writer();

    start = clock::now();
    // the picture is a report: it is drawn on a dry run too
    std::string picture;
    if (picture_out)
    {
        term.begin("drawing", 0);
        picture = svg_picture(file, result, trace, summary.why, options.drawing, &term);
        if (term.end())
            throw run_stopped{"drawing"};
    }
    // a page is made, then written
    term.begin("writing", (mesh_out ? input_bytes.size(file.text) : 0) + picture.size() +
                              (page_out ? 2 * page_size_guess(file) : 0));
    if (picture_out)
        picture_out->write(picture);
    if (page_out)
        page_out->write(html_page(file, result, trace, summary, page_faces, &term));
    // the mesh after the reports, as if written here: a failed write of a
    // report is the one the summary names
    if (mesh_writer)
        claimed =
            add_side_outputs(file, options.input, *mesh_out, mesh_writer->finish(term), outputs, written_by_batch);
    outputs_report written = outputs.commit();
    term.end();
    if (written_by_batch)
        for (const std::string &path : claimed)
        {
            std::error_code error;
            written_by_batch->insert(std::filesystem::weakly_canonical(path, error).string());
        }
    // the writing done beside the reasons counts too
    summary.write_ms = ms_since(start) + (mesh_writer ? mesh_writer->ms_before(start) : 0);

    auto was_written = [&](const output *o)
    { return o && std::find(written.written.begin(), written.written.end(), o->name()) != written.written.end(); };
    if (was_written(mesh_out))
        summary.output = mesh_out->name();
    if (was_written(picture_out))
        summary.picture = picture_out->name();
    if (was_written(page_out))
        summary.page = page_out->name();
    if (!written.failure.empty())
        summary.not_written = written.failure;
    else if (options.output.empty())
        summary.not_written = batch ? "no --out-dir DIR given" : "no -o OUT.obj given";
    else if (options.dry_run)
        summary.not_written = "--dry-run";
    if (written.stopped)
        summary.outcome = run_outcome::aborted;
    term.clear_bar();
    for (const std::string &note : written.notes)
        std::fprintf(stderr, "minihost: note: %s\n", note.c_str());
    return written;
}

// The plug-in, loaded when a run first needs it and kept for the next files
// of a batch: the command keeps module-level state, so it runs one file at
// a time, each on a host of its own.
class command_server
{
  public:
    explicit command_server(std::string file) : path(std::move(file)) {}
    activate_fn get()
    {
        if (!module)
            module.emplace(path);
        if (!activate)
            activate = module->server(SERVER_CLASS, SERVER_NAME);
        return activate;
    }

  private:
    std::string path;
    std::optional<plugin> module;
    activate_fn activate = nullptr;
};

int exit_code_of(run_outcome outcome, const outputs_report &written)
{
    switch (outcome)
    {
    case run_outcome::done:
        return written.stream_cut ? exit_stream_closed : written.failure.empty() ? exit_ok : exit_bad_input;
    case run_outcome::command_failed:
        return exit_command_error;
    case run_outcome::aborted:
        return exit_aborted;
    case run_outcome::nothing_to_spin:
        return exit_nothing_to_spin;
    }
    return exit_command_error;
}

// One file's run, as a call with one input makes it, its summary printed
// (in a batch, its line). Returns its exit code; throws as run_tool does.
int run_file(const tool_options &options, bool batch, terminal &term, command_server &server, run_summary &summary,
             std::set<std::string> *written_by_batch = nullptr)
{
    output_set outputs(term);

    // every output's temporary made, and each checked against the others
    // and the inputs, before anything is read or run
    if (!options.input.empty() && !is_stdin(options.input))
        outputs.add_input(options.input, "the input", !batch);
    outputs.add_input(options.plugin, "the plug-in file");
    output *mesh_out = nullptr, *picture_out = nullptr, *page_out = nullptr;
    if (!options.output.empty() && !options.dry_run)
        mesh_out = &outputs.add(options.output, batch ? "--out-dir" : "-o", true);
    if (!options.picture.empty())
        picture_out = &outputs.add(options.picture, "--svg");
    if (!options.page.empty())
        page_out = &outputs.add(options.page, "--html");
    if (outputs.takes_stdout() && options.json)
        throw usage_error("--json prints on stdout, which an output takes: write that output to a file");
    revert_set revert = options.reverting ? parse_revert(options.revert) : revert_set{};
    std::FILE *report = outputs.takes_stdout() ? stderr : stdout;

    set_aside_bytes input_bytes;
    mesh_file file = load(options, summary, term, outputs, mesh_out ? &input_bytes : nullptr);
    activate_fn activate = server.get();

    host h(std::move(file.model));
    h.keep_log = options.log;
    h.keep_messages = false;
    edit_trace trace;
    summary.outcome = run_command(h, activate, term, trace, summary, batch ? input_name(options.input) + ": " : "");
    // after code 0 the mesh the host keeps is the command's result, which
    // --revert changes in place: no copy of it is kept
    h.forget_edit_result();
    // the polygons the command removed leave holes that the mesh keeps
    // until they outnumber the rest: about half the polygons after a full
    // spin, read past by every pass from here on
    if (summary.outcome == run_outcome::done)
        h.current().compact(true);
    outputs_report written;
    if (summary.outcome == run_outcome::done)
        written = save(options, batch, revert, file, input_bytes, h.current(), trace, term, outputs, mesh_out,
                       picture_out, page_out, summary, written_by_batch);
    if (summary.outcome == run_outcome::aborted && summary.not_written.empty())
        summary.not_written = "aborted, the edit discarded";
    if (summary.outcome == run_outcome::command_failed)
        summary.not_written = "the command failed";
    if (summary.outcome == run_outcome::nothing_to_spin)
        summary.not_written = "the mesh is unchanged";
    // a batch's next file takes the terminal as it is
    if (batch)
        term.clear_bar();
    else
        term.finish();

    int code = exit_code_of(summary.outcome, written);
    if (batch)
        summary.exit_code = code;
    if (options.json)
        print_json_summary(report, summary, options.log ? &h.log() : nullptr);
    else
    {
        if (options.log)
        {
            for (const std::string &line : h.log())
                std::fprintf(report, "%s\n", line.c_str());
            std::fprintf(report, "\n");
        }
        if (batch)
            print_file_line(report, summary);
        else
            print_summary(report, summary, options.all_pairs);
    }
    // with SIGPIPE ignored, a reader that went away shows here
    if ((std::fflush(report) != 0 || std::ferror(report)) && errno == EPIPE)
        return exit_stream_closed;
    return code;
}

// Each file as a call of its own would run it, one after another on the
// one plug-in. A file that cannot run is reported and the next goes on;
// a stop discards the file under way and starts no other.
int run_batch(const tool_options &options, terminal &term, command_server &server)
{
    // refused before anything runs, as a call of one file refuses them
    for (const std::string &text : options.select)
        parse_selector(text);
    if (options.reverting)
        parse_revert(options.revert);
    std::vector<batch_file> files = plan_batch(options, term);
    server.get();

    batch_totals totals;
    totals.files = files.size();
    bool cut = false;
    tool_options one = options;
    one.inputs.clear();
    std::set<std::string> written_by_batch; // the files beside the meshes written so far
    for (const batch_file &file : files)
    {
        if (term.stop_asked())
            break;
        one.input = file.input;
        one.output = file.output;
        one.picture = file.picture;
        one.page = file.page;

        run_summary summary;
        std::string failure;
        bool failed = true, stopped = false, named = false; // named: the message names its file
        int code = exit_ok;
        try
        {
            code = run_file(one, true, term, server, summary, &written_by_batch);
            totals.add(summary, code);
            failed = false;
        }
        catch (const run_stopped &stop)
        {
            stopped = true;
            code = exit_aborted;
            failure = std::string("aborted while ") + stop.phase + "; nothing written";
        }
        catch (const std::bad_alloc &)
        {
            code = exit_out_of_memory;
            failure = "out of memory; nothing written";
        }
        catch (const std::runtime_error &e)
        {
            // the reader's, the selection's and the outputs' words name their file
            code = exit_bad_input;
            failure = e.what();
            named = true;
        }
        if (failed)
        {
            term.clear_bar();
            std::string name = input_name(file.input);
            std::fprintf(stderr, "minihost: %s%s\n", named ? "" : (name + ": ").c_str(), failure.c_str());
            totals.add_error(stopped, code);
            print_file_error(stdout, options.json, name, stopped, failure, code);
        }
        // lines whole as they come: parallel calls (xargs -P) share a pipe
        if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && errno == EPIPE)
        {
            cut = true;
            break;
        }
    }
    term.finish();
    if (!cut)
        print_totals(stdout, options.json, totals);
    if (cut || ((std::fflush(stdout) != 0 || std::ferror(stdout)) && errno == EPIPE))
        return exit_stream_closed;
    return totals.exit_code;
}

} // namespace

int run_tool(const tool_options &options)
{
    // Escape, Ctrl-C and Ctrl-Z are the terminal's from here, before a
    // temporary exists: a stop removes them on the way out. A batch keeps
    // one terminal for all its files.
    // a mesh on stdin leaves no keyboard there to read Escape from
    bool reads_stdin = std::any_of(options.inputs.begin(), options.inputs.end(), is_stdin);
    terminal term(reads_stdin ? -1 : 0);
    command_server server(options.plugin);
    if (is_batch(options))
        return run_batch(options, term, server);
    tool_options one = options;
    if (!options.inputs.empty())
        one.input = options.inputs.front();
    run_summary summary;
    return run_file(one, false, term, server, summary);
}

} // namespace tool
