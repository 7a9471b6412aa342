/*
 * Passes a body into a host-driven activation through a thread-local pointer, because activate's
 * signature has no slot for it.
 */
#include "kit/direct.h"

namespace testing_support
{

using minihost::host;

namespace
{

using edit_body = std::function<int32_t(mesh_edit &, service_lookup_fn)>;

thread_local const edit_body *pending = nullptr;
thread_local bool opened = false;

int32_t activate(int32_t, service_lookup_fn lookup, command_record *command)
{
    mesh_edit *op = command->begin_edit(BEGIN_EDIT_ARG1, BEGIN_EDIT_ARG2, BEGIN_EDIT_ARG3);
    opened = op != nullptr;
    if (!op)
        return 0;
    int32_t code = (*pending)(*op, lookup);
    op->end_edit(op->state, code, END_EDIT_MODE);
    return 0;
}

} // namespace

int32_t run_in_edit(host &h, const std::function<int32_t(mesh_edit &)> &body)
{
    return run_in_edit(h, [&body](mesh_edit &op, service_lookup_fn) { return body(op); });
}

int32_t run_in_edit(host &h, const edit_body &body)
{
    const edit_body *outer = pending;
    // The previous body is saved and put back, so a nested run_in_edit inside a body restores its
    // caller's body afterwards.
    pending = &body;
    int32_t result = h.run(&activate);
    pending = outer;
    // opened is set by activate; false means begin_edit returned null and the body never ran.
    return opened ? result : -1;
}

} // namespace testing_support
