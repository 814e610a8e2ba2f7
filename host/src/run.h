#pragma once

namespace zelk {

// The program: assembles the host, runs it, and returns its exit code when the program ends. Its only
// arguments are app links ("zelk://…"), as the desktop hands them over; anything else is ignored.
int run(int argc, char** argv);

}  // namespace zelk
