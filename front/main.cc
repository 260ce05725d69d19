// Process entry.
#include "front/front.h"

int main(int argc, char** argv) { return TvstatMain(argc, argv); }
