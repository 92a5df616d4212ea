// What the board's state and its command side share with nobody else.
#pragma once
#include <sys/un.h>

constexpr int MAX_LINE = 256;  // a command's text with its line end

enum verb_t { CMD_PRESS, CMD_RELEASE, CMD_ANALOG, CMD_COIN, CMD_KEY, CMD_GRAB, CMD_OUTPUTS, CMD_SWITCHES, CMD_WHEEL, CMD_TIE };
struct command_t {
    verb_t verb;
    long target;  // the switch, analog channel, coin slot or key
    long value;   // the channel's value; 1 for a coin "held" or the wheel "held"
};

// One command's text; false, with the reason in `reply` (when given), when it is not one.
bool vbcommand_parse(const char *line, command_t *c, char *reply, int reply_size);

// A Unix socket's address; false, said, when the path is too long for one.
bool vbcommand_socket_address(const char *path, sockaddr_un *addr);

bool vbcommand_forwarding();
// Sends one command to the board forwarded to; false when it is refused or the board is gone.
bool vbcommand_forward(const char *format, ...) __attribute__((format(printf, 1, 2)));
