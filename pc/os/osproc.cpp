/*
 * Starts programs from Windows command lines and waits for, asks, kills and questions them through
 * handles. The public calls go through a table of functions that can be exchanged; the real one
 * keeps its children in a fixed array under one lock, and a handle names a slot and its
 * generation. A started program gets two environment variables: the socket it sends its reasons
 * through and its starter's process id, both taken out again while its statics are set up. Further
 * parts end stray copies of a program, note stop signals and leave the process quickly.
 */
#include "os/osproc.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "os/osclock.h"
#include "os/osfile.h"
#include "os/ospath.h"

extern char **environ;

namespace {

// One buffer per thread, so a failure in one thread does not overwrite the text another is about
// to read.
thread_local char process_error[512];

// The variables that give a started program the socket its reasons go to (os_process_say_why)
// and its starter's process id (os_process_end_with_starter).
constexpr char WHY_VARIABLE[] = "OS_PROCESS_WHY_FD";
constexpr char STARTER_VARIABLE[] = "OS_PROCESS_STARTER";
// Sender and receiver use the same size, so a reason that was cut to fit the sender's buffer
// arrives whole in one datagram.
constexpr size_t WHY_SIZE = 512;

// The reasons' socket this program's starter gave it, taken at its start: neither the variable
// nor the socket passes on to programs it starts itself, and a variable that names anything but
// such a socket is no socket to write to. -1: none.
int take_why_socket()
{
    const char *text = getenv(WHY_VARIABLE);
    int fd = text && *text ? atoi(text) : -1;
    // Removed whether or not the number proves usable, so that a program started later cannot
    // mistake it for its own.
    unsetenv(WHY_VARIABLE);
    int type = 0, domain = 0;
    socklen_t size = sizeof type;
    // A number left from elsewhere may by now be a file or another kind of socket. It is accepted
    // only if it is open, a datagram socket and of the local family.
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_DGRAM ||
        getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX)
        return -1;
    // The descriptor came through exec and so had no close-on-exec flag. Setting it keeps the
    // socket from the programs this one starts.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

// Initialised with the program's statics, so the variable is gone before main can start anything.
const int given_why_fd = take_why_socket();

// The program that started this one, taken at its start as the reasons' socket is: 0 when none
// did (a program run by hand or by a test's own spawn).
pid_t take_starter()
{
    const char *text = getenv(STARTER_VARIABLE);
    long pid = text && *text ? atol(text) : 0;
    unsetenv(STARTER_VARIABLE);
    // Zero, negative numbers and text that is no number mean no starter. Process 1 is left out
    // too: it is where orphans commonly end up, so having it as parent would say nothing about a
    // starter.
    return pid > 1 ? static_cast<pid_t>(pid) : 0;
}

const pid_t given_starter = take_starter();

// One slot of the table. After `ended` is set the process id has been collected and the system may
// give it to a stranger, so nothing may wait for it or signal it any more. `pidfd` is -1 where the
// kernel gives none, and `why_fd` is -1 when no socket could be made.
struct child_t {
    bool used = false;
    uint32_t generation = 0;
    pid_t pid = -1;
    int pidfd = -1;     // readable once the child has ended
    bool ended = false;
    int code = 0;
    // Set when the child is to be killed with a code of the caller's choice, which then stands in
    // for the status the system reports.
    bool terminated = false;
    int terminate_code = 0;
    int signal = 0;  // the signal that ended it
    int why_fd = -1;  // our end of the socket its reasons come through
    std::string why;  // the last reason read
};

// Guards the whole array. The helpers that take a child_t or look up a handle do not lock by
// themselves; their callers hold it.
std::mutex children_lock;
std::array<child_t, OS_MAX_PROCESSES> children;

// The low 8 bits hold the slot plus one and the bits above them the generation: slot 3 in
// generation 2 gives 0x204. Adding one keeps 0 from being a valid handle, and there is room for
// slots 0 to 254.
os_process_t handle_of(int slot) { return (children[slot].generation << 8) | static_cast<uint32_t>(slot + 1); }

// Called with children_lock held. The whole handle is compared, so one kept after its slot was
// closed and used again has an old generation and finds nothing.
child_t *child_of(os_process_t process)
{
    int slot = static_cast<int>(process & 0xFF) - 1;
    if (slot < 0 || slot >= OS_MAX_PROCESSES || !children[slot].used || handle_of(slot) != process)
        return nullptr;
    return &children[slot];
}

// Collects the child's end if it has come. Called with children_lock held.
bool reap(child_t &child)
{
    if (child.ended)
        return true;
    int status;
    pid_t got = waitpid(child.pid, &status, WNOHANG);
    // waitpid gives 0 while the child still runs, which is the usual case here.
    if (got != child.pid)
        return false;
    child.ended = true;
    child.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1; // a signal reads as an abnormal end
    child.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // The code asked for replaces the one read from the status, which would show just the kill.
    if (child.terminated) {
        child.code = child.terminate_code;
        child.signal = SIGKILL;
    }
    return true;
}

// A colon counts as well, so "c:prog.exe" is taken as a path and not searched for.
bool has_folder(const std::string &word) { return word.find_first_of("\\/:") != std::string::npos; }

// The folder of the running program.
std::string program_folder()
{
    char path[OS_MAX_PATH];
    // readlink does not add a closing zero, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = 0;
    char *slash = strrchr(path, '/');
    if (slash)
        *slash = 0;
    return path;
}

// The host file of the program word of a command line.
bool find_program(const std::string &word, char *path, int size)
{
    // A word with a folder in it is mapped directly, with no search; whether the file exists is
    // left to the caller.
    if (has_folder(word))
        return os_path_to_host(word.c_str(), path, size);
    char cwd[OS_MAX_PATH];
    // The order of the search: the running program's own folder, the working folder, system32,
    // then WINNT. The first match wins, and a folder that cannot be mapped stays empty and is
    // passed over.
    std::string folders[4] = {program_folder(), getcwd(cwd, sizeof cwd) ? cwd : ".", "", ""};
    char host[OS_MAX_PATH];
    if (os_path_to_host("C:\\WINNT\\system32", host, sizeof host))
        folders[2] = host;
    if (os_path_to_host("C:\\WINNT", host, sizeof host))
        folders[3] = host;
    for (const std::string &folder : folders) {
        os_file_info_t info;
        if (!folder.empty() && os_find_file(folder.c_str(), word.c_str(), &info) && !info.is_folder)
            return snprintf(path, size, "%s", info.path) < size;
    }
    return false;
}

// Whether `variable` (NAME=VALUE) sets `name`.
bool sets(const char *variable, const char *name)
{
    size_t size = strlen(name);
    // The '=' has to come directly after the name, otherwise a longer variable with the same
    // beginning would match too.
    return strncmp(variable, name, size) == 0 && variable[size] == '=';
}

// This program's environment for a program started, its reasons' socket `fd` and this program as
// its starter named (any set in ours since its start left out); `variables` holds the texts.
std::vector<char *> environment_with_why(int fd, std::vector<std::string> *variables)
{
    // The entries point into `environ` and into `variables`, so both must stay unchanged until the
    // program has been started.
    std::vector<char *> environment;
    for (char **variable = environ; *variable; variable++)
        if (!sets(*variable, WHY_VARIABLE) && !sets(*variable, STARTER_VARIABLE))
            environment.push_back(*variable);
    // There are at most two texts. Without the reserve, the second push_back could move the first
    // string, and a short string carries its characters with it, leaving the pointer already
    // stored behind.
    variables->reserve(2);  // the texts stay where the environment points
    if (fd >= 0) {
        variables->push_back(std::string(WHY_VARIABLE) + "=" + std::to_string(fd));
        environment.push_back(variables->back().data());
    }
    variables->push_back(std::string(STARTER_VARIABLE) + "=" + std::to_string(getpid()));
    environment.push_back(variables->back().data());
    environment.push_back(nullptr);
    return environment;
}

// Checks everything it can before starting, so that a wrong name gets its own message, then starts
// the program and records it in a free slot. On failure `process` is not set and the reason is in
// os_process_error.
bool real_start(const char *command_line, const char *working_folder, os_process_t *process)
{
    std::vector<std::string> words = os_command_line_split(command_line);
    if (words.empty()) {
        os_process_set_error("empty command line");
        return false;
    }
    char program[OS_MAX_PATH];
    struct stat st;
    // Mapping a path does not prove that the file is there, so stat does.
    if (!find_program(words[0], program, sizeof program) || stat(program, &st) != 0) {
        os_process_set_error("cannot find the program \"%s\"", words[0].c_str());
        return false;
    }
    if (!S_ISREG(st.st_mode) || access(program, X_OK) != 0) {
        os_process_set_error("\"%s\" (%s) is not a runnable program", words[0].c_str(), program);
        return false;
    }
    char folder[OS_MAX_PATH] = "";
    // Without a working folder `folder` stays empty, and the program starts in ours.
    if (working_folder && working_folder[0] &&
        (!os_path_to_host(working_folder, folder, sizeof folder) || stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))) {
        os_process_set_error("cannot find the working folder \"%s\"", working_folder);
        return false;
    }
    // The first argument is the host path that was found, not the word as typed. The others point
    // into `words`, which has to live until the start.
    std::vector<char *> argv;
    argv.push_back(program);
    for (size_t i = 1; i < words.size(); i++)
        argv.push_back(words[i].data());
    argv.push_back(nullptr);

