// The board's text commands, the script timeline built from them, and the control socket
// (forwarding the commands to another program's board is vbforward.cpp's).
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "iolib/vboard.h"
#include "os/osclock.h"
#include "vbint.h"

namespace {

// The longest command has three words, so a four-word line still reaches the "bad operands"
// answer, and a fifth word makes split() give up.
constexpr int MAX_TOKENS = 4;
// Also the backlog given to listen(). A connection that finds each slot taken is accepted and
// closed at once by vboard_poll().
constexpr int MAX_CLIENTS = 4;

// Both sinks may be null: "key" and "grab" then do nothing, yet still count as carried out.
void (*key_sink)(int key);
void (*grab_sink)();

int listen_fd = -1;
std::string listen_path;
// A tied client's hands: what it closed and set is let go when it goes, however it ends.
struct client_t {
    // -1 marks a free slot, so a slot is given back by assigning a fresh client_t.
    int fd = -1;
    // Bytes received but not yet run; between polls it holds at most the start of one unfinished
    // line.
    std::string pending;
    bool tied = false;
    // Bit n stands for switch n; `channels` below does the same for the analog channels.
    uint64_t closed = 0;
    uint32_t channels = 0;
    bool wheel_held = false;
};
client_t clients[MAX_CLIENTS];

// Cuts the line in place: strtok_r writes NULs into it and the tokens point into it, so the buffer
// must outlive them. Gives 0 for a blank line and -1 for more than MAX_TOKENS words.
int split(char *line, char **tokens)
{
    int n = 0;
    char *save = nullptr;
    for (char *t = strtok_r(line, " \t\r\n", &save); t; t = strtok_r(nullptr, " \t\r\n", &save)) {
        if (n == MAX_TOKENS)
            return -1;
        tokens[n++] = t;
    }
    return n;
}

// The whole text must be a decimal number within min..max; "12x", an empty text and an overflow
// are refused, and *value is then left alone. errno is cleared first because strtol sets it on
// overflow but does not reset it on success.
bool parse_number(const char *text, long min, long max, long *value)
{
    char *end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < min || v > max)
        return false;
    *value = v;
    return true;
}

// Three spellings reach the same numbering: "p7" is switch 7, "dc4" is 4 + 32 = 36, and a bare
// "36" is 36 as well. *n is written only on success.
bool parse_switch(const char *text, int *n)
{
    long v;
    if (strncmp(text, "dc", 2) == 0 && parse_number(text + 2, 0, 31, &v))
        v += 32;
    else if (!(text[0] == 'p' && parse_number(text + 1, 0, 31, &v)) && !parse_number(text, 0, VBOARD_SWITCHES - 1, &v))
        return false;
    *n = static_cast<int>(v);
    return true;
}

// Returns false in each case, so a caller can refuse and explain in one statement. The reply may
// be null, as when vbcommand_forward() parses.
bool fail(char *reply, int size, const char *what)
{
    if (reply && size > 0)
        snprintf(reply, size, "error: %s", what);
    return false;
}

}  // namespace

