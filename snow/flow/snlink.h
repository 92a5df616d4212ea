// The link protocol between cabinets.
#pragma once

void snlink_init(); // once at start-up, after Net_PowerOn
