// The client side of the shared blocks. Every word the service also touches is read and written
// whole, as an atomic; the snapshot is copied only once the service has finished it.
#include "services/tvclient.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "os/osproc.h"
#include "os/osreg.h"
#include "os/ossync.h"

namespace {

outbound_data_t *outbound;
inbound_data_t *inbound;
coin_count_t *coin_count;
void *mapped;
coin_credits_t credits_copy;
pricing_values_t pricing_copy;

// A copy of a run of the outbound block, a word at a time: the service may be writing it.
void copy_words(void *to, const void *from, size_t bytes)
{
    auto *t = static_cast<uint32_t *>(to);
    auto *f = static_cast<uint32_t *>(const_cast<void *>(from));
    for (size_t i = 0; i < bytes / 4; i++)
        t[i] = tvio_word(f[i]).load(std::memory_order_relaxed);
}

// A request word of the inbound block set to 1 (the service clears it once done): 0 without blocks.
int raise_request(uint32_t inbound_data_t::*word)
{
    if (!inbound)
        return 0;
    tvio_word(inbound->*word).store(1);
    return 1;
}

// A request word as it stands now: 0 without blocks, as though served.
uint32_t read_request(uint32_t inbound_data_t::*word) { return inbound ? tvio_word(inbound->*word).load() : 0; }

// Whether the service has done the exchange asked for, waiting for it until `deadline` (real time).
bool exchange_done(std::chrono::steady_clock::time_point deadline)
{
    auto request = tvio_word(inbound->request);
    while (request.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return request.load(std::memory_order_acquire) == 0;
}

}  // namespace

bool tvclient_attach()
{
    tvclient_detach();
    if (!os_mutex_held(TVIO_EXISTS_MUTEX))
        return false;
    os_hkey_t key;
    uint32_t offset = 0, size = sizeof offset;
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, TVIO_IOBLOCK_KEY, &key))
        return false;
    int result = os_reg_query_value(key, nullptr, nullptr, &offset, &size);
    os_reg_close_key(key);
    if (result || size != sizeof offset || offset > TVIO_SHARED_SIZE - 8)
        return false;
    auto *base = static_cast<uint8_t *>(os_shm_open(TVIO_SHARED_MEMORY, TVIO_SHARED_SIZE));
    if (!base)
        return false;
    uint32_t ptrs[3];
    if (offset > TVIO_SHARED_SIZE - sizeof ptrs) {
        os_shm_close(base);
        return false;
    }
    memcpy(ptrs, base + offset, sizeof ptrs);
    // Offsets read from another program: the blocks must lie inside the memory.
    if (ptrs[0] > TVIO_SHARED_SIZE - sizeof(outbound_data_t) || ptrs[1] > TVIO_SHARED_SIZE - sizeof(inbound_data_t) ||
        ptrs[2] > TVIO_SHARED_SIZE - sizeof(coin_count_t) || ptrs[0] % 4 || ptrs[1] % 4 || ptrs[2] % 4) {
        fprintf(stderr, "tvclient: the shared I/O blocks are not where IOBlock says\n");
        os_shm_close(base);
        return false;
    }
    mapped = base;
    outbound = reinterpret_cast<outbound_data_t *>(base + ptrs[0]);
    inbound = reinterpret_cast<inbound_data_t *>(base + ptrs[1]);
    coin_count = reinterpret_cast<coin_count_t *>(base + ptrs[2]);
    return true;
}

void tvclient_use_blocks(outbound_data_t *out, inbound_data_t *in, coin_count_t *count)
{
    tvclient_detach();
    outbound = out;
    inbound = in;
    coin_count = count;
}

void tvclient_detach()
{
    if (mapped)
        os_shm_close(mapped);
    mapped = nullptr;
    outbound = nullptr;
    inbound = nullptr;
    coin_count = nullptr;
}

bool tvclient_attached() { return inbound != nullptr; }

bool tvclient_end_with_tolvar() { return os_process_end_with_starter(SIGTERM); }  // tolvar starts them

bool tvclient_snapshot(io_input_t *inputs, int wait_ms)
{
    if (!inbound)
        return false;
    auto request = tvio_word(inbound->request);
    // The read asked for at the last snapshot; asking again would drop its switch edges.
    bool fresh = exchange_done(std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms));
    if (fresh)
        memcpy(inputs, &outbound->inputs, sizeof *inputs);
    request.store(1, std::memory_order_release);
    return fresh;
}

void tvclient_write_outputs(const io_output_t *outputs)
{
    if (!inbound)
        return;
    for (int i = 0; i < IO_OUTPUT_BYTES; i++)
        tvio_word(inbound->outputs.bytes[i]).store(outputs->bytes[i], std::memory_order_relaxed);
}

// An exchange under way may have passed the old outputs on: the one asked for after it passes these.
bool tvclient_put_outputs(const io_output_t *outputs, int wait_ms)
{
    if (!inbound)
        return false;
    tvclient_write_outputs(outputs);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    if (!exchange_done(deadline))
        return false;
    tvio_word(inbound->request).store(1, std::memory_order_release);
    return exchange_done(deadline);
}

const coin_credits_t *tvclient_get_coin_credits()
{
    if (outbound)
        copy_words(&credits_copy, &outbound->credits, sizeof credits_copy);
    return &credits_copy;
}

uint32_t tvclient_coins_waiting() { return coin_count ? tvio_word(coin_count->waiting).load() : 0; }

const pricing_values_t *tvclient_get_pricing()
{
    if (outbound)
        copy_words(&pricing_copy, &outbound->pricing, sizeof pricing_copy);
    return &pricing_copy;
}

int tvclient_subtract_credits(uint16_t count)
{
    if (!inbound) {
        printf("subtract_credits failed (%d)\n", 6);  // no blocks: an invalid handle
        return 0;
    }
    tvio_word(inbound->subtract_credits).store(static_cast<int16_t>(count));
    return 1;
}

int tvclient_withdraw_subtraction() { return inbound ? tvio_word(inbound->subtract_credits).exchange(0) : 0; }

uint32_t tvclient_credits_subtracting()
{
    if (!coin_count)
        return 0;
    uint32_t count = tvio_word(coin_count->subtracting).load();
    return count && (!mapped || os_mutex_held(TVIO_EXISTS_MUTEX)) ? count : 0;
}

int tvclient_clear_all_units() { return raise_request(&inbound_data_t::clear_all_units); }

uint32_t tvclient_get_clear_all_units() { return read_request(&inbound_data_t::clear_all_units); }

int tvclient_clear_bonus_units() { return raise_request(&inbound_data_t::clear_bonus_units); }

uint32_t tvclient_get_clear_bonus_units() { return read_request(&inbound_data_t::clear_bonus_units); }

int tvclient_service_credit() { return raise_request(&inbound_data_t::service_credit); }

uint32_t tvclient_get_service_credit() { return read_request(&inbound_data_t::service_credit); }

void tvclient_request_coin_lock()
{
    if (inbound)
        tvio_word(inbound->coin_lock).store(1);
}

int tvclient_ack_coin_lock() { return inbound && tvio_word(inbound->coin_lock).load() == 2; }

void tvclient_coin_unlock()
{
    if (inbound)
        tvio_word(inbound->coin_lock).store(0);
}

int tvclient_check_coin_unlock() { return inbound && tvio_word(inbound->coin_lock).load() == 0; }

void tvclient_adc_minmax_enable(uint16_t value)
{
    if (inbound)
        tvio_word(inbound->adc_minmax_enable).store(value);
}