// Only parses and never touches the board, which lets a script be checked whole before any of it
// runs and lets the forwarder reuse the same grammar. Use *c only after true: a refused line may
// leave it partly filled. On success the reply is not written.
bool vbcommand_parse(const char *line, command_t *c, char *reply, int reply_size)
{
    char copy[MAX_LINE];
    char *tokens[MAX_TOKENS];
    // The >= keeps a byte for the NUL, which the strcpy below relies on.
    if (strlen(line) >= sizeof copy)
        return fail(reply, reply_size, "line too long");
    strcpy(copy, line);
    int n = split(copy, tokens);
    if (n <= 0)
        return fail(reply, reply_size, n == 0 ? "empty command" : "too many words");
    const char *verb = tokens[0];
    int sw;
    *c = command_t{};
    // Word count and operand ranges are part of each condition, so a known verb with a bad operand
    // falls through to the last else. The ranges checked here are what execute() and note_hands()
    // count on when they cast and shift.
    if ((!strcmp(verb, "press") || !strcmp(verb, "release")) && n == 2 && parse_switch(tokens[1], &sw)) {
        c->verb = verb[0] == 'p' ? CMD_PRESS : CMD_RELEASE;
        c->target = sw;
    } else if (!strcmp(verb, "analog") && n == 3 && parse_number(tokens[1], 0, IO_ANALOG_CHANNELS - 1, &c->target) &&
               parse_number(tokens[2], 0, 1023, &c->value)) {
        c->verb = CMD_ANALOG;
    } else if (!strcmp(verb, "coin") && (n == 2 || (n == 3 && !strcmp(tokens[2], "held"))) &&
               parse_number(tokens[1], 0, IO_COIN_INPUTS - 1, &c->target)) {
        c->verb = CMD_COIN;
        c->value = n == 3; // "held": the sender moves the coin switch itself
    } else if (!strcmp(verb, "key") && n == 2 && parse_number(tokens[1], 0, 255, &c->target)) {
        c->verb = CMD_KEY;
    } else if (!strcmp(verb, "grab") && n == 1) {
        c->verb = CMD_GRAB;
    } else if (!strcmp(verb, "tie") && n == 1) {
        c->verb = CMD_TIE;
    } else if (!strcmp(verb, "outputs") && n == 1) {
        c->verb = CMD_OUTPUTS;
    } else if (!strcmp(verb, "switches") && n == 1) {
        c->verb = CMD_SWITCHES;
    } else if (!strcmp(verb, "wheel") && n == 2 && (!strcmp(tokens[1], "held") || !strcmp(tokens[1], "free"))) {
        c->verb = CMD_WHEEL;
        c->value = tokens[1][0] == 'h';
    } else {
        return fail(reply, reply_size, "unknown command or bad operands");
    }
    return true;
}

namespace {

// Runs a command that vbcommand_parse() accepted. Only the two queries write to the reply; the
// other commands leave it as it was, which serve_client() turns into "ok".
void execute(const command_t &c, char *reply, int reply_size)
{
    switch (c.verb) {
    case CMD_PRESS: vboard_press(static_cast<int>(c.target)); break;
    case CMD_RELEASE: vboard_release(static_cast<int>(c.target)); break;
    case CMD_ANALOG: vboard_set_analog(static_cast<int>(c.target), static_cast<uint32_t>(c.value)); break;
    // A plain "coin 0" has value 0 and passes true; "coin 0 held" has value 1 and passes false.
    case CMD_COIN: vboard_drop_coin(static_cast<int>(c.target), c.value == 0); break;
    case CMD_KEY:
        if (key_sink)
            key_sink(static_cast<int>(c.target));
        break;
    case CMD_WHEEL: vboard_hold_wheel(c.value != 0); break;
    case CMD_TIE: break;  // a connection's own: see serve_client
    case CMD_GRAB:
        if (grab_sink)
            grab_sink();
        break;
    case CMD_OUTPUTS: {
        io_output_t out;
        vboard_outputs(&out);
        int used = snprintf(reply, reply_size, "outputs");
        // snprintf returns the length it wanted, not what fitted, so the loop has to stop once
        // `used` reaches the size; otherwise the remaining size would turn negative and the
        // pointer would leave the buffer.
        for (int i = 0; i < IO_OUTPUT_BYTES && used > 0 && used < reply_size; i++)
            used += snprintf(reply + used, reply_size - used, " %02x", out.bytes[i]);
        break;
    }
    case CMD_SWITCHES: {
        uint32_t player_raw, dip_coin_raw;
        vboard_switch_words(&player_raw, &dip_coin_raw);
        snprintf(reply, reply_size, "switches %08x %08x", player_raw, dip_coin_raw);
        break;
    }
    }
}

struct event_t {
    bool at_frame;  // else at a millisecond
    uint32_t when;
    command_t command;
    // Set just before the command runs, so an event acts once even though it stays due on each
    // later tick.
    bool fired;
};

std::vector<event_t> script;
// False until the first tick after a load; that tick sets the origin from which both frames and
// milliseconds are counted.
bool script_started;
uint32_t start_frame;
double start_ms;

}  // namespace