    // The reasons' socket: datagrams, so a program whose starter has gone gets an error, never
    // SIGPIPE. The program's end is kept open across exec (a dup2 onto itself).
    int why[2] = {-1, -1};
    // A failure here is accepted: the program starts without the socket, and the -1 keeps the
    // steps below from using it.
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, why) != 0)
        why[0] = why[1] = -1;
    std::vector<std::string> variables;
    std::vector<char *> environment = environment_with_why(why[1], &variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (why[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, why[1], why[1]);
    if (folder[0])
        posix_spawn_file_actions_addchdir_np(&actions, folder);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A blocked or ignored signal stays so across exec. The empty mask and the defaults make sure
    // the program can be stopped by SIGINT and SIGTERM whatever this process or thread has set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0); // its own group: its own console
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Held from the search for a slot until it is filled, since two threads could otherwise pick
    // the same one.
    std::lock_guard<std::mutex> hold(children_lock);
    int slot = 0;
    while (slot < OS_MAX_PROCESSES && children[slot].used)
        slot++;
    pid_t pid = -1;
    // With no slot free nothing is started, and EAGAIN goes the same way as an error of
    // posix_spawn, which returns its error number instead of setting errno.
    int error = slot == OS_MAX_PROCESSES ? EAGAIN
                                         : posix_spawn(&pid, program, &actions, &attributes, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The program has its own copy by now, or was not started; ours would just stay open.
    if (why[1] >= 0)
        close(why[1]);
    if (error != 0) {
        if (why[0] >= 0)
            close(why[0]);
        os_process_set_error("cannot start \"%s\": %s", program, strerror(error));
        return false;
    }
    child_t &child = children[slot];
    // Read before the slot is reset, since the reset sets it to 0. It wraps after 24 bits,
    // 0xFFFFFF being followed by 0, to fit above the slot's 8 bits in the handle.
    uint32_t generation = (child.generation + 1) & 0xFFFFFF;
    child = child_t{};
    child.used = true;
    child.generation = generation;
    child.pid = pid;
    // The child has not been collected yet, so its id cannot have passed to another process. If
    // the call fails, the -1 makes real_wait poll by time.
    child.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    child.why_fd = why[0];
    *process = handle_of(slot);
    return true;
}

// Waits until the child ends or the time is up; 0xFFFFFFFF means no limit. The lock is taken just
// for short looks, so other threads can use the table, and even kill this child, during the wait.
uint32_t real_wait(os_process_t process, uint32_t timeout_ms)
{
    int pidfd;
    {
        std::lock_guard<std::mutex> hold(children_lock);
        child_t *child = child_of(process);
        if (!child)
            return OS_PROCESS_WAIT_FAILED;
        if (reap(*child))
            return OS_PROCESS_ENDED;
        pidfd = child->pidfd;
    }
    // Looks the child up again each time by its handle instead of keeping a pointer, because the
    // slot may be closed and used again between two looks.
    auto ended = [](void *p) {
        std::lock_guard<std::mutex> hold(children_lock);
        child_t *child = child_of(static_cast<os_process_t>(reinterpret_cast<uintptr_t>(p)));
        return child && reap(*child);
    };
    void *arg = reinterpret_cast<void *>(static_cast<uintptr_t>(process));
    // Under the virtual clock a limited wait lets virtual time run, with `ended` as the condition
    // to stop early. A wait without limit goes on below in real time even then.
    if (timeout_ms != 0xFFFFFFFFu && os_clock_is_virtual())
        return os_clock_run_virtual(os_ms_to_ticks(timeout_ms), ended, arg) ? OS_PROCESS_ENDED : OS_PROCESS_TIMEOUT;
    // Real time: the child's pidfd turns readable when it ends (polled where there is none).
    double start = 0;
    bool counted = timeout_ms != 0xFFFFFFFFu;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    start = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    for (;;) {
        // The end is checked before the time, so a timeout of 0 still reports a child that has
        // ended.
        if (ended(arg))
            return OS_PROCESS_ENDED;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double left = counted ? timeout_ms - (now.tv_sec * 1000.0 + now.tv_nsec / 1e6 - start) : 1000.0;
        if (left <= 0)
            return OS_PROCESS_TIMEOUT;
        // The added 1 rounds up: with 0.4 ms left the slice is 1, where 0 would make the loop
        // spin. Longer waits are cut into slices of a second.
        int slice = static_cast<int>(left < 1000.0 ? left + 1 : 1000.0);
        if (pidfd >= 0) {
            pollfd wait_for{pidfd, POLLIN, 0};
            // The result is not needed, as the loop looks at the child and the clock again whether
            // the poll saw the end, ran out or was interrupted.
            poll(&wait_for, 1, slice);
        } else {
            usleep(1000);
        }
    }
}

bool real_exit_code(os_process_t process, int *code)
{
    std::lock_guard<std::mutex> hold(children_lock);
    child_t *child = child_of(process);
    // A child still running gives false and leaves `code` alone, just as an unknown handle does.
    if (!child || !reap(*child))
        return false;
    *code = child->code;
    return true;
}

bool real_terminate(os_process_t process, int code)
{
    std::lock_guard<std::mutex> hold(children_lock);
    child_t *child = child_of(process);
    if (!child)
        return false;
    if (reap(*child))
        return true;  // it ended by itself: its own code stands
    child->terminated = true;
    child->terminate_code = code;
    if (kill(child->pid, SIGKILL) != 0)
        return false;
    // Waits for the end with the lock held; SIGKILL cannot be caught or put off by the program.
    // Once this returns, real_wait reports the end at once and the exit code is `code`.
    int status;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    child->ended = true;
    child->code = code;
    child->signal = SIGKILL;
    return true;
}

bool real_ask_end(os_process_t process)
{
    std::lock_guard<std::mutex> hold(children_lock);
    child_t *child = child_of(process);
    // A child that has already ended counts as asked. Otherwise reap has just shown that it is
    // uncollected, so its id is still its own and the signal cannot reach a stranger.
    return child && (reap(*child) || kill(child->pid, SIGTERM) == 0);
}

// A signal's bit in a mask of /proc/PID/status.
bool in_mask(const char *hex, int signal_number) { return (strtoull(hex, nullptr, 16) >> (signal_number - 1)) & 1; }

// Tells whether a SIGTERM sent now would reach a handler of the program, from the masks the kernel
// shows for it. An ended child or an unreadable status gives false.
bool real_heeds_end(os_process_t process)
{
    pid_t pid;
    {
        std::lock_guard<std::mutex> hold(children_lock);
        child_t *child = child_of(process);
        if (!child || reap(*child))
            return false;
        pid = child->pid;
    }
    FILE *status = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return false;
    // `waiting` means that an earlier SIGTERM has been sent but not yet taken. SigPnd holds what
    // is pending for the thread and ShdPnd what is pending for the whole process, so either one
    // counts.
    bool caught = false, waiting = false, ignored = false;
    char line[256];
    while (fgets(line, sizeof line, status)) {
        if (!strncmp(line, "SigCgt:", 7))
            caught = in_mask(line + 7, SIGTERM);
        else if (!strncmp(line, "SigIgn:", 7))
            ignored = in_mask(line + 7, SIGTERM);
        else if (!strncmp(line, "SigPnd:", 7) || !strncmp(line, "ShdPnd:", 7))
            waiting = waiting || in_mask(line + 7, SIGTERM);
    }
    fclose(status);
    return caught && !ignored && !waiting;
}

// The reasons that came, one line each; the last is kept. Called with children_lock held.
void read_why(child_t &child)
{
    char text[WHY_SIZE];
    // Empties the socket without waiting; recv returns -1 when nothing is left, which ends the
    // loop.
    for (ssize_t n; child.why_fd >= 0 && (n = recv(child.why_fd, text, sizeof text, MSG_DONTWAIT)) > 0;) {
        child.why.assign(text, static_cast<size_t>(n));
        // Line breaks, tabs and other control characters become blanks, so the reason stays on one
        // line. The cast keeps bytes from 0x80 up, which may be negative as char, from being
        // replaced.
        for (char &c : child.why)
            if (static_cast<unsigned char>(c) < ' ')
                c = ' ';
    }
}

std::string real_why(os_process_t process)
{
    std::lock_guard<std::mutex> hold(children_lock);
    child_t *child = child_of(process);
    if (!child)
        return "";
    // Works after the child's end too, since datagrams already sent stay in the socket. Once the
    // handle is closed the reason is gone.
    read_why(*child);
    return child->why;
}

// Gives up the handle without ending the program. A child that has already ended is collected
// first, so that it does not stay behind as a zombie.
void real_close(os_process_t process)
{
    std::lock_guard<std::mutex> hold(children_lock);
    child_t *child = child_of(process);
    if (!child)
        return;
    reap(*child);
    if (child->pidfd >= 0)
        close(child->pidfd);
    if (child->why_fd >= 0)
        close(child->why_fd);
    // The generation stays in the slot, so the next program there gets a different handle and this
    // one finds nothing.
    child->used = false;
}

int real_killed_by(os_process_t process)
{
    std::lock_guard<std::mutex> hold(children_lock);
    child_t *child = child_of(process);
    // 0 stands for an end without a signal, but also for a child still running and for an unknown
    // handle.
    return child && reap(*child) ? child->signal : 0;
}

// The functions are matched to the table's fields by position, so their order must follow
// os_process_ops_t.
const os_process_ops_t real_ops = {real_start,     real_wait,    real_exit_code, real_terminate, real_close,
                                   real_killed_by, real_ask_end, real_heeds_end, real_why};
std::atomic<const os_process_ops_t *> ops{&real_ops};

}  // namespace

// Splits by the rules Windows programs use for their command line. The program's name has simpler
// rules than the arguments, so it is taken apart first. A null or blank line gives no words.
std::vector<std::string> os_command_line_split(const char *command_line)
{
    std::vector<std::string> words;
    const char *p = command_line ? command_line : "";
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (blank(*p))
        p++;
    if (!*p)
        return words;
    // The program's name: quotes only group, backslashes are plain.
    std::string program;
    if (*p == '"') {
        for (p++; *p && *p != '"'; p++)
            program += *p;
        if (*p)
            p++;
    }
    // Text directly after the closing quote still belongs to the name: "my prog".exe with the
    // quotes around the first part becomes my prog.exe.
    for (; *p && !blank(*p); p++)
        program += *p;
    words.push_back(program);
    for (;;) {
        while (blank(*p))
            p++;
        if (!*p)
            break;
        std::string word;
        bool quoted = false;
        while (*p && (quoted || !blank(*p))) {
            if (*p == '\\') {
                // Backslashes are special just before a quote. Two of them and a quote give one
                // backslash, and the quote then opens or closes; three give one backslash and a
                // plain quote character. In front of anything else they are kept as they are, so
                // C:\a\b needs no doubling.
                size_t count = strspn(p, "\\");
                p += count;
                if (*p == '"') {
                    word.append(count / 2, '\\');
                    if (count % 2) {
                        word += '"';
                        p++;
                    }
                } else {
                    word.append(count, '\\');
                }
            } else if (*p == '"') {
                // Two quotes inside a quoted part stand for one quote character, and the quoted
                // part goes on.
                if (quoted && p[1] == '"') {
                    word += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    p++;
                }
            } else {
                word += *p++;
            }
        }
        // Added even when it is empty, so "" on the line is an argument with no characters.
        words.push_back(word);
    }
    return words;
}

void os_process_set_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Longer texts are cut to the buffer with their closing zero.
    vsnprintf(process_error, sizeof process_error, format, args);
    va_end(args);
}

