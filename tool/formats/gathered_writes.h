// Every format's writer copies the input as long runs of kept bytes with
// small records written anew between them: the small pieces are gathered
// into large writes, the long runs go straight through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tool/formats/obj/obj_write.h" // byte_sink

namespace tool
{

class gathered_writes
{
  public:
    explicit gathered_writes(byte_sink &sink) : out(sink) { buffer.reserve(capacity); }
    gathered_writes(const gathered_writes &) = delete;
    gathered_writes &operator=(const gathered_writes &) = delete;

    void copy(std::string_view bytes)
    {
        if (bytes.empty())
            return;
        last = bytes.back();
        if (bytes.size() >= capacity / 2)
        {
            flush();
            out.write(bytes);
            return;
        }
        if (buffer.size() + bytes.size() > capacity)
            flush();
        buffer.append(bytes);
    }
    // room for `size` bytes to be formatted in place; give back what was used
    char *room(size_t size)
    {
        if (buffer.size() + size > buffer.capacity())
            flush();
        size_t used = buffer.size();
        buffer.resize(used + size);
        return buffer.data() + used;
    }
    void used(char *end)
    {
        buffer.resize(size_t(end - buffer.data()));
        if (!buffer.empty())
            last = buffer.back();
    }
    // writes what is gathered; the writer calls it once at its end
    void flush()
    {
        if (!buffer.empty())
            out.write(buffer);
        buffer.clear();
    }
    // the last byte written, 0 before any
    char last_byte() const { return last; }

  private:
    static constexpr size_t capacity = size_t(1) << 16;
    byte_sink &out;
    std::string buffer;
    char last = 0;
};

} // namespace tool
