/*
 * Runs the data writers one after another on the same folder and combines their results into one.
 */
#include "mkcabinet.h"

#include "mkava.h"
#include "mkbgrnd.h"
#include "mkfx.h"
#include "mkgame.h"
#include "mkhstd.h"
#include "mkhud.h"
#include "mkload.h"
#include "mkpup.h"
#include "mkrider.h"
#include "mkscript.h"
#include "mkselect.h"
#include "mksled.h"
#include "mksound.h"
#include "mktrack.h"

bool mkcabinet_write_game(const std::string &game)
{
    bool ok = mkgame_write_all(game);
    // The call stands left of && so that it runs even after an earlier failure; with ok first, one
    // failed writer would skip all those after it.
    ok = mkhstd_write_all(game) && ok;
    ok = mkhud_write_all(game) && ok;
    ok = mksound_write_all(game) && ok;
    ok = mktrack_write_all(game) && ok;
    ok = mkava_write_all(game) && ok;
    ok = mkscript_write_all(game) && ok;
    ok = mksled_write_all(game) && ok;
    ok = mkpup_write_all(game) && ok;
    ok = mkrider_write_all(game) && ok;
    ok = mkfx_write_all(game) && ok;
    ok = mkbgrnd_write_all(game) && ok;
    ok = mkload_write_all(game) && ok;
    ok = mkselect_write_all(game) && ok;
    return ok;
}
