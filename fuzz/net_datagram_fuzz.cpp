// The link's check of received datagrams over arbitrary bytes, delivered by an in-process medium.
#include <cstdint>
#include <cstring>

#include "net.h"
#include "timer.h"

namespace
{
// Points into the fuzzer's own buffer without a copy, so it is good only until
// LLVMFuzzerTestOneInput returns.
const uint8_t *datagram;
int datagram_size;
bool waiting;

int open_medium(uint32_t *address)
{
    *address = 0xA9FE0001;
    return 1;
}
int send_nothing(const uint8_t *, int) { return NET_SENT; }
int receive_one(uint8_t *buffer, int size, int *truncated)
{
    // One datagram is handed out per input; asking again gets NET_NOTHING until waiting is set
    // once more.
    if (!waiting)
        return NET_NOTHING;
    waiting = false;
    // An oversized datagram is cut to the buffer and flagged: 600 bytes into a buffer of 512
    // copies and returns 512 with truncated set to 1.
    int n = datagram_size < size ? datagram_size : size;
    memcpy(buffer, datagram, static_cast<size_t>(n));
    *truncated = datagram_size > size;
    return n;
}
void no_wait(int) {}
void no_close() {}
const net_transport_t MEDIUM = {open_medium, send_nothing, receive_one, no_wait, no_close};

int delivered_bytes;
void on_read(const NetHeader *header, const uint8_t *payload, int length)
{
    // Touch every byte the layer says is there.
    for (int i = 0; i < length; i++)
        delivered_bytes += payload[i];
    delivered_bytes += header->kind;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The static's initializer runs on the first input only, and the medium is in place before
    // Net_PowerOn.
    static bool started = [] {
        timer_init();
        Net_SetTransport(&MEDIUM);
        Net_SetManualWorker(1);
        Net_SetDefaultLinkNumber(1);
        Net_PowerOn();
        Net_SetReadCB(on_read);
        return true;
    }();
    (void)started;
    datagram = data;
    datagram_size = static_cast<int>(size);
    waiting = true;
    Net_WorkerTurn();
    return 0;
}