// Runs one line straight away, outside any connection, so "tie" is accepted here but has no
// effect. The reply is emptied first: after a success it holds text only if the command was a
// query.
bool vboard_command(const char *line, char *reply, int reply_size)
{
    if (reply && reply_size > 0)
        reply[0] = 0;
    command_t c;
    if (!vbcommand_parse(line, &c, reply, reply_size))
        return false;
    execute(c, reply, reply_size);
    return true;
}

namespace {

// Refuses a script with its name and line (0: the whole file): the text may come from any file at all.
bool script_error(const char *name, int line_no, const char *what)
{
    if (line_no > 0)
        fprintf(stderr, "vboard: %s:%d: %s\n", name, line_no, what);
    else
        fprintf(stderr, "vboard: %s: %s\n", name, what);
    return false;
}

// What a line-by-line reading would miss: the size, a NUL byte that would end a line early,
// a byte-order mark that would spoil the first word.
bool script_text_ok(const char *text, size_t length, const char *name)
{
    if (length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        return script_error(name, 1, "starts with a UTF-8 byte-order mark: save the script as plain text");
    size_t checked = std::min(length, VBOARD_SCRIPT_BYTES);
    const char *nul = static_cast<const char *>(memchr(text, 0, checked));
    int line_no = 1 + static_cast<int>(std::count(text, nul ? nul : text + checked, '\n'));
    if (nul)
        return script_error(name, line_no, "a NUL byte: not a text file");
    if (length > VBOARD_SCRIPT_BYTES) {
        char what[64];
        snprintf(what, sizeof what, "the script goes on past %zu bytes", VBOARD_SCRIPT_BYTES);
        return script_error(name, line_no, what);
    }
    return true;
}

}  // namespace

// Events gather in a local list that replaces the running script only after the last line has
// parsed, so a refused script leaves the earlier one in place and running.
bool vboard_load_script(const char *text, size_t length, const char *name)
{
    if (!script_text_ok(text, length, name))
        return false;
    std::vector<event_t> events;
    int line_no = 0;
    for (size_t pos = 0; pos < length;) {
        size_t end = pos;
        while (end < length && text[end] != '\n')
            end++;
        line_no++;
        char line[MAX_LINE];
        size_t len = end - pos;
        if (len >= MAX_LINE)
            return script_error(name, line_no, "line too long");
        memcpy(line, text + pos, len);
        line[len] = 0;
        // Steps over the line end. After a last line without one, pos is length + 1, which the
        // loop condition also ends on.
        pos = end + 1;
        // Skipping \r too makes the blank lines of a CRLF file count as blank. A # is a remark
        // only at the start of a line; after a command its words count as operands.
        char *p = line + strspn(line, " \t\r");
        if (*p == 0 || *p == '#')
            continue;
        char unit[8], when_text[24];
        int used = 0;
        event_t e{};
        long when;
        // The widths 7 and 23 leave room for the NUL in both buffers, and %n tells where the
        // command begins. In "ms 1500 press 3" used becomes 8, and "press 3" goes to the parser.
        if (sscanf(p, "%7s %23s %n", unit, when_text, &used) != 2 || used == 0 ||
            (strcmp(unit, "frame") && strcmp(unit, "ms")) || !parse_number(when_text, 0, 0x7FFFFFFF, &when))
            return script_error(name, line_no, "expected \"frame N\" or \"ms N\" and a command");
        e.at_frame = unit[0] == 'f';
        e.when = static_cast<uint32_t>(when);
        char why[80];
        if (!vbcommand_parse(p + used, &e.command, why, sizeof why))
            return script_error(name, line_no, why);
        if (events.size() == VBOARD_SCRIPT_EVENTS)
            return script_error(name, line_no, "more events than a script may hold");
        events.push_back(e);
    }
    script = std::move(events);
    // Times count from the next tick, not from the load, so a script loaded long before the
    // program starts reading the board does not fire at once.
    script_started = false;
    return true;
}

bool vboard_load_script_file(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        // The message comes before close(), which could change errno.
        fprintf(stderr, "vboard: cannot open the script %s: %s\n", path, strerror(errno));
        if (fd >= 0)
            close(fd);
        return false;
    }
    // Opening a folder for reading succeeds and only the read would fail, so it is told apart here
    // with a clearer message.
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return script_error(path, 0, "a folder, not a script");
    }
    // One byte past the limit is enough to refuse it; an endless device is read no further.
    std::string text(VBOARD_SCRIPT_BYTES + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        // A read may return less than was asked, as from a pipe, so the loop goes on until the end
        // of the file or a full buffer. A full buffer is one byte over the limit, and
        // script_text_ok() then refuses it.
        ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fprintf(stderr, "vboard: cannot read the script %s: %s\n", path, strerror(errno));
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return vboard_load_script(text.data(), got, path);
}

