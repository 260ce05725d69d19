// The message catalogue: the program's numbered string table.
#include "ostrel.h"

// Each text with its length, which the compiler counts.
#define MESSAGE(id, text) {id, text, sizeof text - 1}

// Holds the numbered texts that LoadMessage finds and PrintMessage uses as formats, so a text with
// "%s" needs a matching argument from its caller. Numbers must rise from entry to entry, because
// the search starts at the distance from the first number and only steps back. Gaps such as 13078
// are allowed and cost a step.
const PlatformMessage MessageCatalogue[] = {
    MESSAGE(13074, "%s Web Administration protocol error"),
    MESSAGE(13075, "%s You are not authenticated!"),
    MESSAGE(13076, "%s Error retrieving statistics"),
    MESSAGE(13077, "Server name found"),
    MESSAGE(13079, "Total"),
    MESSAGE(13080, "Peak"),
    MESSAGE(13081, "Per1Minute"),
    MESSAGE(13082, "Per5Minute"),
    MESSAGE(13083, "Per1Hour"),
    MESSAGE(13084, "Per1Day"),
    MESSAGE(13085, "CreateDoc"),
    MESSAGE(13086, "DeleteDoc"),
    MESSAGE(13087, "EditDoc"),
    MESSAGE(13088, "Login"),
    MESSAGE(13089, "Navigate"),
    MESSAGE(13090, "OpenAbout"),
    MESSAGE(13091, "OpenAgent"),
    MESSAGE(13092, "OpenDb"),
    MESSAGE(13093, "OpenDoc"),
    MESSAGE(13094, "OpenElem"),
    MESSAGE(13095, "OpenForm"),
    MESSAGE(13096, "OpenHelp"),
    MESSAGE(13097, "OpenIcon"),
    MESSAGE(13098, "OpenNaviga"),
    MESSAGE(13099, "OpenServer"),
    MESSAGE(13100, "OpenView"),
    MESSAGE(13101, "ReadForm"),
    MESSAGE(13102, "RequestCert"),
    MESSAGE(13103, "SaveDoc"),
    MESSAGE(13104, "SearcSite"),
    MESSAGE(13105, "SearcView"),
    MESSAGE(13106, "Unknown"),
};
// Counted from the table, so a new entry needs no change here; LoadMessage keeps its starting
// place below it.
const uint32_t MessageCatalogueSize = sizeof MessageCatalogue / sizeof MessageCatalogue[0];
