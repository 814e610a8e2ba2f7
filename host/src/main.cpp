/*
 * Returns `zelk::run()` as the process exit status.
 */
#include "run.h"

int main() { return zelk::run(); }
