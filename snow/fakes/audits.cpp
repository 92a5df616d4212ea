// Recording stand-ins for the audit pages (audits).
#include "audits.h"

#include "snfakes.h"

uint32_t audits_get(int number)
{
    snfakes_call("audits_get(%d)", number);
    return static_cast<uint32_t>(snfakes_value("audits_get"));
}

void audits_write_definitions(FILE *)
{
    snfakes_call("audits_write_definitions()");
}
