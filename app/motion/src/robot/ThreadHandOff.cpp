/*
 * One process-wide mutex, built on first use, that every hand-off shares.
 */
#include "robot/ThreadHandOff.h"

std::mutex& ThreadHandOff::lock()
{
    static std::mutex handOff;
    return handOff;
}
