// Dynamic track lighting.
#pragma once

void Light_Init();
