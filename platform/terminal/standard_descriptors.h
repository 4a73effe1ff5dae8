#pragma once

namespace vornapp {

// Opens /dev/null on each of standard input, output and error that is closed, so that none
// of the descriptors the program opens later (its terminal, its wake-up pipe) takes their
// place and gets what is meant for them: a report for a closed standard output is lost, as
// one sent to the null device is. Called before the program opens anything else.
void occupy_standard_descriptors();

}  // namespace vornapp
