// Process entry of tvstat-metrics.
#include "metrics/metrics.h"

int main(int argc, char** argv) { return MetricsMain(argc, argv); }
