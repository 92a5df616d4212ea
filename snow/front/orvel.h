// The camera-path viewer that art-tool mode runs instead of the game.
#pragma once

void Orvel_StartViewer();
