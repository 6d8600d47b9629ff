/*
 * Hands the program's arguments to run_game and returns its result as the exit status.
 */
#include <allegro.h>

#include "shell/startup.h"

int main(int argc, char** argv) {
    return run_game(argc, argv);
}
END_OF_MAIN()
