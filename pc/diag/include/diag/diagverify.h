// Software verification against the signature file.
#pragma once

// Menu action; gives 0.
int verify_software(void *);
