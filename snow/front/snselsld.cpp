// Character and sled select. So far: the characters' display names.
#include "snselsld.h"

#include <iterator>

#include "misc.h"

namespace
{
// The six riders, then the blank entry.
const char *const character_type_mess_tab[] = {"Kaija", "Bruno", "Tamsin", "Oskar", "Juniper", "Vex", " "};
} // namespace

const char *snselsld_get_character_name(int32_t selection)
{
    if (selection < 0 || selection >= static_cast<int32_t>(std::size(character_type_mess_tab))) {
        misc_assert_failed("snselsld_get_character_name(): Bad selection",
                           "(selection < 0) || (selection >= NUMARRAYELEMS(character_type_mess_tab))", "snselsld",
                           62);
        return character_type_mess_tab[SNSELSLD_CHARACTERS];
    }
    return character_type_mess_tab[selection];
}
