// The edited mesh made and written on a thread of its own, so that the run
// goes on beside it (finds the reasons, draws the picture) on another core.
//
// Only the main thread draws the bar and hears the user: the writer counts
// its bytes in an atomic and stops at a flag the main thread raises, and it
// holds every signal, which are the main thread's to hear. The input, the
// result and the trace must stay as they are while it runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "tool/formats/formats.h"
#include "tool/outputs/outputs.h"
#include "tool/terminal/progress.h"

namespace tool
{

class mesh_writer_thread
{
  public:
    using clock = std::chrono::steady_clock;

    // Starts writing `result` into `out`, as write_mesh writes it, once
    // `prepare` (when given) has made the input ready for it: it runs on the
    // writer's thread too, and what it throws is the writer's. When no
    // thread can be had, the mesh is written by finish() instead, as it
    // would be without one.
    mesh_writer_thread(const mesh_file &input, const mesh &result, const edit_trace &edits, output &out,
                       std::function<void()> prepare = {});
    // A writer still at work is stopped and waited for: what it wrote stays
    // in the output's temporary, for the output set to remove.
    ~mesh_writer_thread();
    mesh_writer_thread(const mesh_writer_thread &) = delete;
    mesh_writer_thread &operator=(const mesh_writer_thread &) = delete;

    // Waits for the writer, `progress` advanced by its bytes; then a failed
    // write of its output becomes the set's. Returns the files beside the
    // mesh that the edit changed (see write_mesh). Throws run_stopped when
    // the user asks to stop meanwhile, and what the writer threw
    // (std::bad_alloc, output_error).
    std::vector<side_file> finish(phase_progress &progress);

    // How long the writer had worked before `when`, in ms: its share of the
    // time of the phases it ran beside. After finish().
    double ms_before(clock::time_point when) const;

  private:
    void run();
    void stop();

    const mesh_file &input;
    std::function<void()> prepare;
    const mesh &result;
    const edit_trace &edits;
    output &out;
    std::atomic<uint64_t> written{0}; // bytes, for the main thread's bar
    std::atomic<bool> stopping{false};
    std::atomic<bool> done{false};
    int wake[2] = {-1, -1}; // a pipe: readable once the writer is done, for the main thread's wait

    // the writer's own until it is joined
    std::vector<side_file> sides;
    std::exception_ptr failure;
    clock::time_point started, ended;

    std::thread worker;
};

} // namespace tool