// Points to the calling thread's buffer, which its next error overwrites. A successful start does
// not clear it, so the text means something only after a failure.
const char *os_process_error() { return process_error; }

void os_process_say_why(const char *format, ...)
{
    char text[WHY_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "%s\n", text);
    // Sent without waiting, so a starter that does not read cannot hold this program up, and
    // without SIGPIPE if it has gone. The result is dropped, as the reason is on stderr already.
    if (given_why_fd >= 0)
        send(given_why_fd, text, strlen(text), MSG_DONTWAIT | MSG_NOSIGNAL);
}

bool os_process_end_with_starter(int signal_number)
{
    if (!given_starter)
        return false;
    // The order matters: if the parent were checked first, the starter could end between the check
    // and this request, and no signal would come.
    prctl(PR_SET_PDEATHSIG, signal_number);
    if (getppid() != given_starter)  // gone before the signal was asked for
        raise(signal_number);
    return true;
}

// Returns the table in use until now, so a caller can put it back; null brings back the real one.
// The table is not copied and must outlive its use, and a handle means something only to the table
// that gave it.
const os_process_ops_t *os_process_set_ops(const os_process_ops_t *table) { return ops.exchange(table ? table : &real_ops); }

bool os_process_start(const char *command_line, const char *working_folder, os_process_t *process)
{
    return ops.load()->start(command_line, working_folder, process);
}

