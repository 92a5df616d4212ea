// The pages the diagnostics show the game's audits on, apart from the counters so that tools
// writing a cabinet's image take only these.
#include <iterator>

#include "audits.h"
#include "snselsld.h"

namespace
{
constexpr int FONT = 2;
constexpr uint32_t PROMPT_COLOR = 1, VALUE_COLOR = 1;
constexpr int COLUMNS = 2;
constexpr int AUDIT_UPTIME = 32, AUDIT_PLAYTIME = 33;

// The level does two jobs: it offsets the "selected" audit on the general page and indexes
// AUDIT_LEVEL_BASES for the track's own page.
struct track_page_t {
    int level;
    const char *name;
};
// Levels 2 and 5 have no entry, so a track's place in this table is not its level: Chernobyl is
// third here but level 3. Table order is the order of the pages.
constexpr track_page_t TRACK_PAGES[] = {{0, "Washington DC"}, {1, "Swiss Alps"},       {3, "Chernobyl"},
                                        {4, "Himalayan"},     {6, "Alaskan Pipeline"}, {7, "Haunted Forest"}};

// Position sets the audit number, 35 plus the index. The 15 prompts fill 35 to 49 and the averages
// start at 50, so one more here would run into them.
constexpr const char *PERCENT_PROMPTS[] = {
    "Percent free games",   "Total time out percent", "Game continues percent", "Initials entered",
    "1 player games",       "2 player games",         "3 player games",         "4 player games",
    "5 player games",       "6 player games",         "7 player games",         "8 player games",
    "Percent attack used",  "Percent no drones",      "Percent no catchup",
};
constexpr const char *AVERAGE_PROMPTS[] = {"Player wipeouts average", "PUP Boost average",  "PUP Missile average",
                                           "PUP Shield average",      "PUP SuperAttack average",
                                           "PUP Health average",      "PUP Trick average"};
// Indexed by the offset into a track's block; track_page's k < 4 test must match the number of
// entries.
constexpr const char *TRACK_BLOCK_PROMPTS[] = {"Track selected", "Track single player", "Free games awarded",
                                               "Timeout"};

void page(FILE *f, const char *title, const char *help)
{
    fprintf(f, "\r\nitem \"%s\" itemhelp \"%s\" itemdone\r\n", title, help);
    fprintf(f, "columns %d\r\n", COLUMNS);
}

// The kind goes out unquoted as a keyword of the format, while the prompt is quoted without
// escaping and so must hold no double quote.
void plain(FILE *f, int number, const char *kind, const char *prompt)
{
    fprintf(f, "startaudit %d font %d pcolor %u prompt \"%s\" %s acolor %u auditdone\r\n", number, FONT, PROMPT_COLOR,
            prompt, kind, VALUE_COLOR);
}

// Like plain, but also names a second audit as the denominator: playtime over uptime gives
// "startaudit 33 denomaudit 32".
void ratio(FILE *f, int number, int denominator, const char *kind, const char *prompt)
{
    fprintf(f, "startaudit %d denomaudit %d font %d pcolor %u prompt \"%s\" %s acolor %u auditdone\r\n", number,
            denominator, FONT, PROMPT_COLOR, prompt, kind, VALUE_COLOR);
}

void general_page(FILE *f)
{
    page(f, "General Game Audits", "Show statistics about the game");
    plain(f, AUDIT_UPTIME, "duration", "Total uptime");
    plain(f, AUDIT_PLAYTIME, "duration", "Total playtime");
    ratio(f, AUDIT_PLAYTIME, AUDIT_UPTIME, "dopercent", "Percent playtime");
    plain(f, AUDIT_GAMES_STARTED, "decimal", "Games started");
    ratio(f, AUDIT_PLAYTIME, AUDIT_GAMES_STARTED, "doduration", "Average game time");
    for (int i = 0; i < static_cast<int>(std::size(PERCENT_PROMPTS)); i++)
        ratio(f, 35 + i, AUDIT_GAMES_STARTED, "dopercent", PERCENT_PROMPTS[i]);
    char prompt[64];
    // Characters are numbered from 0 and sleds from 8, so the ranges stay apart only with at most
    // 8 characters.
    for (int c = 0; c < SNSELSLD_CHARACTERS; c++) {
        snprintf(prompt, sizeof prompt, "%s selected", snselsld_get_character_name(c));
        ratio(f, c, AUDIT_GAMES_STARTED, "dopercent", prompt);
    }
    for (int s = 0; s < 6; s++) {
        snprintf(prompt, sizeof prompt, "Sled %d selected", s + 1);
        ratio(f, 8 + s, AUDIT_GAMES_STARTED, "dopercent", prompt);
    }
    for (const track_page_t &t : TRACK_PAGES) {
        snprintf(prompt, sizeof prompt, "%s selected", t.name);
        // Numbered by level, not by loop position: Haunted Forest, level 7, is audit 23.
        ratio(f, 16 + t.level, AUDIT_GAMES_STARTED, "dopercent", prompt);
    }
    for (int i = 0; i < static_cast<int>(std::size(AVERAGE_PROMPTS)); i++)
        ratio(f, 50 + i, AUDIT_GAMES_STARTED, "doaverage", AVERAGE_PROMPTS[i]);
}

void track_page(FILE *f, const track_page_t &t)
{
    int base = AUDIT_LEVEL_BASES[t.level];
    page(f, t.name, t.name);
    char prompt[64];
    for (int k = 0; k < AUDIT_TRACK_BLOCK_SIZE; k++) {
        if (k < 4)
            snprintf(prompt, sizeof prompt, "%s", TRACK_BLOCK_PROMPTS[k]);
        else if (k < 12)
            snprintf(prompt, sizeof prompt, "Placed %d", k - 3);
        else
            snprintf(prompt, sizeof prompt, "Time at %d percentage", 90 + 5 * (k - 12));
        // The first two offsets are measured against all games started, the rest against this
        // track's own audit at base + 1.
        ratio(f, base + k, k < 2 ? AUDIT_GAMES_STARTED : base + 1, "dopercent", prompt);
    }
}
} // namespace

// The caller owns the file, which must already be open for writing and is left open.
void audits_write_definitions(FILE *file)
{
    general_page(file);
    for (const track_page_t &t : TRACK_PAGES)
        track_page(file, t);
}
