// What the parts of `vemko` share with each other and nobody else.
#pragma once
#include <cstdint>

// vkproc
void vkproc_run_due(uint32_t pass);  // every process due in this pass, in creation order
bool vkproc_in_process();
int vkproc_alive();
void vkproc_reset();

// vkmain
uint32_t vkmain_pass();
void vkmain_wait_passes(int passes);  // sleep_me outside any process

// vkio
void vkio_pass_begin();  // board inputs, edge handlers, analog copies
void vkio_pass_end();    // board outputs
void vkio_reset();

// vkcoin
void vkcoin_start();  // the core services' client, or the service in this program
void vkcoin_stop();
bool vkcoin_served_by_tolvar();  // attached to tolvar's blocks, not serving them here
void vkcoin_pass_end();  // the start contract: readiness once, the kill event every pass

// vkcmos
void vkcmos_pass_end();  // writes the image when something changed
void vkcmos_reset();

// vkconsole
void vkconsole_poll();
void vkconsole_reset();
void vkconsole_from_terminal(const unsigned char *bytes, int n);
void vkconsole_use_terminal();  // raw keys from standard input when it is a terminal
#include <cstddef>
uint32_t vkcmos_crc32(const void *data, size_t length);
