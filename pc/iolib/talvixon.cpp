// The virtual board as the board library "Talvixon.dll" (Talvixon.so), which the core services
// program loads by name: the nine board functions by ordinal, the coin totals, the output log
// and the meters beside them. Its memory is a file of the cabinet (WINNT/talvixon.mem), so it outlives the
// program as a board would; its control socket is WINNT/board.sock. Both are taken up by the
// first call. The OS layer comes from the program that loads it.
#include <cstdio>
#include <mutex>
#include <string>

#include "iolib/vboard.h"
#include "os/osdll.h"
#include "os/osmachine.h"

namespace {

std::mutex open_lock;
int opened_generation = -1;

// Taken up again when the program moves to another cabinet.
void open_board()
{
    std::lock_guard<std::mutex> hold(open_lock);
    if (opened_generation == os_cabinet_generation())
        return;
    opened_generation = os_cabinet_generation();
    std::string winnt = std::string(os_cabinet_root()) + "/WINNT/";
    if (!vboard_map((winnt + "talvixon.mem").c_str()))
        fprintf(stderr, "Talvixon: the board runs on memory of its own\n");
    vboard_listen((winnt + "board.sock").c_str());
}

}  // namespace

// The socket is served on every read and write, which the program makes every millisecond.
extern "C" OSDLL_EXPORT uint16_t osdll_ordinal_1(io_input_t *inputs)
{
    open_board();
    vboard_poll();
    return io_get(inputs);
}

extern "C" OSDLL_EXPORT void osdll_ordinal_2(const io_output_t *outputs)
{
    open_board();
    vboard_poll();
    io_put(outputs);
}

extern "C" OSDLL_EXPORT void osdll_ordinal_3(uint16_t counter, uint16_t pulses)
{
    open_board();
    click_coin_counter(counter, pulses);
}

extern "C" OSDLL_EXPORT void osdll_ordinal_4(uint32_t *coins)
{
    open_board();
    io_get_coins(coins);
}

extern "C" OSDLL_EXPORT void osdll_ordinal_5(const uint8_t *mins, const uint8_t *maxes)
{
    open_board();
    io_set_adc_minmax(mins, maxes);
}

extern "C" OSDLL_EXPORT void osdll_ordinal_6(uint8_t *mins, uint8_t *maxes)
{
    open_board();
    io_get_adc_minmax(mins, maxes);
}

extern "C" OSDLL_EXPORT void osdll_ordinal_7(int armed)
{
    open_board();
    io_setCommWatchDogState(armed);
}

extern "C" OSDLL_EXPORT void osdll_ordinal_8(uint32_t *state)
{
    open_board();
    io_getCommWatchDogState(state);
}

extern "C" OSDLL_EXPORT void osdll_ordinal_9(uint8_t *count)
{
    open_board();
    io_get_watchdog_count(count);
}

extern "C" OSDLL_EXPORT void osdll_ordinal_10(uint32_t *serial, uint32_t *totals)
{
    open_board();
    io_get_coin_totals(serial, totals);
}

extern "C" OSDLL_EXPORT int osdll_ordinal_11(const char *path)
{
    open_board();
    return vboard_open_log_file(path);
}

extern "C" OSDLL_EXPORT void osdll_ordinal_12(uint32_t *pulses)
{
    open_board();
    io_get_meters(pulses);
}