// Runs each event that has come due, in the order of the script and not of their times; a late
// tick catches up on all it missed. With a first tick at frame 1, "frame 10" fires at frame 11.
void vboard_tick(uint32_t frame, double ms)
{
    if (script.empty())
        return;
    if (!script_started) {
        script_started = true;
        start_frame = frame;
        start_ms = ms;
    }
    for (event_t &e : script) {
        // The unsigned difference stays right when the frame counter wraps: from 0xFFFFFFFE to 3
        // is 5 frames.
        bool due = e.at_frame ? frame - start_frame >= e.when : ms - start_ms >= e.when;
        if (e.fired || !due)
            continue;
        e.fired = true;
        // The answer is dropped, but a query in a script still needs somewhere to write it.
        char reply[128];
        execute(e.command, reply, sizeof reply);
    }
}

// Each call counts as one frame of the script. The socket and the script are served before the
// board is read, so what they change is already in this reading.
void vboard_get(io_input_t *inputs)
{
    static uint32_t reads;
    vboard_poll();
    vboard_tick(++reads, os_clock_now_ms());
    io_get(inputs);
}

// A socket file that refuses a connection was left by a program that died: it may go. Nothing
// else at the path is ours to remove.
static bool free_socket_path(const sockaddr_un &addr)
{
    const char *path = addr.sun_path;
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a socket is refused below like any other
    // file.
    if (lstat(path, &st) != 0) {
        if (errno == ENOENT)
            return true;
        fprintf(stderr, "vboard: cannot use %s: %s\n", path, strerror(errno));
        return false;
    }
    if (!S_ISSOCK(st.st_mode)) {
        fprintf(stderr, "vboard: %s exists and is not a socket: left alone\n", path);
        return false;
    }
    // Non-blocking, so a listener with a full backlog fails the connect with EAGAIN instead of
    // stalling this program; that too proves someone is listening.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool answered = probe >= 0 && (connect(probe, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 ||
                                   errno == EAGAIN);
    if (probe >= 0)
        close(probe);
    if (answered) {
        fprintf(stderr, "vboard: %s is in use by another program\n", path);
        return false;
    }
    unlink(path);
    return true;
}

bool vbcommand_socket_address(const char *path, sockaddr_un *addr)
{
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr->sun_path) {
        fprintf(stderr, "vboard: socket path too long: %s\n", path);
        return false;
    }
    strcpy(addr->sun_path, path);
    return true;
}

bool vboard_listen(const char *path)
{
    // Must come before the path is probed: our own earlier listener on the same path would
    // otherwise answer and look like another program.
    vboard_close();
    sockaddr_un addr;
    if (!vbcommand_socket_address(path, &addr) || !free_socket_path(addr))
        return false;
    listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd, MAX_CLIENTS) != 0) {
        fprintf(stderr, "vboard: cannot listen on %s: %s\n", path, strerror(errno));
        // listen_path is still empty here, so this closes the descriptor without removing a file
        // at the path.
        vboard_close();
        return false;
    }
    listen_path = path;
    return true;
}

