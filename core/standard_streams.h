// Standard input, output and error as a program may find them: closed by whoever started it.
// A closed 0, 1 or 2 is the next descriptor anything opens (the toolkit's own eventfd, an
// output file), so a program that then writes to "standard output" writes into that.
#pragma once

namespace vantor::core {

struct ClosedStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Points each closed one of descriptors 0, 1 and 2 at /dev/null, before anything else is
// opened; says which were closed.
ClosedStreams openClosedStandardStreams();

}  // namespace vantor::core
