// What a phase that takes time tells the user, and how it hears that the
// user wants to stop. The phases (reading, the command, the reasons,
// writing) see only this, not the terminal behind it.
#pragma once

#include <cstdint>
#include <string_view>

namespace tool
{

class phase_progress
{
  public:
    virtual ~phase_progress() = default;

    // A phase starts: its name on the bar and its size in bytes or items,
    // 0 when unknown (a stream).
    virtual void begin(std::string_view name, uint64_t total) = 0;
    // n more bytes or items done. True when the user asked to stop: the
    // phase ends at once and nothing is written. Call it every few thousand
    // items or every 64 KiB or so.
    virtual bool advance(uint64_t n) = 0;
    // the same, as a position when the phase counts so (the command's monitor)
    virtual bool reach(uint64_t done, uint64_t total) = 0;
    // The phase is over: the bar shows 100 %. True when the user asked to stop.
    virtual bool end() = 0;
    // What the phase waits on, shown beside the bar until the next begin().
    virtual void tell(std::string_view) {}

    // Blocks until `fd` is ready for `events` (POLLIN, POLLOUT), `timeout_ms`
    // have passed (-1: no limit) or the user asks to stop; fd -1 only waits.
    // True when the user asked to stop.
    virtual bool wait(int fd, short events, int timeout_ms = -1) = 0;

    // the user asked to stop, by a key or a signal
    virtual bool stop_asked() const = 0;
};

// For runs with no one watching (the fuzzers, tests of a part): never stops
// and draws nothing.
class quiet_progress final : public phase_progress
{
  public:
    void begin(std::string_view, uint64_t) override {}
    bool advance(uint64_t) override { return false; }
    bool reach(uint64_t, uint64_t) override { return false; }
    bool end() override { return false; }
    bool wait(int fd, short events, int timeout_ms = -1) override;
    bool stop_asked() const override { return false; }
};

// Thrown by a phase that stopped because the user asked: it unwinds through
// the phase's work, whose owners remove what they made, to main. It is no
// std::exception, so that nothing on the way takes it for an error.
struct run_stopped
{
    const char *phase; // "reading", "writing", ...
};

} // namespace tool
