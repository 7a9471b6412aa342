// This machine as a remote host for ssh, for the tests of what runs the tool
// on other hosts.
#pragma once

#include <string>

#include <sys/types.h>

#include "tool_support.h"

namespace tool_support
{

// An sshd of the test's own on a free port of 127.0.0.1, run as the test's
// user (root or not), with a host key and a login key made for it in the
// scratch folder. It lets in that user with that key alone, and gives each
// login a home of its own, `remote/` in the scratch folder, which is also
// where its commands start: a job there reaches only what it was sent, and
// what a job leaves is seen there. Stopped with the object, and by the
// kernel should the test's process die first.
class ssh_host
{
  public:
    explicit ssh_host(const scratch &dir);
    ~ssh_host();
    ssh_host(const ssh_host &) = delete;
    ssh_host &operator=(const ssh_host &) = delete;

    // the ssh command that logs in to it, all but `user@host` (localhost or
    // 127.0.0.1), as one line of words for a shell
    std::string ssh;
    std::string user;
    std::string home;        // the logins' home
    std::string log() const; // what sshd said

  private:
    std::string log_path;
    pid_t daemon = -1;
};

} // namespace tool_support