// After execute(): a parsed command's switch and channel numbers are within the board's.
static void note_hands(client_t &c, const command_t &command)
{
    // Hands are noted for untied clients too, so a "tie" sent late also covers what the connection
    // pressed before it.
    if (command.verb == CMD_TIE)
        c.tied = true;
    else if (command.verb == CMD_PRESS)
        c.closed |= uint64_t{1} << command.target;
    else if (command.verb == CMD_RELEASE)
        c.closed &= ~(uint64_t{1} << command.target);
    else if (command.verb == CMD_ANALOG)
        c.channels |= 1u << command.target;
    else if (command.verb == CMD_WHEEL)
        c.wheel_held = command.value != 0;
}

static void drop_client(client_t &c)
{
    close(c.fd);
    // An untied client leaves its switches and channels as it set them, so a one-shot tool can
    // press a switch and disconnect.
    if (c.tied) {
        for (int n = 0; n < VBOARD_SWITCHES; n++)
            if (c.closed >> n & 1)
                vboard_release(n);
        // Channel 0 is the wheel and rests at its centre; the others rest at 0.
        for (int ch = 0; ch < IO_ANALOG_CHANNELS; ch++)
            if (c.channels >> ch & 1)
                vboard_set_analog(ch, ch == 0 ? VBOARD_WHEEL_REST : 0);
        if (c.wheel_held)
            vboard_hold_wheel(false);
    }
    c = client_t{};
}

// Takes in what has arrived, then runs each complete line and answers it with one line, in order.
// The socket is non-blocking, so the receive loop ends with EAGAIN when nothing is left; an end of
// stream or another error drops the client.
static void serve_client(client_t &c)
{
    char buffer[512];
    ssize_t n;
    while ((n = recv(c.fd, buffer, sizeof buffer, 0)) > 0)
        c.pending.append(buffer, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        drop_client(c);
        return;
    }
    size_t eol;
    while ((eol = c.pending.find('\n')) != std::string::npos) {
        std::string line = c.pending.substr(0, eol);
        c.pending.erase(0, eol + 1);
        char reply[160] = "";
        command_t command;
        bool ok = vbcommand_parse(line.c_str(), &command, reply, sizeof reply);
        if (ok) {
            execute(command, reply, sizeof reply);
            note_hands(c, command);
        }
        // A query's text or the parser's error goes out as it stands; an empty reply becomes "ok".
        std::string answer = reply[0] ? reply : (ok ? "ok" : "error");
        answer += '\n';
        // Without MSG_NOSIGNAL, a client that has gone would raise SIGPIPE, which by default ends
        // the whole program.
        if (send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
            drop_client(c);
            // The slot has been reset and its pending text is gone, so the loop must not go on.
            return;
        }
    }
    // 21 below is the length of the message with its line end; change both together.
    if (c.pending.size() >= MAX_LINE) {  // no line end in sight: refuse the client
        send(c.fd, "error: line too long\n", 21, MSG_NOSIGNAL);
        drop_client(c);
    }
}

// Does not wait for clients: listener and connections are non-blocking, so it can run on each
// board read. New connections are taken first and served in the same pass.
void vboard_poll()
{
    if (listen_fd < 0)
        return;
    int fd;
    while ((fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
        client_t *free_client = nullptr;
        for (client_t &c : clients)
            if (c.fd < 0 && !free_client)
                free_client = &c;
        if (!free_client) {
            close(fd);
            continue;
        }
        *free_client = client_t{};
        free_client->fd = fd;
    }
    for (client_t &c : clients)
        if (c.fd >= 0)
            serve_client(c);
}

// Clients go first, so that tied ones let go of the board. Can be called again, or with nothing
// open: the descriptor and the path are reset, and only a path that was listened on is removed.
void vboard_close()
{
    for (client_t &c : clients)
        if (c.fd >= 0)
            drop_client(c);
    if (listen_fd >= 0)
        close(listen_fd);
    listen_fd = -1;
    if (!listen_path.empty())
        unlink(listen_path.c_str());
    listen_path.clear();
}

void vboard_set_key_sink(void (*sink)(int key)) { key_sink = sink; }

void vboard_set_grab_sink(void (*sink)()) { grab_sink = sink; }

