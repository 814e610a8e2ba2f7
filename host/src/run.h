#pragma once

namespace zelk {

// The program: assembles the host, runs it, and returns its exit code when the program ends.
int run();

}  // namespace zelk