uint32_t os_process_wait(os_process_t process, uint32_t timeout_ms) { return ops.load()->wait(process, timeout_ms); }

bool os_process_exit_code(os_process_t process, int *code) { return ops.load()->exit_code(process, code); }

int os_process_killed_by(os_process_t process) { return ops.load()->killed_by(process); }
bool os_process_terminate(os_process_t process, int code) { return ops.load()->terminate(process, code); }

bool os_process_ask_end(os_process_t process) { return ops.load()->ask_end(process); }

bool os_process_heeds_end(os_process_t process) { return ops.load()->heeds_end(process); }

std::string os_process_why(os_process_t process) { return ops.load()->why(process); }

void os_process_close(os_process_t process) { ops.load()->close(process); }

namespace {

// The link's target, without the kernel's note that the file has been replaced since.
std::string link_target(const std::string &link)
{
    char path[OS_MAX_PATH];
    // An empty result covers a process that has gone and one whose links may not be read. It
    // cannot equal a resolved path, so such a process is passed over.
    ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0)
        return "";
    std::string target(path, static_cast<size_t>(n));
    // The kernel adds this to the path of a program whose file was removed or replaced while it
    // ran. Without cutting it off, a copy started before a rebuild would not be recognised.
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    return target;
}

// Waits up to `wait_ms` for the process behind `pidfd` to end.
bool ended_within(int pidfd, int wait_ms)
{
    pollfd wait_for{pidfd, POLLIN, 0};
    while (true) {
        // A signal starts the wait again with the full time, so interruptions can make it longer
        // than `wait_ms`.
        int got = poll(&wait_for, 1, wait_ms);
        if (got >= 0 || errno != EINTR)
            return got > 0;
    }
}

}  // namespace

