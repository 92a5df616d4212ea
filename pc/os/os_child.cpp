// The child program of the pc/os tests: one command per run.
//   exit N | segv | sigkill | hang | argv0 FILE | cwd FILE | setevent NAME
//   regwrite PREFIX N [ACKFILE]   N values "PREFIX<i>" under Software\Test, each acknowledged
//                                 write then noted as a line in ACKFILE
//   holdmutex NAME READYFILE      creates the mutex, writes "new" or "existed", hangs
//   root [CODE]                   prints its cabinet root, then waits for a stop signal and
//                                 leaves through os_exit_process with CODE, or 128 + the signal
//   quickexit CODE                its cabinet root and a line, both buffered, a quick-exit
//                                 handler, then os_exit_process(CODE)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/osmachine.h"
#include "os/osproc.h"
#include "os/osreg.h"
#include "os/ossync.h"

namespace {

void write_file(const char *path, const std::string &text)
{
    FILE *file = fopen(path, "w");
    if (!file)
        exit(4);
    fputs(text.c_str(), file);
    fclose(file);
}

[[noreturn]] void hang()
{
    for (;;)
        pause();
}

int write_values(const char *prefix, int count, const char *ack_path)
{
    os_hkey_t key;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, "Software\\Test", "", false, &key, nullptr))
        return 3;
    int ack = ack_path ? open(ack_path, O_WRONLY | O_CREAT | O_APPEND, 0600) : -1;
    for (int i = 0; i < count; i++) {
        std::string name = prefix + std::to_string(i);
        uint32_t value = static_cast<uint32_t>(i);
        if (os_reg_set_value(key, name.c_str(), OS_REG_DWORD, &value, 4))
            return 3;
        std::string line = std::to_string(i) + "\n";
        if (ack >= 0 && write(ack, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return 4;
    }
    return 0;
}

[[noreturn]] void wait_for_stop(int code)
{
    os_stop_signals_catch();
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, &before);  // none lost between the look and the wait
    printf("%s\n", os_cabinet_root());
    fflush(stdout);
    while (!os_stop_signal())
        sigsuspend(&before);
    os_exit_process(code >= 0 ? code : 128 + os_stop_signal());
}

void say_handler_ran()
{
    static const char text[] = "handler ran\n";
    if (write(STDOUT_FILENO, text, sizeof text - 1) < 0)
        _exit(5);
}

}  // namespace

int main(int argc, char **argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "exit" && argc == 3)
        return atoi(argv[2]);
    if (command == "segv") {
        raise(SIGSEGV);
        return 0;
    }
    if (command == "sigkill")
        raise(SIGKILL);
    if (command == "hang")
        hang();
    if (command == "argv0" && argc == 3)
        return write_file(argv[2], argv[0]), 0;
    if (command == "cwd" && argc == 3) {
        char cwd[4096];
        return write_file(argv[2], getcwd(cwd, sizeof cwd) ? cwd : "?"), 0;
    }
    if (command == "setevent" && argc == 3) {
        os_handle_t event = os_event_open(argv[2]);
        return event != OS_NO_HANDLE && os_event_set(event) ? 0 : 3;
    }
    if (command == "regwrite" && (argc == 4 || argc == 5))
        return write_values(argv[2], atoi(argv[3]), argc == 5 ? argv[4] : nullptr);
    if (command == "holdmutex" && argc == 4) {
        bool existed;
        if (os_mutex_create(argv[2], true, &existed) == OS_NO_HANDLE)
            return 3;
        write_file(argv[3], existed ? "existed" : "new");
        hang();
    }
    if (command == "root" && argc <= 3)
        wait_for_stop(argc == 3 ? atoi(argv[2]) : -1);
    if (command == "quickexit" && argc == 3) {
        printf("%s\nbuffered output\n", os_cabinet_root());  // a pipe: held in the buffer until flushed
        at_quick_exit(say_handler_ran);
        os_exit_process(atoi(argv[2]));
    }
    fprintf(stderr, "os_child: unknown command\n");
    return 2;
}
