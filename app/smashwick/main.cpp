// smashwick: the game. See run.h for the runs and README.md for the flags.
#include <string>
#include <vector>

#include "app/smashwick/run.h"

int main(int argc, char** argv) {
    return smashwick::Main(std::vector<std::string>(argv + 1, argv + argc));
}
