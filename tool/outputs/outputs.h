// Every output of a run as one set: the edited mesh, the picture and any
// later report. Each file's temporary is made beside the file it replaces
// when the output is added, before the command runs, so that a file that
// cannot be written stops the run before anything is done; the temporaries
// are filled, then renamed into place together at the end, the mesh last.
// When one cannot be written, none is renamed.
//
// A FIFO, a character device or `-` (stdout) is a stream: what goes to it
// is kept until every file is in place, then written; it cannot be taken
// back.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tool/terminal/progress.h"

namespace tool
{

// A file the tool cannot write, or may not, worded for the user.
struct output_error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// What writing the set came to, for the summary.
struct outputs_report
{
    std::vector<std::string> written; // the outputs in place or streamed whole, as the user named them
    std::string failure;              // empty when all were written; else what went wrong and what it left
    bool stopped = false;             // the user asked to stop while the set was written
    bool stream_cut = false;          // a stream's reader closed it before the end (`| head`)
    std::vector<std::string> notes;   // what the user should know, one a line
};

class output_set;

// One output: its bytes go in by write(), in order.
class output
{
  public:
    // Throws run_stopped when the user asks to stop. A write that fails is
    // kept for commit(), which then writes nothing: the bytes after it are
    // dropped.
    void write(std::string_view bytes);
    // write() on another thread than the set's (mesh_writer_thread): the
    // bytes are counted in `written`, a stop is heard from `stop` (it throws
    // run_stopped), and a write that fails stays this output's own until
    // rejoin(). It touches nothing of the set, whose thread may write the
    // other outputs meanwhile.
    void write_apart(std::string_view bytes, std::atomic<uint64_t> &written, const std::atomic<bool> &stop);
    // Back on the set's thread, the writing apart over: its failed write, if
    // any, becomes the set's, after any the set met first.
    void rejoin();
    const std::string &name() const { return named; }

  private:
    friend class output_set;
    enum class kind
    {
        file,   // a temporary renamed over the file
        fifo,   // opened when the set is written: a reader may come late
        device, // a character device, a terminal
        out,    // this process's stdout
    };

    output(output_set &set, std::string name, std::string option, bool mesh);
    bool put(std::string_view part);

    output_set &set;
    std::string named;  // as the user gave it
    std::string option; // "-o", "--svg": for messages
    bool mesh;
    kind how = kind::file;
    std::string target; // the file replaced: where the links lead
    std::string temp;   // the temporary, while there is one
    int fd = -1;
    bool exists = false; // a file or stream was there
    dev_t device_id = 0; // with inode: the file's identity when it exists
    ino_t inode = 0;
    std::string place; // the identity of a file still to be made: its folder, resolved, and name
    std::string kept;  // a stream's bytes, until the files are in place
    uint64_t bytes = 0;
    std::string failed; // this output's write that failed
};

class output_set
{
  public:
    // `progress` hears of every byte written and may ask to stop.
    explicit output_set(phase_progress &progress);
    // every temporary still there is removed; no output is renamed
    ~output_set();
    output_set(const output_set &) = delete;
    output_set &operator=(const output_set &) = delete;

    // A file the run reads, `what` it is for messages ("the input", "the
    // material file"). No output may be it, through links or hard links,
    // except the mesh's when `editable`: an edit in place. Throws
    // output_error when an output added already is it.
    void add_input(const std::string &path, const std::string &what, bool editable = false);

    // Adds an output and makes its temporary now. `option` names it in
    // messages. Throws output_error when it cannot be made, when another
    // output names the same file, or when it is an input.
    output &add(const std::string &path, const std::string &option, bool mesh = false);

    // The checks of add() alone, for an output that a later set will write:
    // it may not be an input or an output of this set. Nothing is made,
    // opened or kept, so that a batch of any number of files is checked
    // whole before its first file runs. Throws output_error as add() does.
    void check(const std::string &path, const std::string &option, bool mesh = false);

    // an output writes to this process's stdout
    bool takes_stdout() const;

    // Writes the set: files complete and closed, the readers of FIFOs
    // waited for, the files renamed into place (the mesh last), then the
    // streams written. Before the first rename a failure or a stop leaves
    // everything as it was.
    outputs_report commit();

  private:
    friend class output;
    struct stat identify(output &o) const;
    void refuse_same(const output &added) const;
    void discard();
    bool open_streams(outputs_report &report);
    void stream(output &o, outputs_report &report);

    phase_progress &progress;
    std::vector<std::unique_ptr<output>> outputs;
    struct input
    {
        std::string path, what;
        bool editable;
        dev_t device_id;
        ino_t inode;
        std::string place; // resolved, for outputs still to be made
    };
    std::vector<input> inputs;
    std::string failure; // the first write that failed
};

} // namespace tool
