#include "ssh_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace tool_support
{

namespace
{

// a port of 127.0.0.1 that nothing listens on now; another program may
// take it before sshd does, which the start sees and tries another
int free_port()
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bool bound = s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
                 ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &size) == 0;
    if (s >= 0)
        ::close(s);
    if (!bound)
        throw std::runtime_error("no free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

void make_key(const std::string &file)
{
    std::string command = "'" SSH_KEYGEN_PATH "' -q -t ed25519 -N '' -C '' -f '" + file + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("ssh-keygen could not make " + file);
}

// Starts sshd on `port`: its pid once it listens, -1 when the port was
// taken first.
pid_t start_sshd(const std::string &config, int port, const std::string &log)
{
    std::string port_text = std::to_string(port);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        throw std::runtime_error("cannot write " + log);
    pid_t child = ::fork();
    if (child == 0)
    {
        // the test's process gone, sshd goes too
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // sshd runs itself again for each login, which takes its full path
        ::execl(SSHD_PATH, SSHD_PATH, "-D", "-e", "-f", config.c_str(), "-p", port_text.c_str(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out);
    if (child < 0)
        throw std::runtime_error("cannot start sshd");
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    {
        std::string said = read_file(log);
        if (said.find("Server listening on") != std::string::npos)
            return child;
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
        {
            if (said.find("Address already in use") != std::string::npos)
                return -1;
            throw std::runtime_error("sshd ended before it listened:\n" + said);
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    throw std::runtime_error("sshd did not listen within 20 s:\n" + read_file(log));
}

} // namespace

ssh_host::ssh_host(const scratch &dir) : home(dir.path("remote")), log_path(dir.path("sshd.log"))
{
    const passwd *entry = ::getpwuid(::geteuid());
    if (!entry)
        throw std::runtime_error("the test's user has no name");
    user = entry->pw_name;
    // sshd run as root separates its privileges in this empty folder, which
    // the system's start of sshd makes
    if (::geteuid() == 0 && ::mkdir("/run/sshd", 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make /run/sshd");
    std::filesystem::create_directories(home);
    make_key(dir.path("host_key"));
    make_key(dir.path("login_key"));
    dir.write("authorized_keys", read_file(dir.path("login_key.pub")));

    // Only the login key lets in, and only this user. The key exchange is
    // the quicker of the two a client offers first. HOME, which the logins'
    // commands start in, also names the file a login's shell reads first
    // (.bashrc under ssh): the user's own would slow every login, or print.
    // The files lie in /tmp, which all may write to: no check of their modes.
    std::string config = dir.write("sshd_config", dir.placed(R"(ListenAddress 127.0.0.1
HostKey DIR/host_key
PidFile DIR/sshd.pid
AuthorizedKeysFile DIR/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
KexAlgorithms curve25519-sha256
SetEnv HOME=DIR/remote
ForceCommand cd && exec "$SHELL" -c "$SSH_ORIGINAL_COMMAND"
)") + "AllowUsers " + user + "\n");
    int port = -1;
    for (int attempt = 0; attempt < 10 && daemon < 0; ++attempt)
    {
        port = free_port();
        daemon = start_sshd(config, port, log_path);
    }
    if (daemon < 0)
        throw std::runtime_error("sshd found no free port:\n" + log());

    std::string host_key = read_file(dir.path("host_key.pub"));
    host_key = host_key.substr(0, host_key.find_last_not_of(" \n") + 1);
    std::string at = ":" + std::to_string(port);
    dir.write("known_hosts", "[127.0.0.1]" + at + ",[localhost]" + at + " " + host_key + "\n");
    ssh = dir.placed("ssh -F /dev/null -p " + std::to_string(port) +
                     " -i DIR/login_key -o IdentitiesOnly=yes -o IdentityAgent=none -o BatchMode=yes"
                     " -o StrictHostKeyChecking=yes -o UserKnownHostsFile=DIR/known_hosts -o AddressFamily=inet");
}

ssh_host::~ssh_host()
{
    ::kill(daemon, SIGTERM);
    for (int waited = 0; ::waitpid(daemon, nullptr, WNOHANG) == 0; ++waited)
    {
        if (waited == 500)
            ::kill(daemon, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ssh_host::log() const
{
    return read_file(log_path);
}

} // namespace tool_support