// Ends other processes that run this same program in this same working folder, whoever started
// them, and returns how many it dealt with. They need not be children, so /proc is searched
// instead of the table. If the program or the folder cannot be found, it returns 0.
int os_process_end_strays(const char *command_line, const char *working_folder, int wait_ms)
{
    std::vector<std::string> words = os_command_line_split(command_line);
    // The links in /proc give resolved paths, so both sides are compared after realpath; a
    // symbolic link on the way would otherwise hide a match.
    char program[OS_MAX_PATH], folder[OS_MAX_PATH], real_program[PATH_MAX], real_folder[PATH_MAX];
    if (words.empty() || !find_program(words[0], program, sizeof program) || !realpath(program, real_program) ||
        !os_path_to_host(working_folder, folder, sizeof folder) || !realpath(folder, real_folder))
        return 0;
    int ended = 0;
    DIR *processes = opendir("/proc");
    for (dirent *entry; processes && (entry = readdir(processes));) {
        char *end;
        long pid = strtol(entry->d_name, &end, 10);
        std::string proc = std::string("/proc/") + entry->d_name;
        // Names that are not whole numbers, such as "self", are no processes. This process is left
        // out, and both folder and program must match, so copies working in another folder are
        // spared.
        if (*end || pid <= 0 || pid == getpid() || link_target(proc + "/cwd") != real_folder ||
            link_target(proc + "/exe") != real_program)
            continue;
        // waitpid works for children only; a pidfd lets the end of any process be waited for.
        int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (pidfd < 0)
            continue;  // gone meanwhile
        // First a request that lets the program clean up, then the kill if it has not ended in
        // time. One stray can therefore take twice `wait_ms`: up to a second for 500.
        kill(static_cast<pid_t>(pid), SIGTERM);
        if (!ended_within(pidfd, wait_ms)) {
            kill(static_cast<pid_t>(pid), SIGKILL);
            ended_within(pidfd, wait_ms);
        }
        close(pidfd);
        ended++;
    }
    if (processes)
        closedir(processes);
    return ended;
}

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> stop_signal;  // lock-free: set in the signal handler
static_assert(std::atomic<int>::is_always_lock_free);

// Does no more than store the number, as little else is allowed in a signal handler. A later
// signal replaces an earlier one.
void note_stop(int signal_number) { stop_signal = signal_number; }

}  // namespace

void os_stop_signals_catch()
{
    // The flags stay 0, without SA_RESTART, so a blocking call such as poll returns with EINTR and
    // its loop can look at os_stop_signal.
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    for (int s : STOP_SIGNALS) {
        struct sigaction previous {};
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)  // nohup: ignored stays so
            sigaction(s, &action, nullptr);
    }
}

// 0 until one of the caught signals has come; the value is not reset by reading it.
int os_stop_signal() { return stop_signal; }

void os_exit_process(int code)
{
    // quick_exit skips static destructors and does not flush stdio, so buffered output would be
    // lost without this. Skipping them means that threads still running do not lose the objects
    // they use.
    fflush(nullptr);
    std::quick_exit(code);
}
