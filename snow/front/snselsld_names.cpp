// The character and sled select's names, apart from the screen so that the audit pages and the
// data writer take them without the screen.
#include <iterator>

#include "misc.h"
#include "snselsld.h"

namespace
{
// The six riders, then the blank entry.
const char *const character_type_mess_tab[] = {"Kaija", "Bruno", "Tamsin", "Oskar", "Juniper", "Vex", " "};
const char *const sled_type_mess_tab[] = {" ", " ", " ", " ", " ", " ", " "};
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

const char *snselsld_get_sled_name(int32_t selection)
{
    if (selection < 0 || selection >= static_cast<int32_t>(std::size(sled_type_mess_tab))) {
        misc_assert_failed("snselsld_get_sled_name(): Bad selection",
                           "(selection < 0) || (selection >= NUMARRAYELEMS(sled_type_mess_tab))", "snselsld", 78);
        return sled_type_mess_tab[SNSELSLD_CHARACTERS];
    }
    return sled_type_mess_tab[selection];
}

