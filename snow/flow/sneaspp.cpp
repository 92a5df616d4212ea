// Script path points: gathered in a chain of small blocks while the scripts are read, then
// copied into one table sorted by point number and group for the lookups of the race.
#include "sneaspp.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "misc.h"
#include "sneas.h"

namespace
{

// Collects path points as script blocks open and close, then serves lookups from a sorted array.
// Opening a block makes sure there is a chain of nodes, closing it appends the block's point to
// the last node, and sneaspp_patch_EASPathpoint copies the chain into the table, sorts it and
// frees the chain. The lookups read only the table, so the build must come between the last close
// and the first lookup.
struct PathpointNode {
    int32_t count;
    EASPathpoint records[SNEASPP_NODE_RECORDS];
    PathpointNode *next;
};

// The head owns the chain; current is its last node, which takes the next record. Both are null
// before the first open and after a build or a kill.
PathpointNode *head_pathpoint_node, *current_pathpoint_node;
EASPathpoint *pathpoints; // the table, once built
int32_t table_count;      // its records: points added after the build are not in it
// Outlives the chain, so with a null table it tells points not yet built from no points at all.
int32_t pathpoint_count;

void free_nodes()
{
    while (head_pathpoint_node) {
        PathpointNode *next = head_pathpoint_node->next;
        std::free(head_pathpoint_node);
        head_pathpoint_node = next;
    }
    current_pathpoint_node = nullptr;
}

PathpointNode *new_node() { return static_cast<PathpointNode *>(std::calloc(1, sizeof(PathpointNode))); }

void sneaspp_START()
{
    // Later opens keep the chain; a new head here would lose the points gathered so far.
    if (head_pathpoint_node)
        return;
    head_pathpoint_node = current_pathpoint_node = new_node();
    if (!head_pathpoint_node)
        misc_assert_failed("sneaspp_START(): cannot allocate main head pathpoint node", "!head_pathpoint_node",
                           "sneaspp", 61);
}

void sneaspp_add_EASPathpoint(const EASPathpoint &record)
{
    if (!current_pathpoint_node) {
        misc_error("sneaspp_add_EASPathpoint ERROR : Current node pointer NULL\n");
        return;
    }
    // A full node is noticed on the next add: with eight records to a node, the ninth point gets a
    // new node and goes into its slot 0.
    if (current_pathpoint_node->count == SNEASPP_NODE_RECORDS) {
        PathpointNode *node = new_node();
        if (!node) {
            misc_assert_failed("sneaspp_add_EASPathpoint(): Could not allocate new node block",
                               "!current_pathpoint_node", "sneaspp", 96);
            return;
        }
        current_pathpoint_node->next = node;
        current_pathpoint_node = node;
    }
    current_pathpoint_node->records[current_pathpoint_node->count++] = record;
    pathpoint_count++;
}

void sneaspp_END(const EASScriptBlock &block)
{
    if (block.pathpoint.group == -1 || block.pathpoint.point == -1) {
        misc_error("sneaspp_END ERROR : Pathpoint was not properly set up\n");
        return;
    }
    sneaspp_add_EASPathpoint(block.pathpoint);
}

// Strictly greater, so equal pairs are not swapped. The number decides first: point 5 of group 1
// comes after point 1 of group 2, but before point 5 of group 2.
bool after(const EASPathpoint &a, const EASPathpoint &b)
{
    return a.point > b.point || (a.point == b.point && a.group > b.group);
}

// Path points collected but no table: a lookup before the build.
bool table_missing(const char *message)
{
    if (pathpoint_count > 0 && !pathpoints) {
        misc_assert_failed(message, "!pathpoints", "sneaspp", 180);
        return true;
    }
    return false;
}

} // namespace

int32_t sneaspp_kind(int32_t call, EASScriptBlock *block)
{
    if (call == SNEAS_KIND_OPEN)
        sneaspp_START();
    else if (call == SNEAS_KIND_CLOSE && block)
        sneaspp_END(*block);
    return 1;
}

void sneaspp_init()
{
    sneaspp_kill();
}

void sneaspp_patch_EASPathpoint()
{
    std::free(pathpoints);
    pathpoints = nullptr;
    table_count = 0;
    if (pathpoint_count > 0) {
        pathpoints = static_cast<EASPathpoint *>(std::malloc(sizeof(EASPathpoint) * pathpoint_count));
        if (!pathpoints) {
            misc_assert_failed("sneaspp_patch_EASPathpoint(): Could not allocate pathpoint table", "!pathpoints",
                               "sneaspp", 131);
            // Drops the points along with the table, so later lookups find nothing instead of
            // asserting on a missing table.
            free_nodes();
            pathpoint_count = 0;
            return;
        }
        int32_t n = 0;
        for (const PathpointNode *node = head_pathpoint_node; node; node = node->next)
            for (int32_t i = 0; i < node->count; i++)
                pathpoints[n++] = node->records[i];
        table_count = n;
        // An exchange sort that swaps only out-of-order neighbours keeps equal points in script order.
        for (int32_t end = table_count - 1; end > 0; end--)
            for (int32_t i = 0; i < end; i++)
                if (after(pathpoints[i], pathpoints[i + 1]))
                    std::swap(pathpoints[i], pathpoints[i + 1]);
    }
    free_nodes();
}

void sneaspp_kill()
{
    std::free(pathpoints);
    pathpoints = nullptr;
    table_count = 0;
    free_nodes();
    pathpoint_count = 0;
}

int32_t sneaspp_get_count() { return pathpoint_count; }

EASPathpoint *sneas_find_EASPathpoint(int32_t point, int32_t group)
{
    if (table_missing("sneas_find_EASPathpoint(): NULL pathpoints"))
        return nullptr;
    // The table ascends by number, so the scan stops at the first larger one. Of equal pairs the
    // first in script order is returned, as a pointer into the table that is valid until the next
    // build or kill.
    for (int32_t i = 0; i < table_count && pathpoints[i].point <= point; i++)
        if (pathpoints[i].point == point && pathpoints[i].group == group)
            return &pathpoints[i];
    return nullptr;
}

void sneas_find_EASPathpoints(int32_t point, int32_t group, EASPathpoint **first, EASPathpoint **second)
{
    if (!(first && second)) {
        misc_assert_failed("sneas_find_EASPathpoints(): NULL pointers", "!(p1 && p2)", "sneaspp", 226);
        return;
    }
    *first = *second = nullptr;
    if (table_missing("sneas_find_EASPathpoints(): NULL pathpoints"))
        return;
    // Last point of the group below the wanted number. With points 1 and 5 in the group, asking
    // for 4 remembers 1 and stops at 5, giving both; 0 stops at 1 with nothing below, and 7 runs
    // off the end, so both results stay null.
    EASPathpoint *below = nullptr;
    for (int32_t i = 0; i < table_count; i++) {
        EASPathpoint *p = &pathpoints[i];
        if (p->group != group)
            continue;
        if (p->point == point) {
            *first = p;
            return;
        }
        if (p->point > point) {
            if (below) {
                *first = below;
                *second = p;
            }
            return;
        }
        below = p;
    }
}

EASPathpoint *sneas_find_first_EASPathpoint(int32_t group)
{
    if (table_missing("sneas_find_first_EASPathpoint(): NULL pathpoints"))
        return nullptr;
    for (int32_t i = 0; i < table_count; i++)
        if (pathpoints[i].group == group)
            return &pathpoints[i];
    return nullptr;
}
